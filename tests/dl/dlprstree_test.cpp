// Parse tree queries: data types of type nodes, statement identifiers, list
// items, the parts of qualified names and the formatter's helpers, on trees
// built by the grammar and on small trees built by hand where a shape is
// needed that a statement cannot give.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dldata.h"
#include "dlmem.h"
#include "dlnodetree.h"
#include "dlprssql.h"
#include "dlpssym.h"

namespace {

using dltest::Tree;

// One statement parsed on a new handle, deleted afterwards.
struct Parse {
  int rc = 0;
  int handle = 0;
  dl_node_t* root = nullptr;
  dl::Status status{0};
  explicit Parse(const char* sql, const char* options = "") {
    rc = dl_parse_sql(sql, options, &status, &handle, &root);
  }
  ~Parse() {
    if (handle) dl_mem_idel_handle(handle, __FILE__, __LINE__);
  }
};

// The first node with the code, depth first, left before right.
dl_node_t* find(dl_node_t* n, int op) {
  if (!n) return nullptr;
  if (n->op == op) return n;
  if (dl_NodeIsTerminal(n->op)) return nullptr;
  dl_node_t* hit = find(n->left.np, op);
  return hit ? hit : find(n->right.np, op);
}

struct TypeResult {
  int rc = 0;
  unsigned type = 0, length = 0;
  int ansi = -1, precision = -1, scale = -1;
  dl::Status status{0};
};

TypeResult datatype_of(const dl_node_t* node) {
  TypeResult r;
  r.rc = dl_node_datatype(node, &r.type, &r.length, &r.ansi, &r.precision, &r.scale, &r.status);
  return r;
}

// Precision and scale always; the type and its length when the call is
// expected to succeed.
void expect_sizes(const TypeResult& r, int rc, unsigned datatype, unsigned length, int precision,
                  int scale, const std::string& what) {
  EXPECT_EQ(r.precision, precision) << what;
  EXPECT_EQ(r.scale, scale) << what;
  if (rc != 0) return;
  EXPECT_EQ(r.type, datatype) << what;
  EXPECT_EQ(r.length, length) << what;
}

}  // namespace

TEST(NodeDatatype, TypesOfParsedCasts) {
  // The scanner gives the system's own type words (INTEGER, CHARACTER ...)
  // as system type nodes and the other SQL words as type words.
  const struct {
    const char* type;
    int rc;
    unsigned datatype, length;
    int ansi, precision, scale;
    const char* buffer;
  } cases[] = {
      {"INTEGER", 0, DL_DT_INTEGER, 4, 0, 0, 0, ""},
      {"SMALLINT", 0, DL_DT_INTEGER, 2, 0, 0, 0, ""},
      {"TINYINT", 0, DL_DT_INTEGER, 1, 0, 0, 0, ""},
      {"CHARACTER(10)", 0, DL_DT_CHARACTER, 10, 0, 0, 0, ""},
      {"VARCHAR(20)", 0, DL_DT_VARCHAR, 20, 0, 0, 0, ""},
      {"DOUBLE PRECISION", 0, DL_DT_FLOAT, 8, DLP_RW_DOUBLE, 0, 0, ""},
      {"REAL", 0, DL_DT_FLOAT, 4, DLP_RW_REAL, 0, 0, ""},
      {"DATE", 0, DL_DT_ANSI_DATE, 10, DLP_RW_DATE, 0, 0, ""},
      {"TIME", 0, DL_DT_ANSI_TIME, 11, DLP_RW_TIME, 0, 0, ""},
      // The system has no decimal type: the type word is named, and
      // precision and scale are still read from their own leaves.
      {"DECIMAL", DL_CONV_NOT_SUPPORTED, 0, 0, DLP_RW_DECIMAL, 0, 0, "DECIMAL"},
      {"DECIMAL(10,2)", DL_CONV_NOT_SUPPORTED, 0, 0, DLP_RW_DECIMAL, 10, 2, "DECIMAL"},
  };
  for (const auto& c : cases) {
    std::string sql = std::string("SELECT CAST(A AS ") + c.type + ") FROM T";
    Parse p(sql.c_str());
    ASSERT_EQ(p.rc, 0) << sql << ": " << p.status.buffer;
    dl_node_t* cast = find(p.root, DLP_RW_CAST);
    ASSERT_NE(cast, nullptr) << sql;
    TypeResult r = datatype_of(cast->right.np);
    EXPECT_EQ(r.rc, c.rc) << sql;
    EXPECT_EQ(r.status.error, c.rc) << sql;
    EXPECT_STREQ(r.status.buffer, c.buffer) << sql;
    EXPECT_EQ(r.ansi, c.ansi) << sql;
    expect_sizes(r, c.rc, c.datatype, c.length, c.precision, c.scale, sql);
  }
}

TEST(NodeDatatype, SqlTypeWordNodes) {
  Tree t;
  const struct {
    const char* name;
    dl_node_t* node;
    int rc;
    unsigned datatype, length;
    int precision, scale;
  } cases[] = {
      // Integer leaves for both: the scale is read from its own leaf.
      {"DECIMAL(10,2)", t.node(DLP_RW_DECIMAL, t.integer(10), t.integer(2)),
       DL_CONV_NOT_SUPPORTED, 0, 0, 10, 2},
      {"NUMERIC(7)", t.node(DLP_RW_NUMERIC, t.integer(7)), DL_CONV_NOT_SUPPORTED, 0, 0, 7, 0},
      {"TIMESTAMP(3)", t.node(DLP_RW_TIMESTAMP, t.integer(3)), 0, DL_DT_ANSI_DATETIME, 22, 3, 0},
      // A precision given as text is read as a length.
      {"CHARACTER '12'", t.node(DLP_RW_CHARACTER, t.lit("12")), 0, DL_DT_CHARACTER, 12, 12, 0},
      {"VARCHAR '2K'", t.node(DLP_RW_VARCHAR, t.lit("2K")), 0, DL_DT_VARCHAR, 2000, 2000, 0},
  };
  for (const auto& c : cases) {
    TypeResult r = datatype_of(c.node);
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(r.ansi, c.node->op) << c.name;
    expect_sizes(r, c.rc, c.datatype, c.length, c.precision, c.scale, c.name);
    if (c.rc != 0) {
      EXPECT_STREQ(r.status.buffer, dl_print_sql_word(c.node->op)) << c.name;
    }
  }
}

TEST(NodeDatatype, SystemTypeNodes) {
  const int kAnyDataError = 1;  // some negative number of the data routines
  Tree t;
  const struct {
    const char* name;
    dl_node_t* node;
    int rc;
    unsigned datatype, length;
    const char* buffer;
  } cases[] = {
      // A type that shows its length in SQL needs one.
      {"CHARACTER without length", t.node(DLP_KT_DATATYPE, t.integer(DL_DT_CHARACTER)),
       DL_CONV_BAD_LENGTH, 0, 0, "CHARACTER"},
      {"INTEGER default length", t.node(DLP_KT_DATATYPE, t.integer(DL_DT_INTEGER)), 0,
       DL_DT_INTEGER, 4, ""},
      // Sized integers become the general type of that length.
      {"SMALLINT given as 302", t.node(DLP_KT_DATATYPE, t.integer(DL_DT_SMALLINT), t.integer(2)),
       0, DL_DT_INTEGER, 2, ""},
      {"BIGINT", t.node(DLP_KT_DATATYPE, t.integer(DL_DT_BIGINT)), 0, DL_DT_INTEGER, 8, ""},
      {"VARCHAR length in units", t.node(DLP_KT_DATATYPE, t.integer(DL_DT_VARCHAR), t.lit("1K")),
       0, DL_DT_VARCHAR, 1000, ""},
      {"INTEGER of 3 bytes", t.node(DLP_KT_DATATYPE, t.integer(DL_DT_INTEGER), t.integer(3)),
       DL_CONV_BAD_LENGTH, 0, 0, "INTEGER"},
      {"length text not a length",
       t.node(DLP_KT_DATATYPE, t.integer(DL_DT_VARCHAR), t.lit("ten")), kAnyDataError, 0, 0,
       "ten"},
      {"type words as identifier", t.ident("INTEGER"), 0, DL_DT_INTEGER, 4, ""},
      {"unknown type words", t.ident("NOSUCHTYPE"), kAnyDataError, 0, 0, "NOSUCHTYPE"},
  };
  for (const auto& c : cases) {
    TypeResult r = datatype_of(c.node);
    if (c.rc == kAnyDataError) {
      EXPECT_LT(r.rc, 0) << c.name;  // the data routine's own number
    } else {
      EXPECT_EQ(r.rc, c.rc) << c.name;
    }
    EXPECT_EQ(r.status.error, r.rc) << c.name;
    EXPECT_STREQ(r.status.buffer, c.buffer) << c.name;
    if (r.rc == 0) {
      EXPECT_EQ(r.type, c.datatype) << c.name;
      EXPECT_EQ(r.length, c.length) << c.name;
      EXPECT_EQ(r.ansi, 0) << c.name;  // no SQL form
    }
  }
}

TEST(NodeDatatype, NodeThatIsNoTypeAndMissingArguments) {
  Tree t;
  TypeResult r = datatype_of(t.node(DLP_RW_WITH, t.node(DLP_RW_TIMESTAMP)));
  EXPECT_EQ(r.rc, DL_CONV_NOT_SUPPORTED);
  EXPECT_EQ(datatype_of(nullptr).rc, DL_NULL_ARGUMENT);
  unsigned type;
  dl::Status st(0);
  EXPECT_EQ(dl_node_datatype(t.node(DLP_RW_DATE), &type, nullptr, nullptr, nullptr, nullptr, &st),
            DL_NULL_ARGUMENT);
  // The ansi outputs may be left out.
  unsigned length;
  EXPECT_EQ(dl_node_datatype(t.node(DLP_RW_DATE), &type, &length, nullptr, nullptr, nullptr, &st),
            0);
  EXPECT_EQ(type, static_cast<unsigned>(DL_DT_ANSI_DATE));
}

TEST(SqlIdentifier, RootsBuiltByHand) {
  Tree t;
  auto with_left = [&t](int op, int left) { return t.node(op, t.node(left)); };
  const struct {
    dl_node_t* root;
    const char* expected;  // null: no identifier
  } cases[] = {
      {t.node(DLP_RW_SELECT), "SELECT"},
      {t.node(DLP_RW_UNION), "SELECT"},
      {t.node(DLP_RW_ALL), "SELECT"},
      {t.node(DLP_RW_ACQUIRE), "ACQUIRE CONNECTION"},
      {with_left(DLP_RW_ATTACH, DLP_RW_OST), "ATTACH OST"},
      {with_left(DLP_RW_ATTACH, DLP_RW_INDEX), nullptr},
      {with_left(DLP_RW_DETACH, DLP_RW_SEGMENT), "DETACH SEGMENT"},
      {t.node(DLP_RW_DETACH), nullptr},
      {t.node(DLP_RW_CREATE, t.node(DLP_RW_INDEX, t.node(DLP_RW_GROUP))), "CREATE INDEX GROUP"},
      {t.node(DLP_RW_CREATE, t.node(DLP_RW_INDEX, t.ident("I"))), "CREATE INDEX"},
      {with_left(DLP_RW_CREATE, DLP_RW_ENVIRONMENT), "CREATE ENVIRONMENT"},
      {with_left(DLP_RW_CREATE, DLP_RW_OST), nullptr},
      {t.node(DLP_RW_DROP, t.node(DLP_RW_INDEX, t.node(DLP_RW_GROUP))), "DROP INDEX GROUP"},
      {with_left(DLP_RW_DROP, DLP_RW_TABLE), "DROP TABLE"},
      {t.node(DLP_RW_DELETE, t.ident("T"), t.node(0, t.node(DLP_EQ))), "DELETE WHERE"},
      {t.node(DLP_RW_DELETE, t.ident("T"), t.node(0)), "DELETE"},
      {t.node(DLP_RW_DELETE, t.ident("T")), "DELETE"},
      {with_left(DLP_RW_EXTRACT, DLP_RW_DML), "EXTRACT DML"},
      {with_left(DLP_RW_EXTRACT, DLP_RW_DDL), "EXTRACT DDL"},
      {with_left(DLP_RW_EXTRACT, DLP_RW_QUERIES), "EXTRACT QUERIES"},
      {with_left(DLP_RW_REMOVE, DLP_RW_INDEXES), "REMOVE INDEXES"},
      {t.node(DLP_RW_REMOVE, t.lit("f")), "REMOVE"},
      {with_left(DLP_RW_UPDATE, DLP_RW_ROLLUPS), "UPDATE ROLLUPS"},
      {with_left(DLP_RW_UPDATE, DLP_RW_POWERSEARCH), "UPDATE POWERSEARCH"},
      {t.node(DLP_RW_UPDATE, t.ident("T"), t.node(0, nullptr, t.node(0, t.node(DLP_EQ)))),
       "UPDATE WHERE"},
      {t.node(DLP_RW_UPDATE, t.ident("T"), t.node(0, nullptr, t.node(0))), "UPDATE"},
      {t.node(DLP_RW_LOAD), "LOAD OFX"},
      {t.node(DLP_RW_VERSION), "VERSION"},
      {t.ident("A"), "UNKNOWN"},
      {t.node(DLP_RW_WHERE), "UNKNOWN"},
  };
  for (const auto& c : cases) {
    const char* id = dl_get_sql_identifier(c.root);
    if (!c.expected) {
      EXPECT_EQ(id, nullptr) << c.root->op;
    } else {
      ASSERT_NE(id, nullptr) << c.root->op;
      EXPECT_STREQ(id, c.expected) << c.root->op;
    }
  }
}

TEST(SqlIdentifier, ParsedStatements) {
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT A FROM T", "SELECT"},
      {"SELECT A FROM T UNION SELECT B FROM U", "SELECT"},
      {"UPDATE T SET A = 1 WHERE B = 2", "UPDATE WHERE"},
      {"UPDATE T SET A = 1", "UPDATE"},
      {"DELETE FROM T WHERE B = 2", "DELETE WHERE"},
      {"DELETE FROM T", "DELETE"},
      {"INSERT INTO T (A) VALUES (1)", "INSERT"},
      {"CREATE INDEX GROUP (O) D (T.A, T.B) IN \"s\"", "CREATE INDEX GROUP"},
      {"CREATE INDEX GROUP D (T.A) IN \"s\"", "CREATE INDEX GROUP"},
      {"DROP TABLE T", "DROP TABLE"},
      {"VERSION", "VERSION"},
  };
  for (const auto& c : cases) {
    Parse p(c.sql);
    ASSERT_EQ(p.rc, 0) << c.sql << ": " << p.status.buffer;
    const char* id = dl_get_sql_identifier(p.root);
    ASSERT_NE(id, nullptr) << c.sql;
    EXPECT_STREQ(id, c.expected) << c.sql;
  }
}

TEST(ListItems, SourceOrderAndSingleItem) {
  Parse p("SELECT A, B, C FROM T");
  ASSERT_EQ(p.rc, 0);
  dl_node_t** items = nullptr;
  int count = -1;
  dl::Status st(0);
  ASSERT_EQ(dl_gather_listitems(p.root->left.np, &items, &count, &st), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(items[0]->left.s, "A");
  EXPECT_STREQ(items[1]->left.s, "B");
  EXPECT_STREQ(items[2]->left.s, "C");
  dl_mem_ifree(DL_MEM_DATA_HANDLE, items, __FILE__, __LINE__);

  Parse one("SELECT A FROM T");
  ASSERT_EQ(one.rc, 0);
  ASSERT_EQ(dl_gather_listitems(one.root->left.np, &items, &count, &st), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(items[0], one.root->left.np);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, items, __FILE__, __LINE__);

  ASSERT_EQ(dl_gather_listitems(nullptr, &items, &count, &st), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(dl_gather_listitems(nullptr, nullptr, &count, &st), DL_NULL_ARGUMENT);
}

namespace {

struct Names {
  int len[4];  // column, table, database, environment
  std::string col, tbl, db, env;
  int quoted;
};

Names names_of(const dl_node_t* n, int kind) {
  Names r{};
  dl_NodeLenNames(n, kind, &r.len[0], &r.len[1], &r.len[2], &r.len[3]);
  char col[64] = "", tbl[64] = "", db[64] = "", env[64] = "";
  r.quoted = -1;
  dl_NodeFillName(n, kind, col, tbl, db, env, &r.quoted);
  r.col = col;
  r.tbl = tbl;
  r.db = db;
  r.env = env;
  return r;
}

}  // namespace

TEST(QualifiedNames, PartsByKind) {
  Tree t;
  // d.T[s].c with d and T double-quoted, s and c plain.
  dl_node_t* dTsc = t.node('.', t.node('[', t.node('.', t.idstring("d"), t.idstring("T")),
                                       t.ident("s")),
                           t.ident("c"));
  dl_node_t* dT = t.node('.', t.idstring("d"), t.ident("T"));
  dl_node_t* eDtc = t.node('.', t.node('.', t.node('.', t.ident("e"), t.ident("db")),
                                       t.ident("tb")),
                           t.idstring("Co"));
  const struct {
    const char* name;
    const dl_node_t* node;
    int kind;
    Names expected;
  } cases[] = {
      {"d.T[s].c as column", dTsc, 7, {{1, 4, 1, 0}, "C", "T[S]", "d", "", 0}},
      {"d.T as table", dT, 5, {{0, 1, 1, 0}, "", "T", "d", "", 0}},
      {"d as database", t.idstring("d"), 2, {{0, 0, 1, 0}, "", "", "d", "", 1}},
      {"d as environment", t.idstring("d"), 1, {{0, 0, 0, 1}, "", "", "", "d", 1}},
      {"d in another kind", t.idstring("d"), 3, {{0, 0, 0, 1}, "", "", "", "d", 0}},
      {"e.db.tb.\"Co\" kind 8", eDtc, 8, {{2, 2, 2, 1}, "Co", "TB", "DB", "E", 1}},
      {"t[s] kind 29 keeps the bracket out of the walk", t.node('[', t.ident("t"), t.ident("s")),
       29, {{0, 0, 0, 0}, "", "", "", "", 0}},
      {"bare column as table", t.ident("c"), 5, {{0, 1, 0, 0}, "", "C", "", "", 0}},
  };
  for (const auto& c : cases) {
    Names r = names_of(c.node, c.kind);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.len[i], c.expected.len[i]) << c.name << " part " << i;
    EXPECT_EQ(r.col, c.expected.col) << c.name;
    EXPECT_EQ(r.tbl, c.expected.tbl) << c.name;
    EXPECT_EQ(r.db, c.expected.db) << c.name;
    EXPECT_EQ(r.env, c.expected.env) << c.name;
    EXPECT_EQ(r.quoted, c.expected.quoted) << c.name;
  }
}

TEST(QualifiedNames, ParsedColumnReference) {
  Parse p("SELECT \"d\".\"T\"[s].c FROM X");
  ASSERT_EQ(p.rc, 0) << p.status.buffer;
  Names r = names_of(p.root->left.np, 7);
  EXPECT_EQ(r.col, "C");
  EXPECT_EQ(r.tbl, "T[S]");
  EXPECT_EQ(r.db, "d");
  EXPECT_EQ(r.len[1], 4);
}

TEST(QualifiedNames, LoadNamesMakesStringsAndNeedsTheNamedPart) {
  Tree t;
  dl_node_t* dTsc = t.node('.', t.node('[', t.node('.', t.idstring("d"), t.idstring("T")),
                                       t.ident("s")),
                           t.ident("c"));
  char *col = nullptr, *tbl = nullptr, *db = nullptr, *env = reinterpret_cast<char*>(1);
  int quoted = -1;
  dl::Status st(0);
  int hid = dl_mem_inew_handle("BLOCKMGMT", nullptr, __FILE__, __LINE__);
  ASSERT_GT(hid, 0);
  ASSERT_EQ(dl_NodeLoadNames(dTsc, 7, hid, &col, &tbl, &db, &env, &quoted, &st), 0);
  EXPECT_STREQ(col, "C");
  EXPECT_STREQ(tbl, "T[S]");
  EXPECT_STREQ(db, "d");
  EXPECT_EQ(env, reinterpret_cast<char*>(1));  // an empty part is not written
  EXPECT_EQ(quoted, 0);
  dl_mem_idel_handle(hid, __FILE__, __LINE__);

  // A double-quoted empty name leaves the named part empty.
  const struct {
    int kind;
    int error;
  } missing[] = {{5, 4012}, {7, 4016}, {8, 4018}, {29, 4014}, {2, 4010}, {1, 4009}};
  for (const auto& m : missing) {
    EXPECT_EQ(dl_NodeLoadNames(t.idstring(""), m.kind, 0, &col, &tbl, &db, &env, &quoted, &st),
              m.error)
        << m.kind;
    EXPECT_STREQ(st.buffer, "dl_NodeLoadNames") << m.kind;
    EXPECT_EQ(std::strchr(st.location, '('), nullptr) << st.location;  // "file:line"
  }
  // Other kinds need no part at all.
  EXPECT_EQ(dl_NodeLoadNames(t.node('.'), 3, 0, &col, &tbl, &db, &env, &quoted, &st), 0);
}

TEST(FormatterHelpers, SubqueryTest) {
  Tree t;
  dl_node_t* select = t.node(DLP_RW_SELECT);
  const struct {
    const dl_node_t* node;
    int expected;
  } cases[] = {
      {select, 1},
      {t.node(DLP_RW_UNION), 1},
      {t.node(DLP_RW_EXCEPT), 1},
      {t.node(DLP_COLUMNS, t.node(DLP_RW_AS, select, t.ident("X"))), 1},
      {t.node(DLP_COLUMNS, select), 1},
      {t.node(DLP_RW_ALL, t.ident("A")), 1},
      {t.node(DLP_RW_ALL, select), 0},
      {t.ident("T"), 0},
      {t.node(DLP_COLUMNS, t.node(DLP_RW_AS, t.ident("T"), t.ident("X"))), 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dlp_subquery(c.node), c.expected);

  Parse p("SELECT A FROM (SELECT B FROM T) AS X (B)");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(dlp_subquery(p.root->right.np->left.np), 1);
}

TEST(FormatterHelpers, ItemListBelowRowLimits) {
  Parse p("SELECT TOP 5 DISTINCT A FROM T");
  ASSERT_EQ(p.rc, 0) << p.status.buffer;
  dl_node_t* list = dlp_get_itemlist_node(p.root->left.np);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->op, DLP_IDENTIFIER);
  EXPECT_STREQ(list->left.s, "A");

  Tree t;
  dl_node_t* items = t.ident("B");
  EXPECT_EQ(dlp_get_itemlist_node(t.node(DLP_RW_RANDOM, nullptr,
                                         t.node(DLP_RW_SKIP, nullptr,
                                                t.node(DLP_RW_ALL, items)))),
            items);
  EXPECT_EQ(dlp_get_itemlist_node(items), items);
  EXPECT_EQ(dlp_get_itemlist_node(nullptr), nullptr);
}

TEST(FormatterHelpers, StripSpaces) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a   b  ", "a b "}, {"a b", "a b"}, {"", ""}, {"    ", ""}, {"a\t  b", "a\t b"},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    dlp_strip_spaces(buf);
    EXPECT_STREQ(buf, c.out) << "[" << c.in << "]";
  }
}
