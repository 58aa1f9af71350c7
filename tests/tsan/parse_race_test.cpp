// Threads that make the first parses of a process at the same moment: the
// reserved-word tables are built once, every thread gets the same ones and
// the same tree. Built with ThreadSanitizer, which fails the case on a race.
// Each case needs a process where no table exists yet: run one case a process.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dlmem.h"
#include "dlprssql.h"
#include "dlpssym.h"

namespace {

constexpr int kThreads = 6;
constexpr int kTables = 5;

dlp_symtab_t* const* table_slots[kTables] = {&Dlp_sql_symtab, &Dlp_zuvo_symtab, &Dlp_ora_symtab,
                                             &Dlp_ssv_symtab, &Dlp_odbc_symtab};
const dlp_res_word* const word_tables[kTables] = {Dlp_sql_res_words, Dlp_zuvo_res_words,
                                                  Dlp_ora_res_words, Dlp_ssv_res_words,
                                                  Dlp_odbc_res_words};

// What one thread saw once its own call returned.
struct Seen {
  int rc = -1;
  std::string tree;  // the root's one-line text; empty when there is no root
  dlp_symtab_t* tables[kTables] = {};
};

void record_tables(Seen& s) {
  for (int k = 0; k < kTables; ++k) s.tables[k] = *table_slots[k];
}

// Runs body(i) on kThreads threads released together once all have started.
template <typename Body>
void run_together(Body body) {
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      started.fetch_add(1);
      while (started.load() < kThreads) std::this_thread::yield();
      body(i);
    });
  for (std::thread& t : threads) t.join();
}

bool no_table_yet() {
  for (dlp_symtab_t* const* slot : table_slots)
    if (*slot) return false;
  return true;
}

int rows(const dlp_res_word* table) {
  int n = 0;
  for (const dlp_res_word* row = table; row->word; ++row) ++n;
  return n;
}

int symbols(const dlp_symtab_t* table) {
  int n = 0;
  for (const dlp_symbol_t* sp = table->syms; sp; sp = sp->next) ++n;
  return n;
}

// Every thread saw the same non-null tables, and each holds its words once.
void expect_one_table_per_dialect(const Seen* seen) {
  for (int k = 0; k < kTables; ++k) {
    ASSERT_NE(seen[0].tables[k], nullptr) << "table " << k;
    for (int i = 1; i < kThreads; ++i)
      EXPECT_EQ(seen[i].tables[k], seen[0].tables[k]) << "table " << k << ", thread " << i;
    EXPECT_EQ(symbols(seen[0].tables[k]), rows(word_tables[k])) << "table " << k;
  }
}

// Every thread parses its first statement at the same moment.
void parse_together(Seen* seen) {
  run_together([&](int i) {
    dl::Status st(0);
    int handle = 0;
    dl_node_t* root = nullptr;
    seen[i].rc = dl_parse_sql("SELECT A FROM T WHERE B = 1 WITH X=1", "SQL_SYNTAX=VORQUAL_PLUS", &st,
                              &handle, &root);
    if (root) {
      size_t need = dl_print_sql_node(root, nullptr, 0);
      std::string text(need + 1, '\0');
      dl_print_sql_node(root, &text[0], text.size());
      text.resize(need);
      seen[i].tree = text;
    }
    record_tables(seen[i]);
    if (handle) dl_mem_del_handle(handle);
  });
}

void expect_same_parses(const Seen* seen) {
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i].rc, 0) << "thread " << i;
    EXPECT_EQ(seen[i].tree, seen[0].tree) << "thread " << i;
  }
  expect_one_table_per_dialect(seen);
}

// The memory module's start-up (and the signal and locale start-up it sets
// off) runs here on one thread: the case is about the parser's own tables,
// which are still unbuilt afterwards.
TEST(ParseRace, FirstParsesOfAllThreadsShareOneTablePerDialect) {
  ASSERT_TRUE(no_table_yet()) << "run this case in a process of its own";
  ASSERT_EQ(dl_mem_init(), 0);
  ASSERT_TRUE(no_table_yet());
  Seen seen[kThreads];
  parse_together(seen);
  expect_same_parses(seen);
}

// The same with the library's own start-up racing too: other threads'
// case-insensitive compares read the locale object while the start-up on one
// thread installs it.
TEST(ParseRace, FirstUseOfTheLibraryFromAllThreads) {
  ASSERT_TRUE(no_table_yet()) << "run this case in a process of its own";
  Seen seen[kThreads];
  parse_together(seen);
  expect_same_parses(seen);
}

TEST(ParseRace, ScannerTablesBuiltAtOnceByAllThreads) {
  ASSERT_TRUE(no_table_yet()) << "run this case in a process of its own";
  Seen seen[kThreads];
  run_together([&](int i) {
    dl::Status st(0);
    seen[i].rc = dlp_init_symtabs(DLP_SYNTAX_ORACLE | DLP_SYNTAX_SQLSERVER | DLP_SYNTAX_ODBC, &st);
    record_tables(seen[i]);
  });
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i].rc, 0) << "thread " << i;
  expect_one_table_per_dialect(seen);
}

}  // namespace
