// Constraints and cross references: generated names, links to columns,
// referenced primary keys, index matching and uniqueness, related tables,
// installed index files and the retrieval flags.
#include "eatbl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlmem.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"

namespace {

ea_col_wk col(const char* name, int num) {
  ea_col_wk c{};
  std::memset(&c, 0, sizeof c);
  dl_strncpy(c.name, name, sizeof c.name);
  c.num = num;
  c.datatype = DL_DT_CHARACTER;
  c.length = 4;
  c.occurs = 1;
  return c;
}

// Working constraints with their column lists kept alive.
struct WkConsts {
  std::vector<std::vector<ea_col_wk>> cols;
  std::vector<ea_const_wk> list;
  WkConsts() { list.reserve(16); cols.reserve(16); }
  ea_const_wk& add(int type, const std::vector<std::string>& names, const char* name = "") {
    cols.emplace_back();
    for (const auto& n : names) cols.back().push_back(col(n.c_str(), 0));
    ea_const_wk k{};
    std::memset(&k, 0, sizeof k);
    k.type = type;
    dl_strncpy(k.name, name, sizeof k.name);
    k.num_cols = static_cast<int>(names.size());
    k.cols = cols.back().data();
    list.push_back(k);
    return list.back();
  }
};

// Cached tables of one FILE database of a bare environment whose table list
// names them.
class ConstTables : public ::testing::Test {
 protected:
  ea_env env_{};
  ea_db db_{};
  std::vector<ea_tbl_list> list_;
  std::vector<ea_tbl*> tbls_;

  void SetUp() override {
    std::memset(&env_, 0, sizeof env_);
    std::memset(&db_, 0, sizeof db_);
    dl_strncpy(env_.name, "E", sizeof env_.name);
    dl_strncpy(db_.name, "DB", sizeof db_.name);
    db_.cksum = dl_checksum("DB");
    db_.type = EA_DB_FILE;
    db_.env = &env_;
    list_.reserve(8);
  }
  void TearDown() override {
    for (auto it = tbls_.rbegin(); it != tbls_.rend(); ++it) EXPECT_EQ(ea_free_tbl_cache(*it), 0);
  }

  void listed(const char* name, int num) {
    ea_tbl_list e{};
    e.env = &env_;
    e.tbl_num = num;
    e.tbl_name = const_cast<char*>(name);
    e.db_name = db_.name;
    list_.push_back(e);
    env_.tbl_list = list_.data();
    env_.num_tbl_list = static_cast<uint16_t>(list_.size());
  }

  ea_tbl* make(const char* name, int num, const std::vector<std::string>& cols) {
    listed(name, num);
    dl::Status st(0);
    ea_tbl* t = nullptr;
    EXPECT_EQ(ea_get_tbl_cache_slot(&t, name, &st), 0) << st.what();
    tbls_.push_back(t);
    t->name = ea_text_ptr(t->mem_handle, name);
    t->cksum = dl_checksum(name);
    t->num = num;
    t->db = &db_;
    t->metadata_type = 1;
    t->level = EA_LEVEL_TBL;
    t->qual_level = EA_QUAL_TBL;
    t->redef_rowid = -1;
    t->rowid_col = -1;
    t->num_cols = static_cast<uint16_t>(cols.size());
    t->cols = static_cast<ea_col**>(dl_mem_icalloc(t->mem_handle, cols.size() + 1,
                                                   sizeof(ea_col*), 8, __FILE__, __LINE__));
    for (size_t i = 0; i < cols.size(); ++i) {
      ea_col_wk w = col(cols[i].c_str(), static_cast<int>(i) + 1);
      EXPECT_EQ(ea_load_col_data(&env_, t, static_cast<int>(i), &w, &st), 0) << st.what();
    }
    return t;
  }

  std::vector<ea_const*> load(ea_tbl* t, WkConsts& w, dl::Status* st) {
    std::vector<ea_const*> out(w.list.size(), nullptr);
    int rc = ea_load_tbl_constraints(&env_, t, t->mem_handle, static_cast<int>(w.list.size()),
                                     out.data(), w.list.data(), st);
    if (rc) out.clear();
    return out;
  }
};

TEST_F(ConstTables, NamesAreMadeFromTableColumnPositionAndKind) {
  ea_tbl* t = make("ORDERS", 1, {"CUSTOMER_ID", "ITEM"});
  WkConsts w;
  w.add(2, {"CUSTOMER_ID"});
  w.add(4, {"CUSTOMER_ID", "ITEM"});
  w.add(5, {"ITEM"}, "MY_NAME");
  w.add(9, {"ITEM"});
  dl::Status st(0);
  auto c = load(t, w, &st);
  ASSERT_EQ(c.size(), 4u) << st.what();
  EXPECT_STREQ(c[0]->name, "ORDERS_CUSTOMER_ID_1_FK");
  EXPECT_STREQ(c[1]->name, "ORDERS_CUSTOMER_ID_2_DK");
  EXPECT_STREQ(c[2]->name, "MY_NAME");
  EXPECT_STREQ(c[3]->name, "ORDERS_ITEM_4_CN");
  EXPECT_EQ(c[1]->num_cols, 2);
  EXPECT_EQ(c[1]->cols[1], t->cols[1]);
  EXPECT_EQ(c[0]->tbl, t);
  // Each column knows the constraints that name it.
  EXPECT_EQ(t->cols[0]->num_consts, 2);
  EXPECT_EQ(t->cols[1]->num_consts, 3);
  EXPECT_EQ(t->cols[1]->consts[2], c[3]);
}

TEST_F(ConstTables, SimilarLongNamesTakeTheirNumbers) {
  listed("CUSTOMER_ORDERS_2019", 7);
  ea_tbl* t = make("CUSTOMER_ORDERS_2020", 8, {"DELIVERY_ADDRESS_1", "DELIVERY_ADDRESS_2"});
  WkConsts w;
  w.add(1, {"DELIVERY_ADDRESS_2"});
  dl::Status st(0);
  auto c = load(t, w, &st);
  ASSERT_EQ(c.size(), 1u) << st.what();
  EXPECT_STREQ(c[0]->name, "CUSTOMER_OR8_DELIVERY_AD2_PK");
}

TEST_F(ConstTables, ColumnConstraintListGrowsByFour) {
  ea_tbl* t = make("T", 1, {"A"});
  WkConsts w;
  for (int i = 0; i < 9; ++i) w.add(4, {"A"});
  dl::Status st(0);
  auto c = load(t, w, &st);
  ASSERT_EQ(c.size(), 9u) << st.what();
  EXPECT_EQ(t->cols[0]->num_consts, 9);
  EXPECT_EQ(t->cols[0]->avail_consts, 12);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t->cols[0]->consts[i], c[static_cast<size_t>(i)]);
}

TEST_F(ConstTables, InvalidNamesAndUnknownColumnsFail) {
  ea_tbl* t = make("T", 1, {"A"});
  WkConsts bad;
  bad.add(1, {"A"}, "$PK");
  dl::Status st(0);
  EXPECT_TRUE(load(t, bad, &st).empty());
  EXPECT_EQ(st.error, EA_CONST_NAME_NOT_VALID);
  EXPECT_STREQ(st.buffer, "$PK");
  WkConsts missing;
  missing.add(1, {"NOPE"});
  EXPECT_TRUE(load(t, missing, &st).empty());
  EXPECT_EQ(st.error, DL_TBL_COLUMN_NOT_FOUND);
}

TEST_F(ConstTables, ForeignKeyFindsTheReferencedPrimaryKeyByColumnsInOrder) {
  ea_tbl* parent = make("PARENT", 1, {"A", "B"});
  WkConsts pk;
  ea_const_wk& p = pk.add(1, {"A", "B"});
  dl::Status st(0);
  auto pc = load(parent, pk, &st);
  ASSERT_EQ(pc.size(), 1u) << st.what();
  parent->primary_consts = pc.data();
  parent->num_primary_consts = 1;
  ea_tbl* child = make("CHILD", 2, {"X", "Y"});
  WkConsts fk;
  ea_const_wk& f = fk.add(2, {"X", "Y"});
  f.ref_const = &p;
  dl_strncpy(f.ref_tbl_name, "PARENT", sizeof f.ref_tbl_name);
  auto fc = load(child, fk, &st);
  ASSERT_EQ(fc.size(), 1u) << st.what();
  EXPECT_EQ(fc[0]->ref_const, pc[0]);
  // The same columns in another order match nothing.
  WkConsts swapped;
  ea_const_wk& q = swapped.add(1, {"B", "A"});
  ea_const_wk& g = fk.add(2, {"Y", "X"});
  g.ref_const = &q;
  dl_strncpy(g.ref_tbl_name, "PARENT", sizeof g.ref_tbl_name);
  auto gc = load(child, fk, &st);
  EXPECT_TRUE(gc.empty());
  EXPECT_EQ(st.error, EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "reference constraint");
  parent->primary_consts = nullptr;
  parent->num_primary_consts = 0;
}

// An index over columns of t, its components on t's handle.
ea_idx* index_on(ea_tbl* t, const std::vector<ea_col*>& cols, int method = 3) {
  auto* x = static_cast<ea_idx*>(dl_mem_icalloc(t->mem_handle, 1, sizeof(ea_idx), 8, __FILE__, __LINE__));
  x->method = static_cast<uint8_t>(method);
  x->owner_tbl = t;
  x->num_data_idxcs = static_cast<uint16_t>(cols.size());
  x->data_idxcs = static_cast<ea_idxc*>(
      dl_mem_icalloc(t->mem_handle, cols.size() + 1, sizeof(ea_idxc), 8, __FILE__, __LINE__));
  for (size_t i = 0; i < cols.size(); ++i) {
    x->data_idxcs[i].idx = x;
    x->data_idxcs[i].col = cols[i];
  }
  return x;
}

TEST_F(ConstTables, IndexesMatchConstraintsInOrderAndUniquenessCoversColumns) {
  ea_tbl* t = make("T", 1, {"A", "B", "C"});
  WkConsts w;
  w.add(1, {"A", "B"});
  w.add(1, {"C", "A"});
  dl::Status st(0);
  auto k = load(t, w, &st);
  ASSERT_EQ(k.size(), 2u) << st.what();
  ea_col* A = t->cols[0];
  ea_col* B = t->cols[1];
  ea_col* C = t->cols[2];
  ea_idx* ba = index_on(t, {B, A});
  EXPECT_FALSE(ea_constr_matches_idx(k[0], ba));
  ea_idx* ab = index_on(t, {A, B});
  EXPECT_TRUE(ea_constr_matches_idx(k[0], ab));
  EXPECT_EQ(k[0]->idx, ab);
  EXPECT_EQ(ab->constr, k[0]);
  EXPECT_FALSE(ea_constr_matches_idx(k[0], index_on(t, {A, B})));  // it has its index
  ea_idx* abc = index_on(t, {A, B, C});
  t->primary_consts = &k[1];
  t->num_primary_consts = 1;
  ea_idx_is_unique(t, abc);
  EXPECT_EQ(abc->unique, 1);  // through the key on (C, A)
  ea_idx* b = index_on(t, {B});
  ea_idx_is_unique(t, b);
  EXPECT_EQ(b->unique, 0);
  ab->constr->type = 3;
  ea_idx_is_unique(t, ab);
  EXPECT_EQ(ab->unique, 1);
  t->primary_consts = nullptr;
  t->num_primary_consts = 0;
}

TEST_F(ConstTables, CrossReferenceLinksComponentsColumnsAndTable) {
  ea_tbl* t = make("T", 1, {"A", "B"});
  WkConsts w;
  w.add(1, {"A"});
  dl::Status st(0);
  auto k = load(t, w, &st);
  ASSERT_EQ(k.size(), 1u) << st.what();
  t->primary_consts = k.data();
  t->num_primary_consts = 1;
  ea_idx* a = index_on(t, {t->cols[0]}, 6);
  ea_idx* natives[1] = {a};
  t->native_idxs = natives;
  t->num_native_idxs = 1;
  t->num_data_idxs = 1;
  t->cols[0]->num_data_idxcs = 1;
  ASSERT_EQ(ea_cross_ref_tbl_cache(&env_, t, &st), 0) << st.what();
  EXPECT_EQ(t->num_idxs, 1);
  EXPECT_EQ(t->idxs[0], a);
  EXPECT_EQ(t->data_idxs[0], a);
  EXPECT_EQ(t->cols[0]->data_idxcs[0], &a->data_idxcs[0]);
  EXPECT_EQ(t->cols[0]->ia_data_component, 1);
  EXPECT_EQ(k[0]->idx, a);
  EXPECT_EQ(a->unique, 1);
  // A column that counts a component the indexes do not have is a broken link.
  t->cols[1]->num_data_idxcs = 1;
  k[0]->idx = nullptr;
  EXPECT_EQ(ea_cross_ref_tbl_cache(&env_, t, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "idxc->col data linkage");
  t->cols[1]->num_data_idxcs = 0;
  t->num_data_idxs = 0;
  EXPECT_EQ(ea_cross_ref_tbl_cache(&env_, t, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "idx->tbl data linkage");
  t->native_idxs = nullptr;
  t->num_native_idxs = 0;
  t->num_idxs = 0;
  t->idxs = nullptr;
  t->primary_consts = nullptr;
  t->num_primary_consts = 0;
}

TEST_F(ConstTables, RelatedTableListsItsInternalOwner) {
  ea_tbl* parent = make("PARENT", 1, {"A"});
  ea_tbl* child = make("CHILD", 2, {"A"});
  ea_tbl* owners[1] = {nullptr};
  parent->internal_owner_tbls = owners;
  parent->num_internal_owner_tbls = 1;
  ea_ref_tbl_wk ref{};
  std::memset(&ref, 0, sizeof ref);
  dl_strncpy(ref.tbl_name, "PARENT", sizeof ref.tbl_name);
  ea_tbl* got = nullptr;
  dl::Status st(0);
  ASSERT_EQ(ea_load_tbl_xref(child, &ref, "parent", &got, &st), 0) << st.what();
  EXPECT_EQ(got, parent);
  EXPECT_EQ(owners[0], child);
  ASSERT_EQ(ea_load_tbl_xref(child, &ref, "parent", &got, &st), 0);  // already there
  ea_tbl* other = make("OTHER", 3, {"A"});
  EXPECT_EQ(ea_load_tbl_xref(other, &ref, "parent", &got, &st), EA_BROKEN_LINK);
  EXPECT_STREQ(st.buffer, "internal owners full");
  parent->internal_owner_tbls = nullptr;
  parent->num_internal_owner_tbls = 0;
}

TEST_F(ConstTables, InstalledIndexFilesOfTheCurrentNode) {
  ea_tbl* t = make("T", 1, {"A"});
  char tn[] = "T", other[] = "U", ix[] = "IX", f1[] = "f1", f2[] = "f2", f3[] = "f3", f4[] = "f4";
  ea_idx_file files[4] = {{1, 3, f1, other, nullptr},
                          {2, 3, f2, tn, nullptr},
                          {3, 2, f3, tn, nullptr},
                          {4, 4, f4, tn, ix}};
  ea_db_node node{};
  node.qvl_idx_files = files;
  node.num_qvl_idx_files = 4;
  dl::Status st(0);
  ASSERT_EQ(ea_cross_ref_tbl_idx_files(&env_, t, &st), 0);
  EXPECT_EQ(t->idx_file, nullptr);  // the database has no node
  db_.nodes = &node;
  db_.num_nodes = 1;
  ASSERT_EQ(ea_cross_ref_tbl_idx_files(&env_, t, &st), 0);
  EXPECT_EQ(t->idx_file, &files[1]);
  EXPECT_EQ(t->idsi_idx_file, &files[2]);
  ea_idx* mdk = index_on(t, {t->cols[0]}, 6);
  dl_strncpy(mdk->name, "IX", sizeof mdk->name);
  ASSERT_EQ(ea_cross_ref_idx_file(&env_, mdk, &st), 0);
  EXPECT_EQ(mdk->idx_file, &files[1]);
  mdk->distributed_index = 1;
  ASSERT_EQ(ea_cross_ref_idx_file(&env_, mdk, &st), 0);
  EXPECT_EQ(mdk->idx_file, &files[3]);
  t->type = 19;  // GRID tables have no index files
  ASSERT_EQ(ea_cross_ref_idx_file(&env_, mdk, &st), 0);
  EXPECT_EQ(mdk->idx_file, nullptr);
  db_.nodes = nullptr;
  db_.num_nodes = 0;
}

TEST_F(ConstTables, RetrievalAndAggregationFlags) {
  ea_tbl* t = make("T", 1, {"A"});
  dl::Status st(0);
  t->ia_installed = 64;  // ASK only
  ASSERT_EQ(ea_load_tbl_qvl_flags(&env_, t, &st), 0);
  EXPECT_EQ(t->well_behaved_id, -1);
  EXPECT_EQ(t->intersected_aggs, -1);
  EXPECT_EQ(t->intersected_aggs_reason, 12900);
  EXPECT_EQ(t->mdk_data_retrieval, -1);
  EXPECT_EQ(t->ask_data_retrieval, -1);

  WkConsts w;
  w.add(1, {"A"});
  auto k = load(t, w, &st);
  ASSERT_EQ(k.size(), 1u) << st.what();
  ea_idx* a = index_on(t, {t->cols[0]}, 6);
  k[0]->idx = a;
  a->intersected_aggs = 1;
  a->optimization = 64;
  ea_idx* installed[1] = {a};
  t->qvl_idxs = installed;
  t->num_qvl_idxs = 1;
  t->primary_consts = k.data();
  t->num_primary_consts = 1;
  t->ia_installed = 2;  // TR
  ASSERT_EQ(ea_load_tbl_qvl_flags(&env_, t, &st), 0);
  EXPECT_EQ(t->well_behaved_id, 1);
  EXPECT_EQ(t->intersected_aggs, -2);
  EXPECT_EQ(t->intersected_aggs_reason, 12901);
  EXPECT_EQ(t->mdk_data_retrieval, 1);
  EXPECT_EQ(t->mdk_data_retrieval_idx, a);
  EXPECT_EQ(t->ask_data_retrieval, 0);  // no IDSI and no unique key

  t->ia_installed = 16;  // DR: the unique key decides
  t->uk_is_seq_asc = 1;
  t->unique_const = k[0];
  ASSERT_EQ(ea_load_tbl_qvl_flags(&env_, t, &st), 0);
  EXPECT_EQ(t->well_behaved_id, 1);
  EXPECT_EQ(t->mdk_data_retrieval, 1);
  EXPECT_EQ(t->ask_data_retrieval, 1);
  k[0]->idx = nullptr;
  ASSERT_EQ(ea_load_tbl_qvl_flags(&env_, t, &st), 0);
  EXPECT_EQ(t->mdk_data_retrieval, 0);
  t->rowid_col = 0;  // a unique key on the row-id column retrieves without an index
  ASSERT_EQ(ea_load_tbl_qvl_flags(&env_, t, &st), 0);
  EXPECT_EQ(t->mdk_data_retrieval, 1);
  EXPECT_EQ(t->mdk_data_retrieval_idx, nullptr);
  t->unique_const = nullptr;
  t->qvl_idxs = nullptr;
  t->num_qvl_idxs = 0;
  t->primary_consts = nullptr;
  t->num_primary_consts = 0;
}

TEST(ConstraintIndexes, WhichDatabasesCreateIndexesForConstraints) {
  struct {
    int type, subtype, pk, fk, uk;
  } cases[] = {{EA_DB_ORACLE, 0, 1, 0, 1},   {EA_DB_SQLSERVER, 0, 1, 0, 1},
               {EA_DB_POSTGRESQL, 0, 1, 0, 1}, {EA_DB_MYSQL, 0, 1, 1, 1},
               {EA_DB_ODBC, 2, 1, 1, 1},     {EA_DB_ODBC, 7, 1, 1, 1},
               {EA_DB_ODBC, 5, 1, 0, 1},     {EA_DB_SQL_DEV, 0, 1, 0, 1},
               {EA_DB_FILE, 0, 0, 0, 0},     {EA_DB_GRID_CONTROLLER, 0, 0, 0, 0},
               {EA_DB_SORT, 0, 0, 0, 0},     {EA_DB_ENVMAP, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    uint8_t pk = 9, fk = 9, uk = 9;
    EXPECT_EQ(ea_const_creates_idx_settings(c.type, c.subtype, &pk, &fk, &uk), 0);
    EXPECT_EQ(pk, c.pk) << c.type;
    EXPECT_EQ(fk, c.fk) << c.type;
    EXPECT_EQ(uk, c.uk) << c.type;
  }
}

}  // namespace
