// Test fixture: writes compiled environment files (".env") through the
// kernel's keyed-tree calls, with an environment map describing where each
// catalogue value lies, and catalogue rows laid out by that map. Tests may
// change the layout before writing to make damaged files.
// Test-only; one writer per file, used by one thread.
#ifndef VORQUAL_TESTS_EA_VKBWRITER_H
#define VORQUAL_TESTS_EA_VKBWRITER_H

#include <map>
#include <string>
#include <vector>

namespace vkbtest {

// One catalogue column as the map places it.
struct Col {
  std::string table;
  int tblnum;
  std::string name;
  int enc;           // 5000 bytes, 5002 low-first, 5003 high-first, 5050 text
  int len;           // bytes of one value; over 128: on line records
  std::string tag;   // key tag of its records
  int datalen;       // data bytes of those records
  int off;           // where the value starts in the data
  int vis = 127;     // 1 stored, 2 visible; 2 alone: not stored
  int occurs = 1;
  int rowkey = 0;    // row-key bytes of its records (line records only)
};

// The layout the readers are tested against: every column they bind.
std::vector<Col> default_layout();

class Writer {
 public:
  // Creates the file (it must not exist). Writes nothing yet.
  explicit Writer(const std::string& path);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::vector<Col> layout = default_layout();

  // Raw records: owner, the 12-byte key tag padded, then data.
  int add(int owner, const std::string& tag, const std::string& data);
  void bootstrap(int version = 20726);
  void state(int value);
  // The environment map from `layout`, plus one index and one xref entry.
  void map();
  // A message or rule text, split into 128-character lines.
  void message(const std::string& id, const std::string& text, bool rule = false);

  // One catalogue row: the numbers of its row key, values by column name.
  class Row {
   public:
    Row(Writer& w, std::string table, std::vector<int> keynums);
    Row& set(const std::string& col, long long v);
    Row& set(const std::string& col, const std::string& text);
    // Leaves out line n (from 0) of a long value: a cut line chain.
    Row& drop_line(const std::string& col, int n);
    void put();

   private:
    const Col& col(const std::string& name) const;
    Writer& w_;
    std::string table_;
    std::string key_;
    std::map<std::string, std::string> recs_;                // tag -> data
    std::map<std::string, std::string> long_;                // column -> text
    std::map<std::string, int> drop_;
  };
  Row row(const std::string& table, std::vector<int> keynums) {
    return Row(*this, table, std::move(keynums));
  }

  // Closes the file; further calls are errors.
  void close();
  int tree() const { return tree_; }
  int failures() const { return failures_; }

  static std::string high4(long long v);
  static std::string low(long long v, int digits);

 private:
  int tree_ = 0;
  int failures_ = 0;
};

// A small environment: node EAST; databases 1 (FILE) and 2 (ODBC) with
// tables 4 and 9 of database 1 and table 2 of database 2; two user classes
// and two users. `tweak` runs before anything is written.
struct EnvSpec {
  int tables = 3;            // $TABLE_COUNT written
  int users = 2;             // $USER_COUNT written
  int data_cache = 64;
  bool blank_wildcards = true;
  char escape = 'D';
  std::string node_envstr;   // $ENVIRONMENT of the node
  int drop_envstr_line = -1; // a line of it left out: a cut chain
  bool remote_north = true;  // NORTH on a far host; false: a local node
  std::string optimization = "FAST";
  std::string sales_prefix;  // $INDEX_PREFIX of SALES
  std::string hr_physical;   // $PHYSICAL_NAME of HR (an ODBC database)
  std::string hr_version;    // $VERSION of HR
  std::string hr_user;       // $DEFAULT_DB_USER of HR
  int sales_access = 0;      // $ACCESS_FLAG of SALES
  int alice_classes = 1;     // class memberships of ALICE (0 or 1)
};
void write_small_env(Writer& w, const EnvSpec& spec = EnvSpec());

// ---- environments described table by table

struct ColDef {
  int num;
  std::string name;
  int datatype = 300;
  int length = 4;
  int usage = 0;
  std::string specflags;  // the 38 flag characters; blanks when shorter
  std::string physical;
  std::string ext_format;
  std::string prompt, heading, label;
  int field_num = 0;
  int row_offset = 0;
};
// Constraint types: 1 PRIMARY, 2 FOREIGN, 3 UNIQUE, 4 DISTINCT, 5 ORDERED,
// 6 PRIMARY ORDER. Numbers are unique in the environment.
struct ConstDef {
  int num;
  int type;
  std::vector<int> cols;  // column numbers (2147483647: the row id)
  int ref = 0;            // referenced constraint of a FOREIGN one
};
struct NodeDef {
  NodeDef(int n, int t = 0, std::string opts = "", std::string phys = "")
      : num(n), type(t), options(std::move(opts)), physical(std::move(phys)) {}
  int num;
  int type = 0;
  std::string options;
  std::string physical;
};
struct TableDef {
  int db = 1;
  int num = 1;
  std::string name;
  int type = 18;
  int role = 1;
  std::string options;
  std::string physical;
  int rowid_col = 0;
  int rowid_dt = 0;
  int rowid_len = 0;
  int cardinality = 0;
  std::vector<ColDef> cols;
  // Written in this order. Without a UNIQUE one, one without components
  // (number 1000 + table number) is written first unless no_unique.
  std::vector<ConstDef> consts;
  bool no_unique = false;
  std::vector<NodeDef> nodes;
  std::vector<int> views, sources;
  // Counts written in place of the true ones (-1: the true one).
  int cols_written = -1, primary_written = -1, foreign_written = -1;
};
struct DbDef {
  DbDef(int n, std::string nm, int t = 14) : num(n), name(std::move(nm)), type(t) {}
  int num;
  std::string name;
  int type = 14;  // FILE
  int subtype = 0;
  std::string physical = "/data";
  std::string prefix;
};
// One component of an index: its table, column (2147483647: the row id),
// length, offset within the column and kind (1 DATA).
struct IdxCompDef {
  int tbl;
  int col;
  int length = 4;
  int offset = 0;
  int type = 1;
};
// An index of a database; its number is unique in the database.
struct IdxDef {
  int db = 1;
  int num = 1;
  std::string name;
  int method = 3;
  int constraint_flag = 0;
  int owner_tbl = 0;  // written as $OWNER_TABLE_NUMBER; 0: the first component's table
  std::string prompt;
  std::string physical;
  std::map<std::string, int> flags;  // further one-byte flags, e.g. "$PROXIMITY_FLAG"
  std::vector<IdxCompDef> comps;
};
struct EnvDef {
  std::string name = "TABLES";
  std::vector<DbDef> dbs;
  std::vector<TableDef> tables;
  std::vector<IdxDef> idxs;
};
// The environment, its databases and tables with their columns, nodes,
// constraints, components and constraint cross-references, and its indexes
// with their components.
void write_env(Writer& w, const EnvDef& e);

}  // namespace vkbtest

#endif
