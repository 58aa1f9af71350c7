// Parse tree queries: data types of type nodes, statement identifiers, list
// items, the parts of qualified names and the formatter's small helpers. All
// of them read trees only and keep their state on the stack.

#include <climits>
#include <cstring>

#include "dldata.h"
#include "dldatadt.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dlprssql.h"
#include "dlpssym.h"

namespace {

// ---- Data types ----

// A data routine's failure: its negative number with the text involved.
int datatype_fail(dl_status_t* st, int error, const char* text, int line) {
  dl_status_fail(st, error, __FILE__, "dl_node_datatype", line);
  st->warn = 0;
  st->info = 0;
  dl_status_text(st->buffer, text);
  return error;
}

// The text of a leaf: its value for string leaves, its token text otherwise.
const char* leaf_text(const dl_node_t* n) {
  if (!n) return "";
  switch (n->op) {
    case DLP_IDENTIFIER:
    case DLP_IDSTRING:
    case DLP_LITSTRING:
    case DLP_BITSTRING:
    case DLP_DATESTRING:
    case DLP_IVLSTRING:
    case DLP_PARAMETER:
    case DLP_COMMAND:
    case DLP_WITH_OPTIONS:
      if (n->left.s) return n->left.s;
      break;
    default:
      break;
  }
  return n->str ? n->str : "";
}

// A length or precision operand: an integer leaf's value or a length text
// (K, KB, M and MB units allowed). 0 or the data routine's error.
int operand_number(const dl_node_t* n, int* value, dl_status_t* st, int line) {
  if (n->op == DLP_INTEGER && n->left.i) {
    long v = *n->left.i;
    if (v < 0 || v > INT_MAX) return datatype_fail(st, DL_CONV_TOO_LARGE, leaf_text(n), line);
    *value = static_cast<int>(v);
    return 0;
  }
  const char* text = leaf_text(n);
  int rc = dl_data_length_value(text, value);
  if (rc < 0) return datatype_fail(st, rc, text, line);
  return 0;
}

// A type in the system's own words: DLP_KT_DATATYPE(code; length or null).
int kt_datatype(const dl_node_t* node, int* type, int* length, dl_status_t* st) {
  const dl_node_t* code = node->left.np;
  if (!code || code->op != DLP_INTEGER || !code->left.i)
    return datatype_fail(st, DL_CONV_UNKNOWN_TYPE, leaf_text(code), __LINE__);
  *type = static_cast<int>(*code->left.i);
  const dl_node_t* len = node->right.np;
  if (!len) {
    if (dl_datatype_needs_syntax_length(*type))
      return datatype_fail(st, DL_CONV_BAD_LENGTH, dl_data_token(*type), __LINE__);
    *length = dl_datatype_default_length(*type);
    if (*length < 0) return datatype_fail(st, *length, dl_data_token(*type), __LINE__);
  } else if (int rc = operand_number(len, length, st, __LINE__)) {
    return rc;
  }
  int general = *type;
  int rc = dl_data_apply_data_scope(*type, *length, 1, &general);
  if (rc < 0) return datatype_fail(st, rc, dl_data_token(*type), __LINE__);
  *type = general;
  rc = dl_data_validate_length(*type, *length);
  if (rc < 0) return datatype_fail(st, rc, dl_data_token(*type), __LINE__);
  return 0;
}

// A type word of the SQL standard: CODE(precision or null; scale or null).
// Precision and scale are read from their own operands, so the scale of
// DECIMAL(10,2) is 2 whatever form the precision has.
int ansi_datatype(const dl_node_t* node, int* type, int* length, int* ansi_type,
                  int* ansi_precision, int* ansi_scale, dl_status_t* st) {
  if (node->op < DLP_RW_BIT || node->op > DLP_RW_VARCHAR)
    return datatype_fail(st, DL_CONV_NOT_SUPPORTED, dl_print_sql_word(node->op), __LINE__);
  int precision = 0, scale = 0;
  if (node->left.np) {
    if (int rc = operand_number(node->left.np, &precision, st, __LINE__)) return rc;
  }
  if (node->right.np) {
    if (int rc = operand_number(node->right.np, &scale, st, __LINE__)) return rc;
  }
  if (ansi_type) *ansi_type = node->op;
  if (ansi_precision) *ansi_precision = precision;
  if (ansi_scale) *ansi_scale = scale;
  int rc = dl_data_ansi_equivalent(node->op, precision, type, length);
  if (rc < 0) return datatype_fail(st, rc, dl_print_sql_word(node->op), __LINE__);
  rc = dl_data_validate_length(*type, *length);
  if (rc < 0) return datatype_fail(st, rc, dl_print_sql_word(node->op), __LINE__);
  return 0;
}

// ---- Qualified names ----

// Where the walk over a name starts or continues.
enum NameLevel { kColumn, kTable, kTableNoSub, kDatabase, kEnvironment };

NameLevel first_level(int pType) {
  switch (pType) {
    case DLP_NAME_COLUMN:
    case DLP_NAME_COLUMN_8:
      return kColumn;
    case DLP_NAME_TABLE:
      return kTable;
    case DLP_NAME_TABLE_NOSUB:
      return kTableNoSub;
    case DLP_NAME_DATABASE:
      return kDatabase;
    default:
      return kEnvironment;
  }
}

bool is_full_stop(const dl_node_t* n) { return n && n->op == '.'; }

// The parts of a name, as nodes, found by one walk from the right.
struct NameParts {
  const dl_node_t* col = nullptr;
  const dl_node_t* tbl = nullptr;
  const dl_node_t* sub = nullptr;  // the table's subscript
  const dl_node_t* db = nullptr;
  const dl_node_t* env = nullptr;
};

NameParts split_name(const dl_node_t* node, int pType) {
  NameParts p;
  NameLevel level = first_level(pType);
  const dl_node_t* n = node;
  // Takes the rightmost part of what is left of the name into part; true
  // when that part was all that was left.
  auto take = [&n](const dl_node_t*& part) {
    if (!is_full_stop(n)) {
      part = n;
      return true;
    }
    part = n->right.np;
    n = n->left.np;
    return false;
  };
  if (level == kColumn) {
    if (take(p.col)) return p;
    level = kTable;
  }
  if (level == kTable || level == kTableNoSub) {
    if (level == kTable && n && n->op == '[') {
      p.sub = n->right.np;
      n = n->left.np;
    }
    if (take(p.tbl)) return p;
    level = kDatabase;
  }
  if (level == kDatabase && take(p.db)) return p;
  p.env = n;
  return p;
}

int part_length(const dl_node_t* n) {
  return n ? static_cast<int>(std::strlen(leaf_text(n))) : 0;
}

// Copies a part's value; a plain identifier is upper-cased.
void copy_part(char* buffer, const dl_node_t* n) {
  if (!buffer) return;
  std::strcpy(buffer, leaf_text(n));
  if (n && n->op == DLP_IDENTIFIER) dl_locale_strupr(buffer);
}

// The part that the kind names (0 environment, 1 database, 2 table, 3
// column), or -1 for a kind that names none.
int named_level(int pType) {
  switch (pType) {
    case DLP_NAME_COLUMN:
    case DLP_NAME_COLUMN_8:
      return 3;
    case DLP_NAME_TABLE:
    case DLP_NAME_TABLE_NOSUB:
      return 2;
    case DLP_NAME_DATABASE:
      return 1;
    case DLP_NAME_ENVIRONMENT:
      return 0;
    default:
      return -1;
  }
}

int missing_part_error(int pType) {
  switch (pType) {
    case DLP_NAME_COLUMN: return DL_STATS_COL_NOT_FOUND;
    case DLP_NAME_COLUMN_8: return DL_STATS_IDX_NOT_FOUND;
    case DLP_NAME_TABLE: return DL_STATS_TBL_NOT_FOUND;
    case DLP_NAME_TABLE_NOSUB: return EA_VKB_NODE_NOT_FOUND;
    case DLP_NAME_DATABASE: return DL_NAME_DB_NOT_VALID;
    case DLP_NAME_ENVIRONMENT: return DL_NAME_ENV_NOT_VALID;
    default: return 0;
  }
}

// Failures of dl_NodeLoadNames carry the location as "file:line".
int load_names_fail(dl_status_t* st, int error, int line) {
  dl_status_fail(st, error, __FILE__, "dl_NodeLoadNames", line);
  dl_status_stamp(st, __FILE__, nullptr, line);
  dl_status_text(st->buffer, "dl_NodeLoadNames");
  return error;
}

// ---- Statement identifiers ----

int left_code(const dl_node_t* root) { return root->left.np ? root->left.np->op : 0; }

// ATTACH and DETACH: the kind of object is the root's left child.
const char* attach_identifier(const dl_node_t* root, const char* const names[4]) {
  switch (left_code(root)) {
    case DLP_RW_DATABASE: return names[0];
    case DLP_RW_OST: return names[1];
    case DLP_RW_SEGMENT: return names[2];
    case DLP_RW_TABLE: return names[3];
    default: return nullptr;
  }
}

// CREATE and DROP: names[] holds INDEX GROUP, INDEX, DATABASE, ENVIRONMENT,
// SEGMENT and TABLE.
const char* create_identifier(const dl_node_t* root, const char* const names[6]) {
  switch (left_code(root)) {
    case DLP_RW_INDEX: {
      const dl_node_t* index = root->left.np;
      bool group = index->left.np && index->left.np->op == DLP_RW_GROUP;
      return group ? names[0] : names[1];
    }
    case DLP_RW_DATABASE: return names[2];
    case DLP_RW_ENVIRONMENT: return names[3];
    case DLP_RW_SEGMENT: return names[4];
    case DLP_RW_TABLE: return names[5];
    default: return nullptr;
  }
}

const char* update_identifier(const dl_node_t* root) {
  switch (left_code(root)) {
    case DLP_RW_DELIMITED: return "UPDATE DELIMITED";
    case DLP_RW_INDEXES: return "UPDATE INDEXES";
    case DLP_RW_POWERSEARCH: return "UPDATE POWERSEARCH";
    case DLP_RW_ROLLUP: return "UPDATE ROLLUP";
    case DLP_RW_ROLLUPS: return "UPDATE ROLLUPS";
    case DLP_RW_STATISTICS: return "UPDATE STATISTICS";
    case DLP_RW_TEXT: return "UPDATE TEXT";
    default: break;
  }
  const dl_node_t* r = root->right.np;
  bool where = r && r->right.np && r->right.np->left.np;
  return where ? "UPDATE WHERE" : "UPDATE";
}

const char* fixed_identifier(int op) {
  static const struct {
    int op;
    const char* id;
  } kFixed[] = {
      {DLP_RW_ALL, "SELECT"},
      {DLP_RW_EXCEPT, "SELECT"},
      {DLP_RW_INTERSECT, "SELECT"},
      {DLP_RW_SELECT, "SELECT"},
      {DLP_RW_UNION, "SELECT"},
      {DLP_RW_ACQUIRE, "ACQUIRE CONNECTION"},
      {DLP_RW_APPLY, "APPLY UPDATES"},
      {DLP_RW_ASSIGNVALUES, "ASSIGNVALUES"},
      {DLP_RW_CLOSE, "CLOSE CURSOR"},
      {DLP_RW_COMMAND, "COMMAND"},
      {DLP_RW_CONNECT, "CONNECT"},
      {DLP_RW_DELETEINDEX, "DELETEINDEX"},
      {DLP_RW_DISCARD, "DISCARD UPDATES"},
      {DLP_RW_DISCONNECT, "DISCONNECT"},
      {DLP_RW_EXPORT, "EXPORT"},
      {DLP_RW_HELPER, "HELPER"},
      {DLP_RW_INSERT, "INSERT"},
      {DLP_RW_INSERTINDEX, "INSERTINDEX"},
      {DLP_RW_INSTALL, "INSTALL INDEXES"},
      {DLP_RW_JOIN, "JOIN"},
      {DLP_RW_LOAD, "LOAD OFX"},
      {DLP_RW_OPEN, "OPEN CURSOR"},
      {DLP_RW_PARTITION, "PARTITION"},
      {DLP_RW_QUALIFY, "QUALIFY"},
      {DLP_RW_RELEASE, "RELEASE CONNECTION"},
      {DLP_RW_SET, "SET"},
      {DLP_RW_VERSION, "VERSION"},
  };
  for (const auto& f : kFixed)
    if (f.op == op) return f.id;
  return "UNKNOWN";
}

}  // namespace

int dl_node_datatype(const dl_node_t* node, unsigned* datatype, unsigned* length,
                     int* ansi_datatype_out, int* ansi_precision, int* ansi_scale,
                     dl_status_t* status) {
  status->clear();
  if (!node) return DL_NULL_ARG(status, "node");
  if (!datatype) return DL_NULL_ARG(status, "datatype");
  if (!length) return DL_NULL_ARG(status, "length");
  int type = 0, len = 0;
  if (node->op == DLP_KT_DATATYPE || node->op == DLP_IDENTIFIER) {
    // Types in the system's own words have no SQL form to report.
    if (ansi_datatype_out) *ansi_datatype_out = 0;
    if (ansi_precision) *ansi_precision = 0;
    if (ansi_scale) *ansi_scale = 0;
  }
  if (node->op == DLP_KT_DATATYPE) {
    if (kt_datatype(node, &type, &len, status)) return status->error;
  } else if (node->op == DLP_IDENTIFIER) {
    const char* text = leaf_text(node);
    int rc = dl_data_syntax_values(text, nullptr, &type, &len, -1);
    if (rc < 0) return datatype_fail(status, rc, text, __LINE__);
  } else if (ansi_datatype(node, &type, &len, ansi_datatype_out, ansi_precision, ansi_scale,
                           status)) {
    return status->error;
  }
  *datatype = static_cast<unsigned>(type);
  *length = static_cast<unsigned>(len);
  return 0;
}

const char* dl_get_sql_identifier(const dl_node_t* root) {
  if (!root) return "UNKNOWN";
  static const char* const kAttach[4] = {"ATTACH DATABASE", "ATTACH OST", "ATTACH SEGMENT",
                                         "ATTACH TABLE"};
  static const char* const kDetach[4] = {"DETACH DATABASE", "DETACH OST", "DETACH SEGMENT",
                                         "DETACH TABLE"};
  static const char* const kCreate[6] = {"CREATE INDEX GROUP", "CREATE INDEX",
                                         "CREATE DATABASE",    "CREATE ENVIRONMENT",
                                         "CREATE SEGMENT",     "CREATE TABLE"};
  static const char* const kDrop[6] = {"DROP INDEX GROUP", "DROP INDEX",   "DROP DATABASE",
                                       "DROP ENVIRONMENT", "DROP SEGMENT", "DROP TABLE"};
  switch (root->op) {
    case DLP_RW_ATTACH:
      return attach_identifier(root, kAttach);
    case DLP_RW_DETACH:
      return attach_identifier(root, kDetach);
    case DLP_RW_CREATE:
      return create_identifier(root, kCreate);
    case DLP_RW_DROP:
      return create_identifier(root, kDrop);
    case DLP_RW_DELETE: {
      const dl_node_t* r = root->right.np;
      return r && r->left.np ? "DELETE WHERE" : "DELETE";
    }
    case DLP_RW_EXTRACT:
      if (left_code(root) == DLP_RW_DML) return "EXTRACT DML";
      if (left_code(root) == DLP_RW_DDL) return "EXTRACT DDL";
      return "EXTRACT QUERIES";
    case DLP_RW_REMOVE:
      return left_code(root) == DLP_RW_INDEXES ? "REMOVE INDEXES" : "REMOVE";
    case DLP_RW_UPDATE:
      return update_identifier(root);
    default:
      return fixed_identifier(root->op);
  }
}

int dl_gather_listitems(dl_node_t* node, dl_node_t*** array, int* count, dl_status_t* status) {
  status->clear();
  if (!array) return DL_NULL_ARG(status, "array");
  if (!count) return DL_NULL_ARG(status, "count");
  *array = nullptr;
  *count = 0;
  if (!node) return 0;
  size_t n = 1;
  for (const dl_node_t* p = node; p->op == ',' && p->left.np; p = p->left.np) ++n;
  size_t bytes = n * sizeof(dl_node_t*);
  auto* items = static_cast<dl_node_t**>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, n, sizeof(dl_node_t*), 0, __FILE__, __LINE__));
  if (!items) {
    DL_NOMEM(status, "array", bytes);
    status->info = static_cast<int>(bytes);
    dl_status_text(status->buffer, "array");
    return status->error;
  }
  dl_node_t* p = node;
  for (size_t i = n - 1; i > 0; --i) {
    items[i] = p->right.np;
    p = p->left.np;
  }
  items[0] = p;
  *array = items;
  *count = static_cast<int>(n);
  return 0;
}

void dl_NodeLenNames(const dl_node_t* node, int pType, int* col, int* tbl, int* db, int* env) {
  NameParts p = split_name(node, pType);
  if (col) *col = part_length(p.col);
  if (tbl) *tbl = part_length(p.tbl) + (p.sub ? part_length(p.sub) + 2 : 0);
  if (db) *db = part_length(p.db);
  if (env) *env = part_length(p.env);
}

void dl_NodeFillName(const dl_node_t* node, int pType, char* col, char* tbl, char* db,
                     char* env, int* quoted) {
  NameParts p = split_name(node, pType);
  if (quoted) {
    const dl_node_t* by_level[4] = {p.env, p.db, p.tbl, p.col};
    int level = named_level(pType);
    const dl_node_t* named = level < 0 ? nullptr : by_level[level];
    *quoted = named && named->op == DLP_IDSTRING ? 1 : 0;
  }
  copy_part(col, p.col);
  copy_part(tbl, p.tbl);
  copy_part(db, p.db);
  copy_part(env, p.env);
  if (tbl && p.sub) {
    size_t at = std::strlen(tbl);
    tbl[at] = '[';
    copy_part(tbl + at + 1, p.sub);
    std::strcat(tbl, "]");
  }
}

int dl_NodeLoadNames(const dl_node_t* node, int pType, int handle, char** col, char** tbl,
                     char** db, char** env, int* quoted, dl_status_t* status) {
  status->clear();
  int lengths[4] = {0, 0, 0, 0};  // environment, database, table, column
  dl_NodeLenNames(node, pType, &lengths[3], &lengths[2], &lengths[1], &lengths[0]);
  int level = named_level(pType);
  if (level >= 0 && lengths[level] == 0)
    return load_names_fail(status, missing_part_error(pType), __LINE__);
  const int hid = handle ? handle : DL_MEM_DATA_HANDLE;
  char** outs[4] = {env, db, tbl, col};
  char* made[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < 4; ++i) {
    if (!lengths[i] || !outs[i]) continue;
    made[i] = static_cast<char*>(
        dl_mem_imalloc(hid, static_cast<size_t>(lengths[i]) + 1, 1, __FILE__, __LINE__));
    if (!made[i]) {
      for (int j = 0; j < i; ++j)
        if (made[j]) dl_mem_ifree(hid, made[j], __FILE__, __LINE__);
      DL_NOMEM(status, "dl_NodeLoadNames", static_cast<size_t>(lengths[i]) + 1);
      dl_status_stamp(status, __FILE__, nullptr, __LINE__);
      dl_status_text(status->buffer, "dl_NodeLoadNames");
      return status->error;
    }
  }
  dl_NodeFillName(node, pType, made[3], made[2], made[1], made[0], quoted);
  for (int i = 0; i < 4; ++i)
    if (made[i]) *outs[i] = made[i];
  return 0;
}

int dlp_subquery(const dl_node_t* node) {
  if (!node) return 0;
  if (node->op == DLP_COLUMNS) node = node->left.np;
  if (node && node->op == DLP_RW_AS) node = node->left.np;
  if (!node) return 0;
  switch (node->op) {
    case DLP_RW_SELECT:
    case DLP_RW_UNION:
    case DLP_RW_INTERSECT:
    case DLP_RW_EXCEPT:
      return 1;
    case DLP_RW_ALL:
      return dlp_subquery(node->left.np) ? 0 : 1;
    default:
      return 0;
  }
}

dl_node_t* dlp_get_itemlist_node(dl_node_t* node) {
  if (!node) return nullptr;
  if (node->op == DLP_RW_TOP || node->op == DLP_RW_EVERY || node->op == DLP_RW_RANDOM)
    node = node->right.np;
  if (node && node->op == DLP_RW_SKIP) node = node->right.np;
  if (node && (node->op == DLP_RW_DISTINCT || node->op == DLP_RW_ALL)) node = node->left.np;
  return node;
}

void dlp_strip_spaces(char* text) {
  if (!text) return;
  char* out = text;
  bool blank = true;  // drops leading blanks
  for (const char* in = text; *in; ++in) {
    if (*in == ' ') {
      if (blank) continue;
      blank = true;
    } else {
      blank = false;
    }
    *out++ = *in;
  }
  *out = '\0';
}
