// Symbol tables, reserved-word tables of the dialects and the printing of
// node codes.
#include "dlpssym.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dlpsytab.h"

namespace {

// ---- The general symbol table ----

TEST(SymbolTable, NamesWithEqualByteSumsShareABucketAndAreBothFound) {
  dlp_symtab_t* t = dlp_sym_init(nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  dlp_symbol_t* ab = dlp_sym_create(t, "AB", 1);
  dlp_symbol_t* ba = dlp_sym_create(t, "BA", 2);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(ab->hashvalue, ba->hashvalue);
  EXPECT_EQ(ab->hashvalue, ('A' + 'B') % 256);
  EXPECT_EQ(dlp_sym_lookup(t, "AB"), ab);
  EXPECT_EQ(dlp_sym_lookup(t, "BA"), ba);
  EXPECT_EQ(dlp_sym_lookup(t, "ab"), nullptr);  // case-sensitive
  EXPECT_EQ(dlp_sym_lookup(t, "A"), nullptr);
}

TEST(SymbolTable, LaterSymbolHidesEarlierUntilCoalesced) {
  dlp_symtab_t* t = dlp_sym_init(nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  dlp_symbol_t* x1 = dlp_sym_create(t, "X", 1);
  dlp_symbol_t* y = dlp_sym_create(t, "Y", 3);
  dlp_symbol_t* x2 = dlp_sym_create(t, "X", 2);
  EXPECT_EQ(dlp_sym_lookup(t, "X"), x2);
  EXPECT_EQ(dlp_sym_intern(t, "X", 9), x2);  // an existing name is not entered again
  EXPECT_EQ(x2->type, 2);
  EXPECT_EQ(dlp_sym_coalesce(t, x2), x1);
  EXPECT_EQ(dlp_sym_lookup(t, "X"), x1);
  EXPECT_EQ(t->syms, y);  // the newest remaining symbol heads the list
  EXPECT_EQ(y->prev, nullptr);
  EXPECT_EQ(dlp_sym_coalesce(t, x1), nullptr);
  EXPECT_EQ(dlp_sym_lookup(t, "X"), nullptr);
  EXPECT_EQ(dlp_sym_lookup(t, "Y"), y);
}

int deleted_calls = 0;
void note_deleted(dlp_symbol_t*) { ++deleted_calls; }

TEST(SymbolTable, LocalScopeSeesOnlyTheCurrentBlockAndLeavingDropsIt) {
  deleted_calls = 0;
  dlp_symtab_t* t = dlp_sym_init(nullptr, note_deleted);
  ASSERT_NE(t, nullptr);
  dlp_symbol_t* outer = dlp_sym_create(t, "OUTER", 1);
  dlp_sym_localscope(t);
  dlp_sym_enterblock(t);
  EXPECT_EQ(t->blocklevel, 1);
  EXPECT_EQ(dlp_sym_lookup(t, "OUTER"), nullptr);
  dlp_symbol_t* inner = dlp_sym_create(t, "INNER", 2);
  dlp_sym_create(t, "INNER2", 3);
  EXPECT_EQ(dlp_sym_lookup(t, "INNER"), inner);
  dlp_sym_globalscope(t);
  EXPECT_EQ(dlp_sym_lookup(t, "OUTER"), outer);
  dlp_sym_localscope(t);
  dlp_sym_leaveblock(t);
  EXPECT_EQ(deleted_calls, 2);
  EXPECT_EQ(t->blocklevel, 0);
  EXPECT_EQ(dlp_sym_lookup(t, "INNER"), nullptr);
  EXPECT_EQ(dlp_sym_lookup(t, "OUTER"), outer);
  EXPECT_EQ(t->syms, outer);
  EXPECT_EQ(outer->prev, nullptr);
}

TEST(SymbolTable, NameIsTheCallersPointerUnlessCopyingIsOn) {
  dlp_symtab_t* t = dlp_sym_init(nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  char kept[] = "NAME";
  dlp_symbol_t* sp = dlp_sym_create(t, kept, 1);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->name, kept);
  kept[0] = 'G';
  EXPECT_STREQ(sp->name, "GAME");

  dlp_sym_alloc(t);
  char copied[] = "COPY";
  dlp_symbol_t* cp = dlp_sym_create(t, copied, 2);
  ASSERT_NE(cp, nullptr);
  EXPECT_NE(cp->name, copied);
  copied[0] = 'X';
  EXPECT_STREQ(cp->name, "COPY");
  EXPECT_EQ(dlp_sym_lookup(t, "COPY"), cp);
}

int stop_at_once(dlp_symbol_t* sp, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->push_back(sp->name);
  return 0;
}
int visit_all(dlp_symbol_t* sp, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->push_back(sp->name);
  return 1;
}
int new_calls = 0;
void note_new(dlp_symbol_t*) { ++new_calls; }

TEST(SymbolTable, WalkVisitsNewestFirstAndStopsWhenTheFunctionSaysSo) {
  new_calls = 0;
  dlp_symtab_t* t = dlp_sym_init(note_new, nullptr);
  ASSERT_NE(t, nullptr);
  for (const char* n : {"A", "B", "C"}) dlp_sym_create(t, n, 0);
  EXPECT_EQ(new_calls, 3);
  std::vector<std::string> seen;
  dlp_sym_all(t, stop_at_once, &seen);
  EXPECT_EQ(seen, std::vector<std::string>({"C"}));
  seen.clear();
  dlp_sym_all(t, visit_all, &seen);
  EXPECT_EQ(seen, std::vector<std::string>({"C", "B", "A"}));
}

// ---- The word tables ----

int rows(const dlp_res_word* table) {
  int n = 0;
  while (table[n].token != -1) ++n;
  EXPECT_EQ(table[n].word, nullptr);
  EXPECT_EQ(table[n].lex_token, -1);
  EXPECT_EQ(table[n].token_str, nullptr);
  return n;
}

TEST(ReservedWords, TablesHaveTheirSizesAndEndRows) {
  EXPECT_EQ(rows(Dlp_sql_res_words), 187);
  EXPECT_EQ(rows(Dlp_zuvo_res_words), 184);
  EXPECT_EQ(rows(Dlp_ora_res_words), 11);
  EXPECT_EQ(rows(Dlp_ssv_res_words), 1);
  EXPECT_EQ(rows(Dlp_odbc_res_words), 33);
  EXPECT_EQ(rows(Dlp_misc_res_words), 90);
}

TEST(ReservedWords, NoWordTwiceAndNoNodeCodeTwice) {
  std::set<std::string> words;
  std::set<int> codes;
  for (const dlp_res_word* table : {Dlp_sql_res_words, Dlp_zuvo_res_words, Dlp_ora_res_words,
                                    Dlp_ssv_res_words, Dlp_odbc_res_words, Dlp_misc_res_words}) {
    bool misc = table == Dlp_misc_res_words;
    for (const dlp_res_word* r = table; r->token != -1; ++r) {
      if (!misc) {
        EXPECT_TRUE(words.insert(r->word).second) << r->word;
        EXPECT_GE(r->lex_token, 258) << r->word;
        EXPECT_LE(r->lex_token, 722) << r->word;
      } else {
        EXPECT_EQ(r->lex_token, 0);
      }
      if (r->token == 0) {
        EXPECT_EQ(r->token_str, nullptr) << r->word;
        continue;
      }
      EXPECT_TRUE(codes.insert(r->token).second) << r->token;
      EXPECT_EQ(dlp_find_token(r->token), r);
    }
  }
  for (int unused : {445, 569, 585, 599, 628, 635, 644}) EXPECT_EQ(codes.count(unused), 0u);
}

TEST(ReservedWords, NodeCodeNamesFollowTheWords) {
  for (const dlp_res_word* table : {Dlp_sql_res_words, Dlp_zuvo_res_words, Dlp_ora_res_words}) {
    for (const dlp_res_word* r = table; r->word; ++r) {
      if (!r->token) continue;
      std::string w = r->word;
      std::string want = w[0] == '$' ? "DLP_" + w.substr(1) : "DLP_RW_" + w;
      EXPECT_EQ(want, r->token_str);
    }
  }
}

TEST(ReservedWords, SynonymsShareTheirWordsToken) {
  struct Case {
    const dlp_res_word* table;
    const char* word;
    int lex_token;
  } cases[] = {
      {Dlp_sql_res_words, "CEIL", LEX_RW_CEILING},
      {Dlp_sql_res_words, "CHAR_LENGTH", LEX_RW_CHARACTER_LENGTH},
      {Dlp_sql_res_words, "POW", LEX_RW_POWER},
      {Dlp_sql_res_words, "COALESCE", LEX_RW_COALESCE},
      {Dlp_zuvo_res_words, "$COL_LEN", LEX_COLUMN_LENGTH},
      {Dlp_zuvo_res_words, "$IFNULL", LEX_IFNULL},
      {Dlp_zuvo_res_words, "CHAR", LEX_RW_CHAR},
      {Dlp_ora_res_words, "INSTR", LEX_RW_INSTR},
      {Dlp_ssv_res_words, "@@ROWCOUNT", LEX_SSROWCOUNT},
      {Dlp_odbc_res_words, "UCASE", LEX_RW_UCASE},
  };
  for (const Case& c : cases) {
    const dlp_res_word* r = c.table;
    while (r->word && std::strcmp(r->word, c.word) != 0) ++r;
    ASSERT_NE(r->word, nullptr) << c.word;
    EXPECT_EQ(r->lex_token, c.lex_token) << c.word;
  }
}

TEST(ReservedWords, PrintsNodeCodesByNameAndByWord) {
  struct Case {
    int code;
    const char* name;
    const char* word;
  } cases[] = {
      {0, "DLP_ZERO", "#undefined#"},
      {445, "<undefined>", "#undefined#"},
      {508, "DLP_RW_SELECT", "SELECT"},
      {404, "DLP_RW_INSTR", "INSTR"},
      {412, "DLP_RW_JOIN", "JOIN"},
      {753, "DLP_INNERJOIN", "JOIN"},
      {619, "DLP_QVLID", "$QVLID"},
      {800, "DLP_EQ", "="},
      {766, "DLP_NOTLIKE", "NOT LIKE"},
      {705, "DLP_RW_DOUBLE", "DOUBLE PRECISION"},
      {39, "'", "'"},
      {92, "\\", "\\"},
      {903, "DLP_IDENTIFIER", "#undefined#"},
      {837, "DLP_OCCURRENCE", "#undefined#"},
      {5000, "<undefined>", "#undefined#"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(dl_print_sql_token(c.code), c.name) << c.code;
    EXPECT_STREQ(dl_print_sql_word(c.code), c.word) << c.code;
  }
  EXPECT_EQ(dlp_find_token(0), nullptr);
}

TEST(ReservedWords, ReservedInAnyDialectCaseSensitively) {
  struct Case {
    const char* word;
    int reserved;
  } cases[] = {
      {"SELECT", 1}, {"select", 0}, {"NVL", 1},       {"@@ROWCOUNT", 1}, {"$XML", 1},
      {"CEIL", 1},   {"UCASE", 1},  {"INSIDE", 0},    {"", 0},           {"DOUBLE PRECISION", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dl_NodeIsReservedWord(c.word) != 0, c.reserved != 0) << c.word;
  EXPECT_EQ(dl_NodeIsReservedWord(nullptr), 0);
}

// ---- The product's word list ----

TEST(ZuvoReservedWords, ReportedLengthHoldsTheWholeList) {
  int length = 0;
  dl_zuvo_reserved_words(nullptr, 0, &length);
  EXPECT_EQ(length, 1703);
  std::vector<char> buf(static_cast<size_t>(length), '#');
  int again = 0;
  dl_zuvo_reserved_words(buf.data(), length, &again);
  EXPECT_EQ(again, length);
  std::string list(buf.data());
  EXPECT_EQ(list.size() + 1, static_cast<size_t>(length));
  EXPECT_EQ(list.compare(0, 15, "ACCESS,ACQUIRE,"), 0);
  EXPECT_EQ(list.substr(list.size() - 13), ",$VALUES,$XML");
}

TEST(ZuvoReservedWords, ShortBufferStopsAtTheLastWordThatFits) {
  struct Case {
    int max_length;
    const char* expected;  // null: the buffer is not touched
  } cases[] = {
      {0, nullptr}, {6, nullptr}, {7, "ACCESS"}, {14, "ACCESS"}, {15, "ACCESS,ACQUIRE"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    buf[sizeof buf - 1] = '\0';
    int length = 0;
    dl_zuvo_reserved_words(buf, c.max_length, &length);
    EXPECT_EQ(length, 1703);
    if (c.expected)
      EXPECT_STREQ(buf, c.expected) << c.max_length;
    else
      EXPECT_EQ(buf[0], '#') << c.max_length;
  }
  // One byte short of the whole list: every word but the last.
  std::vector<char> buf(1702, '#');
  dl_zuvo_reserved_words(buf.data(), 1702, nullptr);
  std::string list(buf.data());
  EXPECT_EQ(list.substr(list.size() - 8), ",$VALUES");
}

// ---- Building the symbol tables ----

TEST(ReservedSymtabs, DialectMaskSelectsTheTablesAndWordsGiveTheirTokens) {
  dl::Status st(0);
  ASSERT_EQ(dlp_init_symtabs(0, &st), 0);
  ASSERT_NE(Dlp_sql_symtab, nullptr);
  ASSERT_NE(Dlp_zuvo_symtab, nullptr);
  ASSERT_EQ(dlp_init_symtabs(4 | 8 | 16, &st), 0);
  ASSERT_TRUE(Dlp_ora_symtab && Dlp_ssv_symtab && Dlp_odbc_symtab);
  dlp_symtab_t* before = Dlp_sql_symtab;
  ASSERT_EQ(dlp_init_symtabs(29, &st), 0);
  EXPECT_EQ(Dlp_sql_symtab, before);  // built once

  struct Case {
    dlp_symtab_t* table;
    const char* word;
    int token;
  } cases[] = {
      {Dlp_sql_symtab, "SELECT", LEX_RW_SELECT},  {Dlp_sql_symtab, "CEIL", LEX_RW_CEILING},
      {Dlp_zuvo_symtab, "$QVLID", LEX_QVLID},     {Dlp_zuvo_symtab, "$COL_LEN", LEX_COLUMN_LENGTH},
      {Dlp_ora_symtab, "NVL", LEX_RW_NVL},        {Dlp_ssv_symtab, "@@ROWCOUNT", LEX_SSROWCOUNT},
      {Dlp_odbc_symtab, "CURDATE", LEX_RW_CURDATE},
  };
  for (const Case& c : cases) {
    dlp_symbol_t* sp = dlp_sym_lookup(c.table, c.word);
    ASSERT_NE(sp, nullptr) << c.word;
    EXPECT_EQ(sp->type, c.token) << c.word;
  }
  EXPECT_EQ(dlp_sym_lookup(Dlp_sql_symtab, "NVL"), nullptr);
}

// Runs in a fresh process, where no table exists yet: eight threads build
// at once; each table is built once and every thread sees the same one.
TEST(ReservedSymtabs, ThreadsRacingForTheFirstBuildShareOneTablePerDialect) {
  if (!std::getenv("DLPSSYM_RACE_CHILD")) {
    dltest::ChildResult r = dltest::run_child(
        "/proc/self/exe",
        {"dl_tests", "--gtest_filter=ReservedSymtabs.ThreadsRacingForTheFirstBuild*"},
        {"DLPSSYM_RACE_CHILD=1"});
    EXPECT_TRUE(r.exited_ok()) << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  ASSERT_EQ(Dlp_sql_symtab, nullptr);
  const int kThreads = 8;
  dlp_symtab_t* seen[kThreads][5] = {};
  int rc[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      dl::Status st(0);
      rc[i] = dlp_init_symtabs(29, &st);
      dlp_symtab_t* got[] = {Dlp_sql_symtab, Dlp_zuvo_symtab, Dlp_ora_symtab, Dlp_ssv_symtab,
                             Dlp_odbc_symtab};
      std::memcpy(seen[i], got, sizeof got);
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(rc[i], 0);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NE(seen[i][k], nullptr);
      EXPECT_EQ(seen[i][k], seen[0][k]);
    }
  }
  // Every word entered once.
  int n = 0;
  for (dlp_symbol_t* sp = Dlp_sql_symtab->syms; sp; sp = sp->next) ++n;
  EXPECT_EQ(n, 187);
}

}  // namespace
