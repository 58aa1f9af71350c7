// Library start, the object caches, the aging list and the memory limits.
// Every case that changes the process-wide caches runs in a forked child.
#include "eacache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dlmem.h"
#include "dlutil.h"
#include "eadebug.h"
#include "fixtures/dlchild.h"

using dltest::in_child;

namespace {

// An environment slot with its identity filled as the connect fills it.
ea_env* make_env(const char* name, const char* node, const char* physical, dl::Status* st) {
  ea_env* e = nullptr;
  if (ea_get_env_cache_slot(&e, name, node, physical, st)) return nullptr;
  std::strcpy(e->name, name);
  std::strcpy(e->node, node);
  e->cksum = dl_checksum(name);
  e->physical = ea_text_ptr(e->mem_handle, physical);
  return e;
}

ea_tbl* make_tbl(const char* name, ea_db* db, dl::Status* st) {
  ea_tbl* t = nullptr;
  if (ea_get_tbl_cache_slot(&t, name, st)) return nullptr;
  t->name = ea_text_ptr(t->mem_handle, name);
  t->cksum = dl_checksum(name);
  t->db = db;
  return t;
}

template <typename T>
std::vector<T*> chain_of(T** table, const char* name) {
  std::vector<T*> out;
  for (T* p = table[dl_hash(name, EA_HASH_SIZE, nullptr)]; p; p = p->next) out.push_back(p);
  return out;
}

std::vector<ea_aging*> aging_list() {
  std::vector<ea_aging*> out;
  for (ea_aging* a = Ea_aging.next; a; a = a->next) out.push_back(a);
  return out;
}

TEST(EaStart, SecondStartReturnsAtOnce) {
  dl::Status st(0);
  ASSERT_EQ(ea_initialize(&st), 0);
  EXPECT_EQ(Ea_initialized, 1);
  EXPECT_EQ(ea_initialize(&st), 0);
  EXPECT_EQ(Ea_sort_db_cksum, dl_checksum("$SORT_DB"));
  EXPECT_EQ(Ea_temp_db_cksum, dl_checksum("$TEMPDB"));
  EXPECT_TRUE(Ea_global_xml_exists());
}

TEST(EaStart, FailedStartIsFinal) {
  in_child([] {
    Ea_initialized = -1;
    dl::Status st(0);
    EXPECT_EQ(ea_initialize(&st), DL_MODULE_FAILED);
    EXPECT_STREQ(st.msgs[0], "ea");
    EXPECT_NE(std::strstr(st.location, "ea_initialize"), nullptr);
    EXPECT_EQ(Ea_initialized, -1);
    ea_db* db = nullptr;
    EXPECT_EQ(ea_get_db_cache_slot(&db, "SALES", &st), DL_MODULE_FAILED);
    EXPECT_EQ(db, nullptr);
  });
}

TEST(EaStart, CleanupDropsTheXmlHolderOnce) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_initialize(&st), 0);
    ASSERT_TRUE(Ea_global_xml_exists());
    ea_cleanup(0);
    EXPECT_FALSE(Ea_global_xml_exists());
    ea_cleanup(0);
    EXPECT_FALSE(Ea_global_xml_exists());
  });
}

TEST(EaStart, MemoryFigures) {
  in_child([] {
    dl::Status st(0);
    ea_db* db = nullptr;
    ASSERT_EQ(ea_get_db_cache_slot(&db, "SALES", &st), 0);
    int data = 0, overhead = 0, threshold = 0, maximum = 0;
    ea_memory(&data, &overhead, &threshold, &maximum);
    EXPECT_GT(data, 0);
    EXPECT_EQ(overhead, -1);
    EXPECT_EQ(threshold, EA_MEMORY_THRESHOLD_INITIAL);
    EXPECT_EQ(maximum, EA_MEMORY_MAX_INITIAL);
  });
}

TEST(EaSlots, SameNameInTwoDatabasesSharesAChainInCreationOrder) {
  in_child([] {
    dl::Status st(0);
    ea_db* sales = nullptr;
    ea_db* stock = nullptr;
    ASSERT_EQ(ea_get_db_cache_slot(&sales, "SALES", &st), 0);
    ASSERT_EQ(ea_get_db_cache_slot(&stock, "STOCK", &st), 0);
    ea_tbl* t1 = make_tbl("ORDERS", sales, &st);
    ea_tbl* t2 = make_tbl("ORDERS", stock, &st);
    ASSERT_TRUE(t1 && t2);
    auto chain = chain_of(Ea_tbls, "ORDERS");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], t1);
    EXPECT_EQ(chain[1], t2);
    // Each table has handles of its own and knows its aging kind.
    EXPECT_NE(t1->mem_handle, t2->mem_handle);
    EXPECT_NE(t1->nonblock_handle, 0);
    EXPECT_EQ(t1->aging.type, EA_AGING_TBL);
    EXPECT_EQ(t1->aging.ptr, t1);
    EXPECT_EQ(sales->mem_handle != 0, true);
  });
}

TEST(EaSlots, ColumnsUsersAndClassesLiveOnTheCallersHandle) {
  in_child([] {
    dl::Status st(0);
    ea_tbl* t = make_tbl("ORDERS", nullptr, &st);
    ASSERT_NE(t, nullptr);
    ea_col* col = nullptr;
    ASSERT_EQ(ea_get_col_cache_slot(&col, t->mem_handle, "ID", &st), 0);
    EXPECT_EQ(dl_mem_ifind_ptr(col, __FILE__, __LINE__), t->mem_handle);
    EXPECT_EQ(chain_of(Ea_cols, "ID").back(), col);
    ea_uclass* uc = nullptr;
    ea_user* u = nullptr;
    EXPECT_EQ(ea_get_uclass_cache_slot(&uc, t->mem_handle, "CLERKS", &st), 0);
    EXPECT_EQ(ea_get_user_cache_slot(&u, t->mem_handle, "ANN", &st), 0);
    EXPECT_TRUE(uc && u);
  });
}

TEST(EaSlots, ThreadsAppendingToOneChainLoseNothing) {
  in_child([] {
    const int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    std::vector<std::vector<ea_tbl*>> made(kThreads);
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([i, &made] {
        dl::Status st(0);
        for (int j = 0; j < kEach; ++j) {
          ea_tbl* t = nullptr;
          if (ea_get_tbl_cache_slot(&t, "ORDERS", &st) == 0) made[i].push_back(t);
        }
      });
    for (auto& t : threads) t.join();
    std::set<ea_tbl*> expected;
    for (auto& v : made) expected.insert(v.begin(), v.end());
    auto chain = chain_of(Ea_tbls, "ORDERS");
    EXPECT_EQ(expected.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(std::set<ea_tbl*>(chain.begin(), chain.end()), expected);
  });
}

class EaEnvSlots : public dltest::TempDirTest {};

TEST_F(EaEnvSlots, SameNameFromAnotherFileOrNodeIsRefused) {
  std::string a = at("a.env"), b = at("b.env");
  dltest::write_file(a, "a");
  dltest::write_file(b, "b");
  in_child([&] {
    dl::Status st(0);
    ea_env* first = make_env("PROD", "", a.c_str(), &st);
    ASSERT_NE(first, nullptr);
    struct Case {
      const char* node;
      std::string file;
    };
    const Case refused[] = {{"", b}, {"NODE1", a}};
    for (const Case& c : refused) {
      ea_env* e = reinterpret_cast<ea_env*>(1);
      EXPECT_EQ(ea_get_env_cache_slot(&e, "PROD", c.node, c.file.c_str(), &st),
                EA_ENV_CACHED_ELSEWHERE);
      EXPECT_STREQ(st.buffer, "PROD");
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(chain_of(Ea_envs, "PROD").size(), 1u);
    }
  });
}

TEST_F(EaEnvSlots, SameNameNodeAndFileMakesASecondObject) {
  std::string a = at("a.env");
  dltest::write_file(a, "a");
  std::string same = dir_ + "/./a.env";
  in_child([&] {
    dl::Status st(0);
    ea_env* first = make_env("PROD", "", a.c_str(), &st);
    ASSERT_NE(first, nullptr);
    ea_env* second = nullptr;
    ASSERT_EQ(ea_get_env_cache_slot(&second, "PROD", "", same.c_str(), &st), 0);
    auto chain = chain_of(Ea_envs, "PROD");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1], second);
    EXPECT_EQ(second->aging.type, EA_AGING_ENV);
  });
}

TEST(EaAging, AddingTwiceListsOnceAtTheNewestEnd) {
  in_child([] {
    dl::Status st(0);
    ea_tbl* t1 = make_tbl("T1", nullptr, &st);
    ea_tbl* t2 = make_tbl("T2", nullptr, &st);
    ASSERT_TRUE(t1 && t2);
    ea_add_aging_entry(&t1->aging);
    ea_add_aging_entry(&t2->aging);
    ea_add_aging_entry(&t1->aging);
    auto list = aging_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &t2->aging);
    EXPECT_EQ(list[1], &t1->aging);
    EXPECT_EQ(Ea_aging.prev, &t1->aging);
    EXPECT_NE(t1->aging.timestamp, 0);
    EXPECT_EQ(t2->aging.prev, &Ea_aging);
  });
}

TEST(EaAging, RemovingNewestAndOnly) {
  in_child([] {
    dl::Status st(0);
    ea_tbl* t1 = make_tbl("T1", nullptr, &st);
    ea_tbl* t2 = make_tbl("T2", nullptr, &st);
    ea_add_aging_entry(&t1->aging);
    ea_add_aging_entry(&t2->aging);
    ea_remove_aging_entry(&t2->aging);
    EXPECT_EQ(Ea_aging.prev, &t1->aging);
    EXPECT_EQ(t1->aging.next, nullptr);
    EXPECT_EQ(t2->aging.timestamp, 0);
    EXPECT_EQ(t2->aging.prev, nullptr);
    ea_remove_aging_entry(&t1->aging);
    EXPECT_EQ(Ea_aging.next, nullptr);
    EXPECT_EQ(Ea_aging.prev, &Ea_aging);
  });
}

TEST(EaAging, TemporaryObjectsAreFreedOnArrival) {
  in_child([] {
    dl::Status st(0);
    ea_tbl* t = make_tbl("SCRATCH", nullptr, &st);
    ea_env* e = make_env("TEMPENV", "", "/nonexistent/t.env", &st);
    ASSERT_TRUE(t && e);
    ssize_t before = dl_mem_tag_size("EA");
    t->aging.temporary = 1;
    e->aging.temporary = 1;
    ea_add_aging_entry(&t->aging);
    ea_add_aging_entry(&e->aging);
    EXPECT_TRUE(chain_of(Ea_tbls, "SCRATCH").empty());
    EXPECT_TRUE(chain_of(Ea_envs, "TEMPENV").empty());
    EXPECT_EQ(Ea_aging.next, nullptr);
    EXPECT_LT(dl_mem_tag_size("EA"), before);
  });
}

TEST(EaLimits, NothingToFreeWithinAndBeyondTheMaximum) {
  in_child([] {
    dl::Status st(0);
    ea_db* db = nullptr;
    ASSERT_EQ(ea_get_db_cache_slot(&db, "SALES", &st), 0);
    Ea_memory_threshold = 0;
    EXPECT_EQ(ea_adjust_cache_size(0), EA_CACHE_NOTHING_TO_FREE);
    // As a warning only when the threshold is set.
    EXPECT_EQ(ea_cache_set_threshold(0, &st), 0);
    EXPECT_EQ(st.warn, EA_CACHE_NOTHING_TO_FREE);
    EXPECT_EQ(ea_cache_set_maximum(1), EA_CACHE_OVER_MAX);
    EXPECT_EQ(Ea_memory_max, 1);
    EXPECT_EQ(Ea_level, 0);
  });
}

TEST(EaLimits, BadSizesChangeNothing) {
  in_child([] {
    dl::Status st(0);
    ASSERT_EQ(ea_cache_set_maximum(1000000), 0);
    int before = Ea_memory_threshold;
    for (int size : {-1, 1000001}) {
      EXPECT_EQ(ea_cache_set_threshold(size, &st), EA_CACHE_BAD_SIZE);
      EXPECT_EQ(st.info, size);
      EXPECT_EQ(Ea_memory_threshold, before);
    }
    EXPECT_EQ(ea_cache_set_maximum(0), EA_CACHE_BAD_SIZE);
    EXPECT_EQ(Ea_memory_max, 1000000);
    EXPECT_EQ(Ea_level, 0);
  });
}

TEST(EaLimits, LoweringTheThresholdFreesOldestFirstAndStops) {
  in_child([] {
    dl::Status st(0);
    const size_t kChunk = 100000;
    std::vector<ea_tbl*> tbls;
    for (const char* name : {"T1", "T2", "T3"}) {
      ea_tbl* t = make_tbl(name, nullptr, &st);
      ASSERT_NE(t, nullptr);
      ASSERT_NE(dl_mem_imalloc(t->mem_handle, kChunk, 8, __FILE__, __LINE__), nullptr);
      tbls.push_back(t);
    }
    for (ea_tbl* t : tbls) ea_add_aging_entry(&t->aging);
    ssize_t total = dl_mem_tag_size("EA");
    ASSERT_EQ(ea_cache_set_threshold(static_cast<int>(total - kChunk - kChunk / 2), &st), 0);
    EXPECT_EQ(st.warn, 0);
    EXPECT_TRUE(chain_of(Ea_tbls, "T1").empty());
    EXPECT_TRUE(chain_of(Ea_tbls, "T2").empty());
    ASSERT_EQ(chain_of(Ea_tbls, "T3").size(), 1u);
    auto list = aging_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &tbls[2]->aging);
    EXPECT_LE(dl_mem_tag_size("EA"), Ea_memory_threshold);
  });
}

TEST(EaLimits, AnUnfreeableAgedObjectIsABrokenLink) {
  in_child([] {
    dl::Status st(0);
    ea_tbl* t = make_tbl("T1", nullptr, &st);
    ea_tbl* user = make_tbl("T2", nullptr, &st);
    ASSERT_TRUE(t && user);
    // A table in use refers to it: it cannot go yet.
    user->owners = 1;
    ea_tbl* owner_tbls[] = {user, nullptr};
    t->internal_owner_tbls = owner_tbls;
    t->num_internal_owner_tbls = 2;
    ea_add_aging_entry(&t->aging);
    EXPECT_EQ(ea_cache_set_threshold(0, &st), EA_BROKEN_LINK);
    EXPECT_EQ(Ea_aging.next, &t->aging);
  });
}

TEST(EaText, CopiesOnTheHandle) {
  in_child([] {
    int h = dl_mem_inew_handle("BLOCKMGMT", "EA", __FILE__, __LINE__);
    ASSERT_NE(h, 0);
    char* copy = ea_text_ptr(h, "SALES");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "SALES");
    char* empty = ea_text_ptr(h, "");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
  });
}

}  // namespace
