// The compiled-environment driver above the tables: trace settings, the row
// readers of the environment's catalogue tables, and the loads of an
// environment (file, environment row, nodes, user classes, users, database
// and table lists) and of one database.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlmem.h"
#include "dltrace.h"
#include "dlutconn.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eadebug.h"
#include "eadrv.h"
#include "eavkb.h"
#include "eavkbint.h"

ea_debug* Ea_vkb_debug = nullptr;
ea_vkb_treebuf Ea_vkb_env_buf[4];

namespace {

enum { SAVE_UCLS_USER = 0, SAVE_MEMBER_ACCESS = 1, SAVE_ENV_NODE = 2, SAVE_DB_NODE = 3,
       SAVE_NONE = -1 };
constexpr int kMaxSlots = 6;
constexpr int kMaxCount = 65535;  // catalogue lists count in 16 bits

// One bound column: the field it fills and its size (0: a text pointer).
struct Bind {
  const char* col;
  void* field;
  int size;
};

// How one catalogue table's rows are read.
struct RowSpec {
  const char* table;
  const char* numcol;     // number column of the row key, or null
  const char* appendcol;  // a second number appended after the first read, or null
  int slots;
  int saved;  // slot of Ea_vkb_env_buf keeping the row's first record
};

// Reads one row. rowkey holds a preset row key (the caller's number) or is
// empty; it comes back with the row's key.
int read_row(ea_vkb_env* priv, const RowSpec& spec, const Bind* b, int n, int mode,
             int first_handle, int further_handle, char* rowkey, int mem_handle,
             dl::Status* status) {
  status->clear();
  ea_memmap_tbl_info* t = nullptr;
  if (ea_map_read_tbl(spec.table, &t, priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  ea_memmap_col_info* numcol = nullptr;
  if (spec.numcol &&
      ea_map_read_col(t->table_num, spec.numcol, &numcol, priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  ea_memmap_col_info* appendcol = nullptr;
  if (spec.appendcol && ea_map_read_col(t->table_num, spec.appendcol, &appendcol, priv->csb,
                                        EA_CALLER_INTERNAL, status))
    return status->error;
  char envkeys[kMaxSlots * 12];
  ea_vkb_treebuf bufs[kMaxSlots];
  std::memset(envkeys, 0, sizeof envkeys);
  std::memset(bufs, 0, sizeof bufs);
  if (mode == EA_VKB_NEXT && spec.saved >= 0) bufs[0] = Ea_vkb_env_buf[spec.saved];
  bool preset = rowkey[0] != '\0';
  int cur_mode = mode, handle = first_handle;
  bool started = false;
  for (int i = 0; i < n; ++i) {
    ea_vkb_wksht_xref x{b[i].field, nullptr, b[i].size};
    const char* key = rowkey[0] ? rowkey : nullptr;
    int rc;
    if (b[i].size == 0) {
      rc = ea_vkb_get_map_varsize_col(priv->csb, further_handle, b[i].col, &x, mem_handle,
                                      t->table_num, key, status);
    } else {
      rc = ea_vkb_get_map_col(priv->csb, handle, b[i].col, &x, t->table_num, key, cur_mode,
                              spec.slots, envkeys, bufs, status);
    }
    if (rc == EA_MAP_NOT_VISIBLE) {
      status->clear();
      continue;
    }
    if (rc) return rc;
    if (started || b[i].size == 0) continue;
    started = true;
    cur_mode = EA_VKB_CACHED;
    handle = further_handle;
    if (spec.saved >= 0) Ea_vkb_env_buf[spec.saved] = bufs[0];
    if (numcol && !preset) {
      int32_t num = 0;
      if (ea_vkb_move_col_int(numcol, bufs[0].data, &num, 4, status)) return status->error;
      ea_vkb_encode_num(num, numcol->envmap_datatype, rowkey);
    }
    if (appendcol) {
      int32_t num = 0;
      if (ea_vkb_move_col_int(appendcol, bufs[0].data, &num, 4, status)) return status->error;
      ea_vkb_encode_num(num, appendcol->envmap_datatype, rowkey + 4);
    }
  }
  return 0;
}

// Encodes a caller's number as the row key of a table's number column.
int preset_key(ea_vkb_env* priv, const char* table, const char* numcol, int32_t num,
               char* rowkey, dl::Status* status) {
  ea_memmap_tbl_info* t = nullptr;
  ea_memmap_col_info* c = nullptr;
  if (ea_map_read_tbl(table, &t, priv->csb, EA_CALLER_INTERNAL, status)) return status->error;
  if (ea_map_read_col(t->table_num, numcol, &c, priv->csb, EA_CALLER_INTERNAL, status))
    return status->error;
  ea_vkb_encode_num(num, c->envmap_datatype, rowkey);
  return 0;
}

// Reads the row of a caller's number: the row key is preset from it.
template <size_t N>
int read_numbered_row(ea_vkb_env* priv, const RowSpec& spec, int32_t num, const Bind (&b)[N],
                      int mode, int first_handle, int further_handle, int mem_handle,
                      dl::Status* status) {
  char rowkey[9] = "";
  if (preset_key(priv, spec.table, spec.numcol, num, rowkey, status)) return status->error;
  return read_row(priv, spec, b, static_cast<int>(N), mode, first_handle, further_handle, rowkey,
                  mem_handle, status);
}

// Opens the file read-only on a handle of its own.
int open_tree(char* physical, int* tree, dl::Status* status) {
  int kst = 0;
  vk_btree_open(physical, "R", &kst, tree);
  if (!kst) return 0;
  EA_VKB_FAIL(status, kst, kst, "");
  ea_vkb_trim_name(physical, status->buffer, sizeof status->buffer);
  return status->error;
}

template <typename T>
T* wk_calloc(int handle, int count, const char* context, dl::Status* status) {
  size_t bytes = sizeof(T) * static_cast<size_t>(count > 0 ? count : 1);
  auto* p = static_cast<T*>(dl_mem_icalloc(handle, static_cast<size_t>(count > 0 ? count : 1),
                                           sizeof(T), 8, __FILE__, __LINE__));
  if (!p) DL_NOMEM(status, context, bytes);
  return p;
}

// A count from the file that a list can hold.
bool count_ok(int32_t n) { return n >= 0 && n <= kMaxCount; }

int bad_count(dl::Status* status, const char* what, int32_t n) {
  return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, n, what);
}

// Names the walk that failed, keeping the reader's error.
int walk_failed(dl::Status* status, const char* what) {
  dl_status_text(status->buffer, what);
  return status->error;
}

}  // namespace

// ---- the stand-in of the socket layer's host query

bool ea_vkb_is_localhost(const char* host) {
  if (!host || !host[0]) return true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return false;
  ifaddrs* ifs = nullptr;
  bool local = false;
  if (getifaddrs(&ifs) != 0) ifs = nullptr;
  for (addrinfo* a = res; a && !local; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
      if ((ntohl(sin->sin_addr.s_addr) >> 24) == 127) local = true;
    } else if (a->ai_family == AF_INET6) {
      auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
      if (IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr)) local = true;
    }
    for (ifaddrs* i = ifs; i && !local; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != a->ai_family) continue;
      if (a->ai_family == AF_INET)
        local = std::memcmp(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr,
                            &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr,
                            sizeof(in_addr)) == 0;
      else if (a->ai_family == AF_INET6)
        local = std::memcmp(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr,
                            &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr,
                            sizeof(in6_addr)) == 0;
    }
  }
  if (ifs) freeifaddrs(ifs);
  freeaddrinfo(res);
  return local;
}

// ---- driver settings

int ea_vkb_init_globals(ea_debug* debug, dl::Status* status) {
  status->clear();
  if (!Ea_vkb_debug) {
    Ea_vkb_debug = static_cast<ea_debug*>(dl_mem_icalloc(
        DL_MEM_OVHD_HANDLE, EA_DBG_CATEGORIES, sizeof(ea_debug), 8, __FILE__, __LINE__));
    if (!Ea_vkb_debug) return DL_NOMEM(status, "Ea_vkb_debug", sizeof(ea_debug) * EA_DBG_CATEGORIES);
  }
  if (debug) std::memcpy(Ea_vkb_debug, debug, sizeof(ea_debug) * EA_DBG_CATEGORIES);
  return 0;
}

int ea_vkb_debug_config(ea_debug* debug, dl::Status* status) {
  if (!Ea_vkb_debug) return ea_vkb_init_globals(debug, status);
  if (debug) std::memcpy(Ea_vkb_debug, debug, sizeof(ea_debug) * EA_DBG_CATEGORIES);
  status->clear();
  return 0;
}

int ea_vkb_decomp(ea_env_wk*, dl::Status* status, const char*) {
  status->clear();
  return EA_DRV_NOT_SERVED(status, EA_ENV_ENV, "ea_vkb", "decomp");
}

// ---- row readers

int ea_vkb_get_env(ea_vkb_env* priv, ea_env_wk* w, dl::Status* status) {
  int32_t data_cache = 0;
  const Bind b[] = {
      {"$NUMBER", &w->num, 4},
      {"$NAME", w->name, sizeof w->name},
      {"$VERSION", w->version, sizeof w->version},
      {"$TITLE", w->title, sizeof w->title},
      {"$WILDCARD_ANY_CHAR", &w->any_char, 1},
      {"$WILDCARD_SINGLE_CHAR", &w->single_char, 1},
      {"$WILDCARD_SINGLE_DIGIT", &w->single_digit, 1},
      {"$VORQUAL_SENTINEL", &w->qvl_sentinel, 1},
      {"$OPTIMIZATION", w->optimization, sizeof w->optimization},
      {"$INTERPRETATION", &w->interpretation, 4},
      {"$ESCAPE_CHAR", &w->escape_char, 1},
      {"$SQL_SYNTAX", &w->sql_syntax, 4},
      {"$CENTURY_THRESHOLD", &w->century_threshold, 4},
      {"$DATA_CACHE", &data_cache, 4},
      {"$MAXTHREADS", &w->maxthreads, 4},
      {"$DESCRIPTION", &w->description, 0},
      {"$USERDATA1", &w->userdata1, 0},
      {"$USERDATA2", &w->userdata2, 0},
      {"$USERDATA3", &w->userdata3, 0},
      {"$USERCLASS_COUNT", &w->num_uclasses, 4},
      {"$USER_COUNT", &w->num_users, 4},
      {"$NODE_COUNT", &w->num_nodes, 4},
      {"$DATABASE_COUNT", &w->num_dbs, 4},
      {"$TABLE_COUNT", &w->num_tbls, 4},
      {"$COLUMN_COUNT", &w->num_cols, 4},
      {"$VIEW_TABLE_COUNT", &w->num_view_tbls, 4},
      {"$ROLLUP_TABLE_COUNT", &w->num_rollup_tbls, 4},
  };
  static const RowSpec spec = {"$ENVIRONMENT", nullptr, nullptr, 2, SAVE_NONE};
  char rowkey[9] = "";
  if (read_row(priv, spec, b, sizeof b / sizeof b[0], EA_VKB_FIRST, priv->obj_id, priv->obj_id2,
               rowkey, w->mem_handle, status))
    return status->error;
  if (w->num == 0) w->num = 1;
  if (w->any_char == ' ') w->any_char = '*';
  if (w->single_char == ' ') w->single_char = '?';
  if (w->single_digit == ' ') w->single_digit = '#';
  if (w->qvl_sentinel == ' ') w->qvl_sentinel = '%';
  if (w->escape_char == ' ' || w->escape_char == 'D') w->escape_char = 0;
  if (w->interpretation == 0) w->interpretation = 1;
  if (w->sql_syntax == 0) w->sql_syntax = 1;
  // In 64 bits: a cache of 2048 MiB or more is still a threshold.
  w->hdc_threshold = data_cache > 0 ? static_cast<uint64_t>(data_cache) * 1048576u : 33554432u;
  return 0;
}

int ea_vkb_get_env_node(ea_vkb_env* priv, int mode, ea_env_node_wk* w, ea_env_wk* ew,
                        dl::Status* status) {
  char host[65] = "";
  int32_t port = 0;
  char envstr[1809] = "";
  char opts[257] = "";
  const Bind b[] = {
      {"$NUMBER", &w->num, 4},       {"$NAME", w->name, sizeof w->name},
      {"$TYPE", &w->type, 4},        {"$HOST", host, sizeof host},
      {"$PORT", &port, 4},           {"$ENVIRONMENT", envstr, sizeof envstr},
      {"$OPTIONS", opts, sizeof opts},
  };
  static const RowSpec spec = {"$ENVIRONMENT_NODES", "$NUMBER", nullptr, 3, SAVE_ENV_NODE};
  char rowkey[9] = "";
  int rc = read_row(priv, spec, b, sizeof b / sizeof b[0], mode, priv->obj_id, priv->obj_id2,
                    rowkey, ew ? ew->mem_handle : 0, status);
  if (!rc && !host[0] && port == 0)
    dl_strncpy(w->original_connection_string, envstr, sizeof w->original_connection_string);
  if (!rc && envstr[0]) rc = dl_parse_connection_string(envstr, &w->connection, 0, status);
  std::memset(envstr, 0, sizeof envstr);  // it may carry a password
  if (rc) return status->error ? status->error : rc;
  if (!w->connection.host[0]) dl_strncpy(w->connection.host, host, sizeof w->connection.host);
  if (w->connection.port == 0) w->connection.port = port;
  if (opts[0]) {
    size_t have = std::strlen(w->connection.options);
    size_t need = have + (have ? 1 : 0) + std::strlen(opts);
    if (need > 256) {
      dl_status_fail(status, DL_PART_TOO_LONG, __FILE__, "ea_vkb_get_env_node", __LINE__);
      dl_status_text(status->buffer, "options");
      return status->error;
    }
    if (have) std::strcat(w->connection.options, " ");
    std::strcat(w->connection.options, opts);
  }
  w->local = !w->connection.host[0] || ea_vkb_is_localhost(w->connection.host) ? 1 : 0;
  if (w->local && ew && !ew->node[0]) {
    char up[257];
    dl_strncpy(up, w->connection.options, sizeof up);
    for (char* p = up; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    for (char* p = std::strstr(up, "$NOLOCAL"); p; p = std::strstr(p + 1, "$NOLOCAL")) {
      bool start = p == up || p[-1] == ' ' || p[-1] == ',';
      char after = p[8];
      if (start && (after == '\0' || after == ' ' || after == ',' || after == '=')) {
        w->local = 0;
        break;
      }
    }
  }
  if (w->num == 0) w->implicit = 1;
  return 0;
}

int ea_vkb_get_ucls(ea_vkb_env* priv, int mode, ea_uclass_wk* w, dl::Status* status) {
  ea_accessrights& a = w->accessrights;
  const Bind b[] = {
      {"$NUMBER", &w->num, 4},
      {"$NAME", w->name, sizeof w->name},
      {"$READ_FLAG", &a.read, 1},
      {"$INSERT_FLAG", &a.inserts, 1},
      {"$DELETE_FLAG", &a.deletes, 1},
      {"$UPDATE_FLAG", &a.updates, 1},
      {"$LOCK_DATABASE_FLAG", &a.lock_db, 1},
      {"$LOCK_TABLE_FLAG", &a.lock_tbl, 1},
      {"$LOCK_ROW_FLAG", &a.lock_row, 1},
      {"$SERIAL", &a.serial, 4},
      {"$CONNECT_NODE_FLAG", &a.connect_node, 1},
      {"$CONNECT_ENV_FLAG", &a.connect_env, 1},
      {"$INFO_FLAG", &a.info, 1},
      {"$USER_COUNT", &w->num_users, 4},
  };
  static const RowSpec spec = {"$USERCLASSES", nullptr, nullptr, 1, SAVE_UCLS_USER};
  char rowkey[9] = "";
  return read_row(priv, spec, b, sizeof b / sizeof b[0], mode, priv->obj_id, priv->obj_id,
                  rowkey, 0, status);
}

int ea_vkb_get_user(ea_vkb_env* priv, int mode, ea_user_wk* w, dl::Status* status) {
  const Bind b[] = {
      {"$NUMBER", &w->num, 4},
      {"$NAME", w->name, sizeof w->name},
      {"$PASSWORD", w->password, sizeof w->password},
      {"$DESCRIPTION", w->description, sizeof w->description},
      {"$USERCLASS_COUNT", &w->num_uclasses, 4},
  };
  static const RowSpec spec = {"$USERS", "$NUMBER", nullptr, 2, SAVE_UCLS_USER};
  char rowkey[9] = "";
  return read_row(priv, spec, b, sizeof b / sizeof b[0], mode, priv->obj_id, priv->obj_id2,
                  rowkey, 0, status);
}

int ea_vkb_get_user_ucls(ea_vkb_env* priv, int usernum, int mode, ea_user_uclass_wk* w,
                         dl::Status* status) {
  status->clear();
  const Bind b[] = {
      {"$USER_NUMBER", &w->user_num, 4},
      {"$USERCLASS_NUMBER", &w->uclass_num, 4},
  };
  static const RowSpec spec = {"$USER_USERCLASSES", "$USER_NUMBER", nullptr, 1,
                               SAVE_MEMBER_ACCESS};
  return read_numbered_row(priv, spec, usernum, b, mode, priv->obj_id2, priv->obj_id2, 0, status);
}

int ea_vkb_get_db(ea_vkb_env* priv, int dbnum, ea_db_wk* w, dl::Status* status) {
  status->clear();
  const Bind b[] = {
      {"$NUMBER", &w->num, 4},
      {"$NAME", w->name, sizeof w->name},
      {"$TYPE", &w->type, 4},
      {"$SUBTYPE", &w->subtype, 4},
      {"$PHYSICAL_NAME", w->physical, sizeof w->physical},
      {"$INDEX_PREFIX", w->ia_prefix, sizeof w->ia_prefix},
      {"$VERSION", w->version, sizeof w->version},
      {"$DEFAULT_DB_USER", w->user, sizeof w->user},
      {"$DEFAULT_DB_PASSWORD", w->password, sizeof w->password},
      {"$OPTIONS", w->options, sizeof w->options},
      {"$SYSTEM_DB", &w->system_db, 4},
      {"$ACCESS_FLAG", &w->access_flag, 4},
      {"$LOCKING_FLAG", &w->locking_flag, 4},
      {"$AUTOPSEUDOCOLUMNS", &w->autopseudocolumns, 4},
      {"$INDEXMAINTENANCE_FLAG", &w->indexmaintenance, 1},
      {"$DESCRIPTION", &w->description, 0},
      {"$USERDATA1", &w->userdata1, 0},
      {"$USERDATA2", &w->userdata2, 0},
      {"$USERDATA3", &w->userdata3, 0},
      {"$CHECKSUM", &w->checksum, 4},
      {"$NODE_COUNT", &w->num_nodes, 4},
      {"$ACCESS_COUNT", &w->num_accesses, 4},
      {"$TABLE_COUNT", &w->num_tbls, 4},
      {"$VIEW_TABLE_COUNT", &w->num_view_tbls, 4},
      {"$ROLLUP_TABLE_COUNT", &w->num_rollup_tbls, 4},
  };
  static const RowSpec spec = {"$DATABASES", "$NUMBER", nullptr, 4, SAVE_NONE};
  return read_numbered_row(priv, spec, dbnum, b, EA_VKB_FIRST, priv->obj_id, priv->obj_id2,
                           w->mem_handle, status);
}

int ea_vkb_get_db_node(ea_vkb_env* priv, int dbnum, int mode, ea_db_node_wk* w, int mem_handle,
                       dl::Status* status) {
  status->clear();
  const Bind b[] = {
      {"$NODE_NUMBER", &w->node_num, 4},
      {"$NODE_NAME", w->node_name, sizeof w->node_name},
      {"$TYPE", &w->type, 4},
      {"$SUBTYPE", &w->subtype, 4},
      {"$PHYSICAL_NAME", w->physical, sizeof w->physical},
      {"$INDEX_PREFIX", w->ia_prefix, sizeof w->ia_prefix},
      {"$VERSION", w->version, sizeof w->version},
      {"$DEFAULT_DB_USER", w->user, sizeof w->user},
      {"$DEFAULT_DB_PASSWORD", w->password, sizeof w->password},
      {"$OPTIONS", w->options, sizeof w->options},
      {"$INDEXMAINTENANCE_FLAG", &w->indexmaintenance, 4},
  };
  static const RowSpec spec = {"$DATABASE_NODES", "$DATABASE_NUMBER", "$NODE_NUMBER", 6,
                               SAVE_DB_NODE};
  return read_numbered_row(priv, spec, dbnum, b, mode, priv->obj_id, priv->obj_id2, mem_handle,
                           status);
}

int ea_vkb_get_db_acc(ea_vkb_env* priv, int dbnum, int mode, ea_db_access_wk* w,
                      dl::Status* status) {
  status->clear();
  const Bind b[] = {
      {"$USERCLASS_NUMBER", &w->uclass_num, 4},
      {"$DB_USER", w->user, sizeof w->user},
      {"$DB_PASSWORD", w->password, sizeof w->password},
  };
  static const RowSpec spec = {"$DATABASE_ACCESS", "$DATABASE_NUMBER", nullptr, 1,
                               SAVE_MEMBER_ACCESS};
  return read_numbered_row(priv, spec, dbnum, b, mode, priv->obj_id, priv->obj_id, 0, status);
}

// ---- database list and cross-referenced tables

namespace {

struct Cols {
  ea_memmap_tbl_info* t = nullptr;
  ea_memmap_col_info* c[4] = {};
};

int lookup_cols(ea_vkb_env* priv, const char* table, const char* const* names, int n, Cols* out,
                dl::Status* status) {
  return ea_vkb_lookup_cols(priv, table, names, n, &out->t, out->c, status);
}

// Columns read from one record must lie in the record of the first.
bool same_record(const ea_memmap_col_info* a, const ea_memmap_col_info* b) {
  return std::strcmp(a->env_key, b->env_key) == 0 && a->env_buffer_length == b->env_buffer_length;
}

}  // namespace

int ea_vkb_get_db_list(ea_vkb_env* priv, ea_env_wk* w, dl::Status* status) {
  status->clear();
  static const char* const kNames[] = {"$NAME", "$NUMBER", "$TYPE", "$SUBTYPE"};
  Cols dbs;
  if (lookup_cols(priv, "$DATABASES", kNames, 4, &dbs, status)) return status->error;
  ea_memmap_col_info* name = dbs.c[0];
  for (int i = 1; i < 4; ++i)
    if (!same_record(name, dbs.c[i]))
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_db_list");
  if (name->envmap_datatype != EA_ENC_TEXT || name->envmap_length > EA_VKB_LINE_LEN)
    return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_db_list");
  char key[12];
  ea_vkb_pad(key, 12, name->env_key);
  ea_vkb_treebuf rec;
  for (int i = 0; i < priv->num_dbs; ++i) {
    int kst = ea_vkb_read_rec(priv->obj_id, i ? EA_VKB_NEXT : EA_VKB_FIRST, key, 12,
                          name->env_buffer_length, &rec);
    if (kst) return EA_VKB_FAIL(status, VKSBT_NOT_FOUND, kst, "ea_vkb_get_db_list");
    if (std::memcmp(rec.key, key, 12) != 0)
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_db_list");
    char text[EA_NAME_SIZE];
    size_t n = static_cast<size_t>(name->occurs) * static_cast<size_t>(name->envmap_length);
    if (n > EA_NAME_SIZE - 1) n = EA_NAME_SIZE - 1;
    std::memcpy(text, rec.data + name->env_buffer_offset, n);
    text[n] = '\0';
    if (dl_trim(text, sizeof text) < 0)
      return EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, 0, "ea_vkb_get_db_list");
    ea_vkb_db_xlist& x = priv->db_xlist[i];
    x.db_name = dl_mem_istrdup(priv->mem_handle, text, __FILE__, __LINE__);
    if (!x.db_name) return DL_NOMEM(status, "db_xlist[i].db_name", n + 1);
    dl_strncpy(w->db_list[i].db_name, text, sizeof w->db_list[i].db_name);
    if (ea_vkb_move_col_int(dbs.c[1], rec.data, &x.db_num, 4, status) ||
        ea_vkb_move_col_int(dbs.c[2], rec.data, &x.db_type, 4, status) ||
        ea_vkb_move_col_int(dbs.c[3], rec.data, &x.db_subtype, 4, status))
      return status->error;
  }
  if (!priv->node_num) return 0;
  static const char* const kNodeNames[] = {"$NODE_NUMBER", "$TYPE", "$SUBTYPE",
                                           "$DATABASE_NUMBER"};
  Cols nodes;
  if (lookup_cols(priv, "$DATABASE_NODES", kNodeNames, 4, &nodes, status)) return status->error;
  if (!same_record(nodes.c[0], nodes.c[1]) || !same_record(nodes.c[0], nodes.c[2]))
    return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_db_list");
  for (int i = 0; i < priv->num_dbs; ++i) {
    ea_vkb_db_xlist& x = priv->db_xlist[i];
    if (x.db_type != 21) continue;  // GRID_CONTROLLER
    char nkey[12 + 8];
    ea_vkb_pad(nkey, 12, nodes.c[0]->env_key);
    char num[5];
    ea_vkb_encode_num(x.db_num, nodes.c[3]->envmap_datatype, num);
    std::memcpy(nkey + 12, num, 4);
    ea_vkb_encode_num(priv->node_num, nodes.c[0]->envmap_datatype, num);
    std::memcpy(nkey + 16, num, 4);
    int kst = ea_vkb_read_rec(priv->obj_id2, EA_VKB_FIRST, nkey, 20, nodes.c[0]->env_buffer_length,
                          &rec);
    if (kst) return EA_VKB_FAIL(status, VKSBT_NOT_FOUND, kst, "ea_vkb_get_db_list");
    if (std::memcmp(rec.key, nkey, 12) != 0)
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "ea_vkb_get_db_list");
    if (ea_vkb_move_col_int(nodes.c[1], rec.data, &x.db_type, 4, status) ||
        ea_vkb_move_col_int(nodes.c[2], rec.data, &x.db_subtype, 4, status))
      return status->error;
  }
  return 0;
}

int ea_vkb_get_xref_tbl(ea_vkb_env* priv, int dbnum, int tblnum, int cntkey, int colkey, int* cnt,
                        int** buf, dl::Status* status) {
  status->clear();
  *cnt = 0;
  *buf = nullptr;
  const char* cntname = cntkey == 35 ? "$VIEW_TABLE_COUNT" : cntkey == 37 ? "$SOURCE_TABLE_COUNT"
                                                                           : nullptr;
  const char* listname = colkey == 36 ? "$VIEW_TABLES" : colkey == 38 ? "$SOURCE_TABLES"
                                                                       : nullptr;
  if (!cntname || !listname)
    return EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, cntkey, "ea_vkb_get_xref_tbl");
  static const char* const kNames[] = {"$DATABASE_NUMBER", "$NUMBER"};
  Cols tbls;
  if (lookup_cols(priv, "$TABLES", kNames, 2, &tbls, status)) return status->error;
  char rowkey[9];
  ea_vkb_encode_num(dbnum, tbls.c[0]->envmap_datatype, rowkey);
  ea_vkb_encode_num(tblnum, tbls.c[1]->envmap_datatype, rowkey + 4);
  int32_t count = 0;
  ea_vkb_wksht_xref x{&count, nullptr, 4};
  char envkeys[12] = {0};
  ea_vkb_treebuf rec;
  if (ea_vkb_get_map_col(priv->csb, priv->obj_id2, cntname, &x, tbls.t->table_num, rowkey,
                         EA_VKB_FIRST, 1, envkeys, &rec, status))
    return status->error;
  if (count <= 0) return 0;
  if (count > kMaxCount) return bad_count(status, "ea_vkb_get_xref_tbl", count);
  char* text = nullptr;
  ea_vkb_wksht_xref lx{&text, nullptr, 0};
  if (ea_vkb_get_map_varsize_col(priv->csb, priv->obj_id2, listname, &lx, DL_MEM_DATA_HANDLE,
                                 tbls.t->table_num, rowkey, status))
    return status->error;
  // Each number takes 4 bytes: a list shorter than its count is damaged.
  if (!text || std::strlen(text) < static_cast<size_t>(count) * 4) {
    if (text) dl_mem_ifree(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
    return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, count, "ea_vkb_get_xref_tbl");
  }
  int* list = static_cast<int*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, static_cast<size_t>(count),
                                               sizeof(int), 8, __FILE__, __LINE__));
  if (!list) {
    dl_mem_ifree(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
    return DL_NOMEM(status, "ea_vkb_get_xref_tbl", sizeof(int) * static_cast<size_t>(count));
  }
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    int n = ea_vkb_b224_low(text + 4 * i, 4);
    bool keep = !priv->node_num;
    for (int k = 0; !keep && k < priv->num_tbls && priv->tbl_xlist; ++k)
      keep = priv->tbl_xlist[k].tbl_num == n;
    if (keep) list[kept++] = n;
  }
  dl_mem_ifree(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
  if (!kept) {
    dl_mem_ifree(DL_MEM_DATA_HANDLE, list, __FILE__, __LINE__);
    return 0;
  }
  *cnt = kept;
  *buf = list;
  return 0;
}

// ---- loading and releasing an environment

namespace {

void wipe_passwords(ea_env_wk* w) {
  for (int i = 0; w->users && i < w->num_users; ++i)
    std::memset(w->users[i].password, 0, sizeof w->users[i].password);
  for (int i = 0; w->nodes && i < w->num_nodes; ++i)
    std::memset(w->nodes[i].connection.password, 0, sizeof w->nodes[i].connection.password);
}

int close_handle(int* tree, dl::Status* status) {
  if (*tree <= 0) return 0;
  int kst = 0;
  vk_btree_close(*tree, &kst);
  *tree = 0;
  if (kst && !status->error) EA_VKB_FAIL(status, EA_VKB_CLOSE_FAILED, kst, "ea_vkb_env_cache");
  return status->error;
}

// Releases a private record: its file attachment, its handles, its memory.
int release_priv(ea_vkb_env* priv, dl::Status* status) {
  status->clear();
  if (priv->obj_id > 0) {
    dl::Status st(0);
    if (ea_obj_disconnect(priv->obj_id, const_cast<char*>(""), &st)) status->copy(&st);
    priv->obj_id = 0;
  }
  close_handle(&priv->obj_id2, status);
  close_handle(&priv->obj_id3, status);
  int h = priv->mem_handle;
  if (h > 0) dl_mem_idel_handle(h, __FILE__, __LINE__);
  return status->error;
}

int open_priv(ea_env_wk* w, ea_vkb_env* priv, dl::Status* status) {
  // EXCLUSIVE never shares an open file: the connect refuses it.
  if (w->access != 3 &&
      ea_attach_connection(w->physical, w->access == 1 ? 1 : 0, &priv->obj_id, &priv->csb, status))
    return status->error;
  if (!priv->obj_id) {
    const char* opts = w->access == 1 ? "R" : w->access == 3 ? "E" : "";
    char copy[4];
    dl_strncpy(copy, opts, sizeof copy);
    if (ea_obj_connect(w->physical, copy, status, nullptr, &priv->obj_id)) return status->error;
    if (ea_get_csb(priv->obj_id, &priv->csb, status)) return status->error;
  }
  return open_tree(w->physical, &priv->obj_id2, status);
}

int load_nodes(ea_env_wk* w, ea_vkb_env* priv, dl::Status* status) {
  priv->node_num = 0;
  if (!count_ok(w->num_nodes)) return bad_count(status, "w->nodes", w->num_nodes);
  if (w->node[0]) {
    for (char* p = w->node; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    auto* node = wk_calloc<ea_env_node_wk>(w->mem_handle, 1, "w->nodes", status);
    if (!node) return status->error;
    for (int i = 0; i < w->num_nodes; ++i) {
      std::memset(node, 0, sizeof *node);
      if (ea_vkb_get_env_node(priv, i ? EA_VKB_NEXT : EA_VKB_FIRST, node, w, status))
        return walk_failed(status, "ea_vkb_get_env_node");
      if (std::strcmp(node->name, w->node) != 0) continue;
      w->nodes = node;
      w->num_nodes = 1;
      priv->node_num = node->num;
      return 0;
    }
    status->clear();
    return EA_VKB_FAIL(status, EA_VKB_NODE_NOT_FOUND, 0, w->node);
  }
  if (!w->num_nodes) return 0;
  w->nodes = wk_calloc<ea_env_node_wk>(w->mem_handle, w->num_nodes, "w->nodes", status);
  if (!w->nodes) return status->error;
  for (int i = 0; i < w->num_nodes; ++i)
    if (ea_vkb_get_env_node(priv, i ? EA_VKB_NEXT : EA_VKB_FIRST, &w->nodes[i], w, status))
      return walk_failed(status, "w->nodes[i]");
  return 0;
}

int load_users(ea_env_wk* w, ea_vkb_env* priv, dl::Status* status) {
  if (!count_ok(w->num_uclasses)) return bad_count(status, "w->uclasses", w->num_uclasses);
  if (!count_ok(w->num_users)) return bad_count(status, "w->users", w->num_users);
  if (w->num_uclasses) {
    w->uclasses = wk_calloc<ea_uclass_wk>(w->mem_handle, w->num_uclasses, "w->uclasses", status);
    if (!w->uclasses) return status->error;
    for (int i = 0; i < w->num_uclasses; ++i)
      if (ea_vkb_get_ucls(priv, i ? EA_VKB_NEXT : EA_VKB_FIRST, &w->uclasses[i], status))
        return walk_failed(status, "w->uclasses[i]");
  }
  if (!w->num_users) return 0;
  w->users = wk_calloc<ea_user_wk>(w->mem_handle, w->num_users, "w->users", status);
  if (!w->users) return status->error;
  for (int i = 0; i < w->num_users; ++i) {
    ea_user_wk& u = w->users[i];
    if (ea_vkb_get_user(priv, i ? EA_VKB_NEXT : EA_VKB_FIRST, &u, status))
      return walk_failed(status, "w->users[i]");
    if (!count_ok(u.num_uclasses)) return bad_count(status, "w->users[i].uclasses", u.num_uclasses);
    if (!u.num_uclasses) continue;
    u.uclasses = wk_calloc<ea_user_uclass_wk>(w->mem_handle, u.num_uclasses,
                                              "w->users[i].uclasses", status);
    if (!u.uclasses) return status->error;
    for (int j = 0; j < u.num_uclasses; ++j)
      if (ea_vkb_get_user_ucls(priv, u.num, j ? EA_VKB_NEXT : EA_VKB_FIRST, &u.uclasses[j],
                               status))
        return walk_failed(status, "w->users[i].uclasses[j]");
  }
  return 0;
}

int load_lists(ea_env_wk* w, ea_vkb_env* priv, dl::Status* status) {
  if (!count_ok(w->num_dbs)) return bad_count(status, "w->db_list", w->num_dbs);
  if (!count_ok(w->num_tbls)) return bad_count(status, "w->tbl_list", w->num_tbls);
  w->num_db_list = priv->num_dbs = w->num_dbs;
  w->num_tbl_list = priv->num_tbls = w->num_tbls;
  if (load_users(w, priv, status)) return status->error;
  if (!w->num_dbs) return EA_VKB_FAIL(status, DL_PARSE_NO_DATABASE, 0, "ea_vkb_env_cache");
  w->db_list = wk_calloc<ea_db_list_wk>(w->mem_handle, w->num_dbs, "w->db_list", status);
  if (!w->db_list) return status->error;
  priv->db_xlist =
      wk_calloc<ea_vkb_db_xlist>(priv->mem_handle, w->num_dbs, "w->drv->db_xlist", status);
  if (!priv->db_xlist) return status->error;
  if (ea_vkb_get_db_list(priv, w, status)) return status->error;
  if (!w->num_tbls) return EA_VKB_FAIL(status, DL_PARSE_NO_TABLE, 0, "ea_vkb_env_cache");
  if (priv->obj_id3 <= 0 && open_tree(w->physical, &priv->obj_id3, status)) return status->error;
  w->tbl_list = wk_calloc<ea_tbl_list_wk>(w->mem_handle, w->num_tbls, "w->tbl_list", status);
  if (!w->tbl_list) return status->error;
  priv->tbl_xlist =
      wk_calloc<ea_vkb_tbl_xlist>(priv->mem_handle, w->num_tbls, "w->drv->tbl_xlist", status);
  if (!priv->tbl_xlist) return status->error;
  if (ea_vkb_get_tbl_list(priv, w, status)) return status->error;
  return close_handle(&priv->obj_id3, status);
}

int env_load(ea_env_wk* w, dl::Status* status) {
  auto* priv = static_cast<ea_vkb_env*>(w->drv);
  bool fresh = priv == nullptr;
  if (fresh) {
    int h = dl_mem_inew_handle("BLOCKMGMT, BLOCKSIZE=1024", "EA", __FILE__, __LINE__);
    if (h <= 0) return EA_VKB_FAIL(status, DL_NO_MEMORY, dl_mem_error(), "env mem_handle");
    priv = static_cast<ea_vkb_env*>(
        dl_mem_icalloc(h, 1, sizeof(ea_vkb_env), 8, __FILE__, __LINE__));
    if (!priv) {
      dl_mem_idel_handle(h, __FILE__, __LINE__);
      return DL_NOMEM(status, "w->drv", sizeof(ea_vkb_env));
    }
    priv->mem_handle = h;
    w->drv = priv;
  } else if (priv->obj_id <= 0 || !priv->csb) {
    return EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, 0, "ea_vkb_env_cache");
  }
  int rc = 0;
  if (fresh) rc = open_priv(w, priv, status);
  if (!rc) rc = ea_vkb_get_env(priv, w, status);
  if (!rc) rc = load_nodes(w, priv, status);
  if (!rc) rc = load_lists(w, priv, status);
  if (!rc) {
    status->clear();
    return 0;
  }
  wipe_passwords(w);
  if (fresh) {
    dl::Status scratch(0);
    release_priv(priv, &scratch);
    w->drv = nullptr;
  }
  return rc;
}

}  // namespace

namespace {

int env_release(ea_env_wk* w, dl::Status* status) {
  if (!w || !w->env) return DL_NULL_ARG(status, "w->env");
  auto* priv = static_cast<ea_vkb_env*>(w->env->drv);
  if (!priv) return 0;
  release_priv(priv, status);
  w->env->drv = nullptr;
  w->drv = nullptr;
  return status->error;
}

}  // namespace

int ea_vkb_env_cache(ea_env_wk* w, dl::Status* status, int state) {
  static const char kRoutine[] = "ea_vkb_env_cache";
  status->clear();
  EaLevel level;
  const ea_debug* dbg = Ea_vkb_debug ? &Ea_vkb_debug[EA_DBG_CACHE] : nullptr;
  bool parms = dbg && dbg->parms && (level.outer == 0 || dbg->nested);
  const char* file = w && w->physical ? w->physical : "";
  if (parms)
    dl_trace_msg("%*.*s> %s: modifying %s to state: %s", Ea_level, Ea_level, Ea_dashes, kRoutine,
                 file, dl_state_token(state));
  int rc = 0;
  if (state == EA_STATE_CONNECTED)
    rc = w ? env_load(w, status) : DL_NULL_ARG(status, "w");
  else if (state == EA_STATE_DISCONNECTED)
    rc = env_release(w, status);
  if (parms || (dbg && dbg->exceptions && rc))
    dl_trace_msg("<%*.*s%c%s: [%d %d %d %s] %s", Ea_level, Ea_level, Ea_dashes, rc ? '*' : ' ',
                 kRoutine, status->error, status->warn, status->info, status->buffer,
                 w ? w->name : "");
  return rc;
}

// ---- loading a database

namespace {

ea_vkb_db_xlist* find_db(ea_vkb_env* priv, const char* name, int* pos) {
  for (int i = 0; priv->db_xlist && i < priv->num_dbs; ++i) {
    if (std::strcmp(priv->db_xlist[i].db_name, name) != 0) continue;
    *pos = i;
    return &priv->db_xlist[i];
  }
  return nullptr;
}

// The node row of the environment's node (or the implicit one) replaces the
// database's own settings.
int db_node_of(ea_vkb_env* priv, ea_db_wk* w, const ea_vkb_db_xlist* x, dl::Status* status) {
  if (!count_ok(w->num_nodes)) return bad_count(status, "db_node", w->num_nodes);
  auto* node = wk_calloc<ea_db_node_wk>(w->mem_handle, 1, "w->nodes", status);
  if (!node) return status->error;
  for (int i = 0; i < w->num_nodes; ++i) {
    std::memset(node, 0, sizeof *node);
    if (ea_vkb_get_db_node(priv, w->num, i ? EA_VKB_NEXT : EA_VKB_FIRST, node, w->mem_handle,
                           status)) {
      status->clear();
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, EA_VKB_BAD_RECORD, "db_node");
    }
    if (node->node_num != 0 && node->node_num != priv->node_num) continue;
    if (node->indexmaintenance == 0) node->indexmaintenance = 1;
    w->nodes = node;
    w->num_nodes = 1;
    w->type = node->type;
    w->subtype = node->subtype;
    dl_strncpy(w->ia_prefix, node->ia_prefix, sizeof w->ia_prefix);
    w->indexmaintenance = static_cast<uint8_t>(node->indexmaintenance);
    dl_strncpy(w->options, node->options, sizeof w->options);
    dl_strncpy(w->physical, node->physical, sizeof w->physical);
    dl_strncpy(w->version, node->version, sizeof w->version);
    dl_strncpy(w->user, node->user, sizeof w->user);
    dl_strncpy(w->password, node->password, sizeof w->password);
    w->num_tbls = x->num_tbls;
    w->num_view_tbls = x->num_view_tbls;
    w->num_rollup_tbls = x->num_rollup_tbls;
    return 0;
  }
  std::memset(node->password, 0, sizeof node->password);
  return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, 0, "db node not found");
}

}  // namespace

namespace {

// A failed database load leaves no password behind in what it read.
int db_failed(ea_db_wk* w, dl::Status* status) {
  std::memset(w->password, 0, sizeof w->password);
  for (int i = 0; w->nodes && i < w->num_nodes; ++i)
    std::memset(w->nodes[i].password, 0, sizeof w->nodes[i].password);
  for (int i = 0; w->accesses && i < w->num_accesses; ++i)
    std::memset(w->accesses[i].password, 0, sizeof w->accesses[i].password);
  return status->error;
}

int db_load(ea_env* instance, ea_db_wk* w, dl::Status* status);

}  // namespace

int ea_vkb_db_cache(ea_env* instance, ea_db_wk* w, dl::Status* status, int state) {
  status->clear();
  if (state != EA_STATE_CONNECTED) return 0;
  if (!instance || !w) return DL_NULL_ARG(status, "w");
  return db_load(instance, w, status) ? db_failed(w, status) : 0;
}

namespace {

int db_load(ea_env* instance, ea_db_wk* w, dl::Status* status) {
  auto* priv = static_cast<ea_vkb_env*>(instance->drv);
  int pos = 0;
  ea_vkb_db_xlist* x = priv ? find_db(priv, w->name, &pos) : nullptr;
  if (!x) return EA_VKB_FAIL(status, EA_VKB_INCONSISTENT, 0, "ea_vkb_db_cache");
  if (ea_vkb_get_db(priv, x->db_num, w, status)) return status->error;
  w->metadata_type = 1;
  if (w->indexmaintenance == 0) w->indexmaintenance = 1;
  w->ordinal = pos;
  w->num_partition_tbls = x->num_partition_tbls;
  if (priv->node_num) {
    if (db_node_of(priv, w, x, status)) return status->error;
  } else if (w->num_nodes) {
    if (!count_ok(w->num_nodes)) return bad_count(status, "w->nodes[i]", w->num_nodes);
    w->nodes = wk_calloc<ea_db_node_wk>(w->mem_handle, w->num_nodes, "w->nodes", status);
    if (!w->nodes) return status->error;
    for (int i = 0; i < w->num_nodes; ++i) {
      if (ea_vkb_get_db_node(priv, w->num, i ? EA_VKB_NEXT : EA_VKB_FIRST, &w->nodes[i],
                             w->mem_handle, status)) {
        status->clear();
        return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, EA_VKB_BAD_RECORD, "w->nodes[i]");
      }
      if (w->nodes[i].indexmaintenance == 0) w->nodes[i].indexmaintenance = 1;
    }
  }
  if (!w->num_accesses) return 0;
  if (!count_ok(w->num_accesses)) return bad_count(status, "w->accesses[i]", w->num_accesses);
  w->accesses = wk_calloc<ea_db_access_wk>(w->mem_handle, w->num_accesses, "w->accesses", status);
  if (!w->accesses) return status->error;
  for (int i = 0; i < w->num_accesses; ++i) {
    if (ea_vkb_get_db_acc(priv, w->num, i ? EA_VKB_NEXT : EA_VKB_FIRST, &w->accesses[i],
                          status)) {
      status->clear();
      return EA_VKB_FAIL(status, EA_VKB_BAD_RECORD, EA_VKB_BAD_RECORD, "w->accesses[i]");
    }
  }
  return 0;
}

}  // namespace
