// Building the table level of a cached table from its working record: the
// database, physical file or file set, options, update segments, lock,
// nodes with their statistics records, columns, constraints and filters.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "dldata.h"
#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eaconnect.h"
#include "eadebug.h"
#include "eanames.h"
#include "eatbl.h"
#include "eautil.h"

namespace {

const char kGlobalConfig[] = "$VORQUAL_GLOBAL_CONFIGURATION";
const char kFileOptions[] = "REALPATH TRANSLATE FLATFILE";

// Table types and roles the table level looks at.
enum {
  TT_OST = 14, TT_DELIMITED = 15, TT_HDC = 17, TT_FIXED = 18, TT_JSON = 20, TT_XLSX = 21,
  TT_SORT = 199, TT_ROLLUP = 200,
};
enum { ROLE_PARTITIONED = 2, ROLE_PARTITION = 3, ROLE_VIRTUAL = 5 };
enum { NODE_PARTITIONED = 1, NODE_UPDATE = 4 };

// The largest key the index side takes.
const int kMaxKeyLength = 64;

#define FAIL_TEXT(st, err, info, text) \
  ea_fail_text((st), (err), (info), (text), __FILE__, "ea_load_tbl_data", __LINE__)

#define NOMEM(st, context, bytes) \
  ea_fail_nomem((st), (context), (bytes), __FILE__, "ea_load_tbl_data", __LINE__)

// Copies a text that may be null; null stays null.
bool copy_present(char** field, int handle, const char* text, const char* context,
                  dl::Status* st) {
  *field = nullptr;
  return !text || ea_copy_text(field, handle, text, context, st);
}

// Options the table level consumes; every other word stays in the remainder.
struct LevelOptions {
  bool multifile_given = false;
  char multifile[EA_PATH_SIZE] = "";
  bool check_filelist = false;
  char remainder[DL_OPT_REMAINING_SIZE(EA_PATH_SIZE)] = "";
};

int parse_options(const ea_tbl_wk* w, LevelOptions* o, dl::Status* st) {
  if (!w->options[0]) return 0;
  dl_options_t rows[2] = {{0, "MULTIFILE", 0, 0, 1, nullptr, 0},
                          {0, "CHECK_FILELIST", 0, 0, 0, nullptr, 0}};
  char copy[EA_PATH_SIZE];
  dl_strncpy(copy, w->options, sizeof copy);
  dl::Status local(0);
  if (dl_partial_options_n(copy, rows, 2, &local, o->remainder, sizeof o->remainder, 0) < 0) {
    dl_status_fail(st, local.error, __FILE__, "ea_load_tbl_data", __LINE__);
    st->info = local.info;
    std::memcpy(st->buffer, local.buffer, sizeof st->buffer);
    std::memcpy(st->msgs[0], local.msgs[0], sizeof st->msgs[0]);
    std::memcpy(st->msgs[1], local.msgs[1], sizeof st->msgs[1]);
    st->data[0] = local.data[0];
    st->data[1] = local.data[1];
    return st->error;
  }
  if (rows[0].state) {
    o->multifile_given = true;
    dl_strncpy(o->multifile, rows[0].data ? rows[0].data : "", sizeof o->multifile);
  }
  o->check_filelist = rows[1].state != 0;
  return 0;
}

bool is_file_type(int type) {
  return type == TT_OST || type == TT_DELIMITED || type == TT_HDC || type == TT_FIXED ||
         type == TT_JSON || type == TT_XLSX;
}

bool internal_names(const ea_db* db) {
  return db->system_db || std::strcmp(db->name, kGlobalConfig) == 0;
}

int partitioned_nodes(const ea_tbl_wk* w) {
  int n = 0;
  for (int i = 0; w->nodes && i < w->num_nodes; ++i)
    if (w->nodes[i].partitioned) ++n;
  return n;
}

// Whether the environment takes updates on its own node whose first node
// has the given type, with a table of exactly one partitioned node.
bool updatable_partition(const ea_env* env, const ea_tbl_wk* w, int node_type, int node_type2) {
  if (!env->updates || !env->node[0] || !env->num_nodes || !env->nodes) return false;
  int t = env->nodes[0].type;
  return (t == node_type || t == node_type2) && partitioned_nodes(w) == 1;
}

int database(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, dl::Status* st) {
  // The name in double quotes, embedded quotes doubled.
  char spec[2 * EA_NAME_SIZE + 3];
  size_t n = 0;
  spec[n++] = '"';
  for (const char* p = w->db_name; *p; ++p) {
    if (*p == '"') spec[n++] = '"';
    spec[n++] = *p;
  }
  spec[n++] = '"';
  spec[n] = '\0';
  return ea_iget_db_cache(env, spec, &tbl->db, 2, 0, st);
}

// Resolves a deletes segment: placeholder, then DEFAULTPATH against the
// environment's current directory, into at most 256 characters.
int resolve_segment(const ea_env* env, const char* source, const char* placeholder,
                    const char* dir, char** field, int handle, const char* context,
                    dl::Status* st) {
  char buf[EA_PATH_SIZE];
  if (ea_wk_placeholder(source, buf, placeholder, dir ? dir : "", st)) return st->error;
  if (dl_file_name(buf, sizeof buf, "DEFAULTPATH", 0, st, env->cwd ? env->cwd : ""))
    return st->error;
  return ea_copy_text(field, handle, buf, context, st) ? 0 : st->error;
}

// Work buffer on the data handle for the resolved names, grown on demand.
struct NameBuffer {
  char* p = nullptr;
  size_t size = 0;
  ~NameBuffer() {
    if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
  }
  bool reserve(size_t need, dl::Status* st) {
    if (need <= size) return true;
    auto* q = static_cast<char*>(
        p ? dl_mem_irealloc(DL_MEM_DATA_HANDLE, p, need, 0, __FILE__, __LINE__)
          : dl_mem_imalloc(DL_MEM_DATA_HANDLE, need, 0, __FILE__, __LINE__));
    if (!q) {
      NOMEM(st, "filename", need);
      return false;
    }
    if (!p) q[0] = '\0';
    p = q;
    size = need;
    return true;
  }
};

struct FileSet {
  char** names = nullptr;
  ~FileSet() { dl_scandir_free(names); }
};

// The room one resolved name may take at most: its text, a separator and
// the longest path the file layer writes.
size_t room_for(const char* name) { return std::strlen(name) + 1 + 4096 + 1; }

int resolve_one(char* at, size_t room, const char* options, bool defaultpath, const char* cwd,
                dl::Status* st) {
  int size = room > 0x7fffffff ? 0x7fffffff : static_cast<int>(room);
  return defaultpath ? dl_file_name(at, size, options, 0, st, cwd)
                     : dl_file_name(at, size, options, 0, st);
}

// Steps of the physical name of a table of a file database.
int resolve_physical(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, LevelOptions* o,
                     dl::Status* st) {
  bool multifile;
  if (o->multifile_given) {
    if (strcasecmp(o->multifile, "ON") == 0) {
      multifile = true;
    } else if (strcasecmp(o->multifile, "OFF") == 0) {
      multifile = false;
    } else {
      dl_status_fail(st, DL_OPT_BAD_SYNTAX, __FILE__, "ea_load_tbl_data", __LINE__);
      dl_status_text(st->msgs[0], "MULTIFILE");
      dl_status_text(st->msgs[1], o->multifile);
      return st->error;
    }
    dl_options_t row = {0, "MULTIFILE", 0, 0, 1, o->multifile, 1};
    if (dl_append_option(o->remainder, sizeof o->remainder, &row) < 0)
      return FAIL_TEXT(st, DL_BUFFER_TOO_SMALL, static_cast<int>(sizeof o->remainder),
                       "tbl->options");
  } else {
    multifile = tbl->type == TT_DELIMITED || tbl->type == TT_FIXED || tbl->type == TT_JSON ||
                tbl->type == TT_XLSX;
  }
  char source_buf[EA_PATH_SIZE];
  const char* source = tbl->original_physical;
  if (updatable_partition(env, w, NODE_UPDATE, NODE_UPDATE)) {
    if (ea_wk_placeholder(tbl->original_physical, source_buf, "$UPDATES_DATA_DIR",
                          tbl->db->updates_data_dir ? tbl->db->updates_data_dir : "", st))
      return st->error;
    source = source_buf;
  }
  bool defaultpath = tbl->metadata_type == 1 && env->cwd && env->cwd[0];
  char options[64];
  dl_snprintf(options, sizeof options, "%s%s%s", kFileOptions, defaultpath ? " DEFAULTPATH" : "",
              multifile ? "" : " MULTIFILE=OFF");
  NameBuffer buf;
  if (!buf.reserve(std::strlen(source) / 256 * 256 + 1280, st)) return st->error;
  if (!multifile) {
    if (!buf.reserve(room_for(source), st)) return st->error;
    dl_strncpy(buf.p, source, buf.size);
    if (resolve_one(buf.p, buf.size, options, defaultpath, env->cwd, st)) return st->error;
  } else {
    FileSet set;
    int count = 0;
    if (dl_parse_fileset(source, 1, 0, &set.names, &count, nullptr, 0, st)) return st->error;
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
      // Grown by what this name may need, not by a fixed step: one resolved
      // name can be longer than any step.
      if (!buf.reserve(used + room_for(set.names[i]), st)) return st->error;
      if (i) buf.p[used++] = ',';
      char* at = buf.p + used;
      dl_strncpy(at, set.names[i], buf.size - used);
      if (resolve_one(at, buf.size - used, options, defaultpath, env->cwd, st)) return st->error;
      used += std::strlen(at);
    }
    buf.p[used] = '\0';
  }
  if (!ea_copy_text(&tbl->physical, tbl->mem_handle, buf.p, "tbl->physical", st)) return st->error;
  if (o->check_filelist) tbl->check_filelist = 1;
  return 0;
}

int names_and_physical(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, LevelOptions* o,
                       dl::Status* st) {
  int h = tbl->mem_handle;
  if (!ea_copy_text(&tbl->name, h, w->name, "tbl->name", st) ||
      !ea_copy_text(&tbl->vk_name, h, w->vk_name, "tbl->vk_name", st))
    return st->error;
  if (w->physical && w->physical[0]) {
    if (!ea_copy_text(&tbl->original_physical, h, w->physical, "tbl->original_physical", st))
      return st->error;
  } else if (tbl->db->type != EA_DB_GRID_CONTROLLER) {
    if (ea_make_physical(&tbl->original_physical, h, tbl->name, tbl->db, st)) return st->error;
  }
  if (tbl->original_physical && tbl->original_physical[0] && tbl->db->type == EA_DB_FILE)
    return resolve_physical(env, tbl, w, o, st);
  tbl->physical = tbl->original_physical;
  return 0;
}

int texts(ea_tbl* tbl, const ea_tbl_wk* w, const LevelOptions& o, dl::Status* st) {
  int h = tbl->mem_handle;
  if (!copy_present(&tbl->partition_by, h, w->partition_by, "tbl->partition_by", st))
    return st->error;
  if (w->partitioned_tbl_name[0] &&
      !ea_copy_text(&tbl->partitioned_tbl_name, h, w->partitioned_tbl_name,
                    "tbl->partitioned_tbl_name", st))
    return st->error;
  if (!ea_copy_text(&tbl->original_options, h, w->options, "tbl->original_options", st) ||
      !ea_copy_text(&tbl->options, h, o.remainder, "tbl->options", st))
    return st->error;
  tbl->default_row_image = nullptr;
  return 0;
}

int checks(const ea_tbl* tbl, dl::Status* st) {
  if (!ea_is_valid_name(tbl->name, internal_names(tbl->db)))
    return FAIL_TEXT(st, DL_STATS_TBL_NOT_FOUND, 0, tbl->name);
  char text[EA_PATH_SIZE];
  if (tbl->type == TT_ROLLUP) {
    dl_snprintf(text, sizeof text, "ROLLUP (%s)", tbl->name);
    return FAIL_TEXT(st, EA_TBL_NOT_ALLOWED, 0, text);
  }
  if (is_file_type(tbl->type) && tbl->db->type != EA_DB_FILE && tbl->db->type != EA_DB_ENVMAP) {
    dl_snprintf(text, sizeof text, "%s on non-FILE (%s)", ea_table_type_name(tbl->type),
                tbl->name);
    return FAIL_TEXT(st, EA_TBL_NOT_ALLOWED, 0, text);
  }
  return 0;
}

int update_segments(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, bool* updates_filter,
                    dl::Status* st) {
  int h = tbl->mem_handle;
  *updates_filter = false;
  if (updatable_partition(env, w, NODE_PARTITIONED, NODE_PARTITIONED)) {
    *updates_filter = true;
    if (w->deletes_data_segment[0] && w->deletes_index_segment[0] &&
        (resolve_segment(env, w->deletes_data_segment, "$UPDATES_SEGMENT_DIR",
                         tbl->db->updates_segment_dir, &tbl->deletes_data_segment, h,
                         "tbl->deletes_data_segment", st) ||
         resolve_segment(env, w->deletes_index_segment, "$UPDATES_SEGMENT_DIR",
                         tbl->db->updates_segment_dir, &tbl->deletes_index_segment, h,
                         "tbl->deletes_index_segment", st)))
      return st->error;
  }
  if (env->updates == 2 && updatable_partition(env, w, NODE_PARTITIONED, NODE_UPDATE) &&
      w->deletes_batch_segment[0] &&
      resolve_segment(env, w->deletes_batch_segment, "$UPDATES_BATCH_SEGMENT_DIR",
                      tbl->db->updates_batch_segment_dir, &tbl->deletes_batch_segment, h,
                      "tbl->deletes_batch_segment", st))
    return st->error;
  return 0;
}

// The value of NAME=VALUE in an option text, compared without case.
bool option_value_is(const char* options, const char* option, const char* value) {
  std::vector<char> buf(std::strlen(options) + 1);
  if (dl_extract_option(options, buf.data(), option) <= 0) return false;
  const char* eq = std::strchr(buf.data(), '=');
  if (!eq) return false;
  std::string v(eq + 1);
  if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  return strcasecmp(v.c_str(), value) == 0;
}

bool has_option(const char* options, const char* option) {
  return dl_extract_option(options, nullptr, option) > 0;
}

void write_rules(ea_tbl* tbl, const ea_tbl_wk* w) {
  tbl->scope = tbl->type == TT_SORT || tbl->type == TT_HDC || tbl->role == ROLE_VIRTUAL ? 2 : 1;
  if (tbl->type == TT_OST &&
      !ea_uk_is_wb4byte_int(tbl->db->type, TT_OST, w->num_native_idxs, w->options))
    tbl->update_can_change_location = 1;
  const char* o = tbl->options ? tbl->options : "";
  if (tbl->type == TT_XLSX ||
      (tbl->type == TT_JSON &&
       (has_option(o, "TOP_KEY") || option_value_is(o, "JSON_TYPE", "KEYED") ||
        option_value_is(o, "JSON_TYPE", "GEOJSON"))))
    tbl->exclusive_writes = 1;
}

int free_texts(ea_tbl* tbl, const ea_tbl_wk* w, dl::Status* st) {
  int h = tbl->mem_handle;
  if (w->tbl_as) {
    if (!ea_copy_text(&tbl->tbl_as, h, w->tbl_as, "tbl->tbl_as", st)) return st->error;
    if (ea_parse_sql(tbl, st, "", tbl->tbl_as, &tbl->view_select)) return st->error;
  }
  if (!copy_present(&tbl->original_autofilter, h, w->autofilter, "tbl->original_autofilter", st) ||
      !copy_present(&tbl->xmltag, h, w->xmltag, "tbl->xmltag", st) ||
      !copy_present(&tbl->xmldtd, h, w->xmldtd, "tbl->xmldtd", st) ||
      !copy_present(&tbl->xmloptions, h, w->xmloptions, "tbl->xmloptions", st) ||
      !copy_present(&tbl->description, h, w->description, "tbl->description", st) ||
      !copy_present(&tbl->userdata1, h, w->userdata1, "tbl->userdata1", st) ||
      !copy_present(&tbl->userdata2, h, w->userdata2, "tbl->userdata2", st) ||
      !copy_present(&tbl->userdata3, h, w->userdata3, "tbl->userdata3", st))
    return st->error;
  tbl->extended = ea_alloc_array<ea_extended>(h, 1, "tbl->extended", st);
  if (!tbl->extended) return st->error;
  return ea_load_extended(tbl->extended, &w->extended, tbl->name, h, st);
}

ea_db_node* db_node_of(const ea_db* db, int node_num) {
  for (int i = 0; db->nodes && i < db->num_nodes; ++i)
    if (db->nodes[i].env_node && db->nodes[i].env_node->num == node_num) return &db->nodes[i];
  return nullptr;
}

int one_node(ea_env* env, ea_tbl* tbl, ea_tbl_node* n, const ea_tbl_node_wk* wn,
             dl::Status* st) {
  int h = tbl->mem_handle;
  n->tbl = tbl;
  n->db_node = db_node_of(tbl->db, wn->node_num);
  if (wn->node_name[0] && !n->db_node)
    return FAIL_TEXT(st, EA_VKB_NODE_NOT_FOUND, wn->node_num, wn->node_name);
  n->type = static_cast<uint8_t>(wn->type);
  if (n->db_node && n->db_node->env_node->type == NODE_UPDATE && env->updates == 1 &&
      n->type != TT_OST)
    return FAIL_TEXT(st, EA_TBL_ONLINE_NODE_TYPE, 0,
                     "UPDATE node table type must be OST for ONLINE updates");
  n->indexmaintenance = wn->indexmaintenance  ? wn->indexmaintenance
                        : n->db_node          ? n->db_node->indexmaintenance
                                              : tbl->indexmaintenance;
  n->aux_cardinality = wn->aux_cardinality;
  n->data_caching = static_cast<uint8_t>(wn->data_caching);
  n->partitioned = wn->partitioned;
  n->unindexed = wn->unindexed;
  n->ia_installed = static_cast<uint8_t>(wn->ia_installed);
  n->implicit = static_cast<uint8_t>(wn->implicit);
  if (wn->physical && wn->physical[0]) {
    if (!ea_copy_text(&n->physical, h, wn->physical, "node->physical", st)) return st->error;
  } else if (ea_make_physical(&n->physical, h, tbl->name, tbl->db, st)) {
    return st->error;
  }
  if (!copy_present(&n->partition_by, h, wn->partition_by, "node->partition_by", st) ||
      !ea_copy_text(&n->options, h, wn->options, "node->options", st) ||
      !copy_present(&n->original_autofilter, h, wn->autofilter, "node->original_autofilter", st))
    return st->error;
  if (wn->deletes_physical && wn->deletes_physical[0] &&
      !ea_copy_text(&n->deletes_physical, h, wn->deletes_physical, "node->deletes_physical", st))
    return st->error;
  return ea_copy_text(&n->deletes_options, h, wn->deletes_options, "node->deletes_options", st)
             ? 0
             : st->error;
}

int nodes(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, dl::Status* st) {
  if (w->num_nodes <= 0 || !w->nodes) return 0;
  tbl->nodes = ea_alloc_array<ea_tbl_node>(tbl->mem_handle, w->num_nodes, "tbl->nodes", st);
  if (!tbl->nodes) return st->error;
  tbl->num_nodes = static_cast<uint16_t>(w->num_nodes);
  for (int i = 0; i < w->num_nodes; ++i)
    if (one_node(env, tbl, &tbl->nodes[i], &w->nodes[i], st)) return st->error;
  return 0;
}

int node_stats(ea_tbl* tbl, dl::Status* st) {
  const ea_db* db = tbl->db;
  bool by_db = tbl->num_nodes == 1 && !tbl->nodes[0].db_node;
  int count = by_db ? db->num_nodes : tbl->num_nodes;
  if (count <= 0) return 0;
  tbl->node_stats =
      ea_alloc_array<ea_tbl_node_stats>(tbl->mem_handle, count, "tbl->node_stats", st);
  if (!tbl->node_stats) return st->error;
  tbl->num_node_stats = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    ea_tbl_node_stats* s = &tbl->node_stats[i];
    s->tbl = tbl;
    if (by_db) {
      s->db_node = &db->nodes[i];
      s->unindexed = 0;
      s->implicit = db->nodes[i].implicit;
      int32_t type = 0;
      dl::Status tst(0);
      if (ea_tbl_type(tbl->physical, tbl->options, db->nodes[i].type, &type, &tst) == 0)
        s->tbl_type = type;
    } else {
      s->tbl_node = &tbl->nodes[i];
      s->db_node = tbl->nodes[i].db_node;
      s->unindexed = tbl->nodes[i].unindexed;
      s->implicit = tbl->nodes[i].implicit;
      s->tbl_type = tbl->nodes[i].type;
    }
    if (!s->unindexed) s->idx_checksum = tbl->stats_idx_checksum;
  }
  return 0;
}

int columns(ea_env* env, ea_tbl* tbl, ea_tbl_wk* w, dl::Status* st) {
  int total = w->num_cols + w->num_key_cols;
  if (total <= 0) return 0;
  if (!w->cols) return FAIL_TEXT(st, EA_BROKEN_LINK, total, "w->cols");
  tbl->cols = ea_alloc_array<ea_col*>(tbl->mem_handle, total, "tbl->cols", st);
  if (!tbl->cols) return st->error;
  int vk = w->col_vk_num;
  for (int i = 0; i < total; ++i)
    w->cols[i].vk_num = static_cast<uint32_t>(w->cols[i].num) <= 2147483645u ? vk++ : 0;
  int32_t computed = 0;
  for (int i = 0; i < total; ++i) {
    if (ea_load_col_data(env, tbl, i, &w->cols[i], st)) return st->error;
    ea_col* c = tbl->cols[i];
    if (!c) continue;
    if (c->as_select_item) {
      computed += c->length;
    } else if (w->cols[i].row_offset) {
      c->native_offset = static_cast<uint32_t>(w->cols[i].row_offset - computed);
    }
  }
  return 0;
}

int unique_key(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, dl::Status* st) {
  if (w->unique_const.num_cols <= 0) return 0;
  ea_const* made = nullptr;
  if (ea_load_tbl_constraints(env, tbl, tbl->mem_handle, 1, &made, &w->unique_const, st))
    return st->error;
  tbl->unique_const = made;
  if (tbl->uk_col < 0 || !tbl->cols || !tbl->cols[tbl->uk_col] || !made) return 0;
  ea_col* key = tbl->cols[tbl->uk_col];
  int type = made->num_cols ? made->cols[0]->qvl_datatype : key->qvl_datatype;
  int length = 0;
  for (int i = 0; i < made->num_cols; ++i) {
    const ea_col* c = made->cols[i];
    length += c->qvl_length;
    bool character = dl_datatype_class(c->qvl_datatype) == DL_CLASS_CHARACTER;
    if ((!character && made->num_cols > 1) || (c->qvl_datatype == 201 && i + 1 < made->num_cols))
      type = 99;
  }
  if (length > kMaxKeyLength) {
    dl_status_fail(st, EA_TBL_UK_TOO_LONG, __FILE__, "ea_load_tbl_data", __LINE__);
    dl_status_text(st->msgs[0], tbl->name);
    dl_status_text(st->buffer, key->name ? key->name : "");
    st->data[0] = kMaxKeyLength;
    return st->error;
  }
  key->qvl_datatype = static_cast<uint16_t>(type);
  key->qvl_length = length;
  if (key->qvl_datatype != key->datatype || key->qvl_length != key->length) tbl->qvl_differs = 1;
  return 0;
}

int constraint_array(ea_env* env, ea_tbl* tbl, int count, ea_const*** field,
                     const ea_const_wk* src, const char* context, dl::Status* st) {
  if (count <= 0) return 0;
  *field = ea_alloc_array<ea_const*>(tbl->mem_handle, count, context, st);
  if (!*field) return st->error;
  return ea_load_tbl_constraints(env, tbl, tbl->mem_handle, count, *field, src, st);
}

int constraints(ea_env* env, ea_tbl* tbl, const ea_tbl_wk* w, dl::Status* st) {
  if (unique_key(env, tbl, w, st)) return st->error;
  tbl->unique_const_spec = w->unique_const_spec;
  tbl->num_foreign_consts = static_cast<uint16_t>(w->num_foreign_consts);
  tbl->num_primary_consts = static_cast<uint16_t>(w->num_primary_consts);
  tbl->num_orderedby_consts = static_cast<uint16_t>(w->num_orderedby_consts);
  tbl->num_distinct_consts = static_cast<uint16_t>(w->num_distinct_consts);
  if (w->num_primary_consts > 1) return FAIL_TEXT(st, EA_TBL_PRIMARY_TWICE, 0, tbl->name);
  if (constraint_array(env, tbl, w->num_primary_consts, &tbl->primary_consts, w->primary_consts,
                       "tbl->primary_consts", st) ||
      constraint_array(env, tbl, w->num_distinct_consts, &tbl->distinct_consts,
                       w->distinct_consts, "tbl->distinct_consts", st) ||
      constraint_array(env, tbl, w->num_orderedby_consts, &tbl->orderedby_consts,
                       w->orderedby_consts, "tbl->orderedby_consts", st))
    return st->error;
  return 0;
}

int filters(ea_tbl* tbl, bool updates_filter, dl::Status* st) {
  if (tbl->original_autofilter || updates_filter) {
    tbl->autofilter = ea_build_autofilter(tbl, tbl->original_autofilter, updates_filter, st);
    if (!tbl->autofilter) return st->error ? st->error : FAIL_TEXT(st, EA_BROKEN_LINK, 0, "autofilter");
    dl_node_t* root = nullptr;
    if (ea_parse_sql(tbl, st, "KT_WHERE", tbl->autofilter, &root)) return st->error;
    tbl->af_node = root ? root->left.np : nullptr;
  }
  for (int i = 0; i < tbl->num_nodes; ++i) {
    ea_tbl_node* n = &tbl->nodes[i];
    if (!n->original_autofilter) continue;
    n->autofilter = ea_build_autofilter(tbl, n->original_autofilter, 0, st);
    if (!n->autofilter) return st->error ? st->error : FAIL_TEXT(st, EA_BROKEN_LINK, 0, "autofilter");
  }
  return 0;
}

void key_flags(ea_tbl* tbl) {
  if (tbl->uk_col < 0 || !tbl->cols || !tbl->cols[tbl->uk_col]) return;
  const ea_col* k = tbl->cols[tbl->uk_col];
  int t = k->qvl_datatype;
  tbl->uk_is_4byte_int = k->qvl_length == 4 && (t == 300 || t == 400 || t == 1504 ||
                                                t == 1506 || t == 1513);
  tbl->uk_is_seq_asc = k->usage == 12 || k->usage == 13;
  tbl->uk_is_wb4byte_int = tbl->uk_is_4byte_int && tbl->uk_is_seq_asc;
}

void copy_numbers(ea_tbl* tbl, const ea_tbl_wk* w) {
  tbl->ordinal = w->ordinal;
  tbl->num = w->num;
  tbl->physical_num = w->physical_num;
  tbl->type = static_cast<uint8_t>(w->type);
  tbl->role = static_cast<uint8_t>(w->role);
  tbl->persistence = static_cast<uint8_t>(w->persistence);
  tbl->metadata_type = static_cast<uint8_t>(w->metadata_type);
  tbl->reclen = w->reclen;
  tbl->rowid_datatype = static_cast<uint16_t>(w->rowid_datatype);
  tbl->rowid_length = static_cast<uint8_t>(w->rowid_length);
  tbl->redef_rowid = static_cast<int16_t>(w->redef_rowid);
}

void driver_and_counts(ea_tbl* tbl, const ea_tbl_wk* w) {
  if (tbl->metadata_type == 1) {
    tbl->depth = static_cast<uint8_t>(w->depth);
    tbl->drv = w->drv;
  } else {
    tbl->depth = 2;
  }
  tbl->cksum = dl_checksum(tbl->name);
  tbl->level = EA_LEVEL_TBL;
  tbl->num_cols = static_cast<uint16_t>(w->num_cols);
  tbl->num_native_cols = static_cast<uint16_t>(w->num_native_cols);
  tbl->native_reclen = w->native_reclen;
  tbl->num_native_idxs = static_cast<uint16_t>(w->num_native_idxs);
  tbl->num_qvl_idxs = static_cast<uint16_t>(w->num_qvl_idxs);
  tbl->num_key_cols = static_cast<uint16_t>(w->num_key_cols);
  tbl->uk_col = static_cast<int16_t>(w->uk_col);
  tbl->rowid_col = static_cast<int16_t>(w->rowid_col);
}

}  // namespace

int ea_wk_placeholder(const char* source, char* target, const char* placeholder,
                      const char* replacement, dl::Status* st) {
  st->clear();
  const char* at = placeholder && placeholder[0] ? std::strstr(source, placeholder) : nullptr;
  int n = at ? dl_snprintf(target, EA_PATH_SIZE, "%.*s%s%s", static_cast<int>(at - source),
                           source, replacement, at + std::strlen(placeholder))
             : dl_snprintf(target, EA_PATH_SIZE, "%s", source);
  if (n >= 0 && n < EA_PATH_SIZE) return 0;
  char whole[4 * EA_PATH_SIZE];
  dl_snprintf(whole, sizeof whole, "%s", target);
  target[0] = '\0';
  return ea_fail_name_too_long(st, whole, __FILE__, __func__, __LINE__);
}

int ea_load_tbl_data(ea_env* env, ea_tbl* tbl, ea_tbl_wk* w, ea_tbl_list*, dl::Status* st) {
  st->clear();
  if (!env || !tbl || !w) return DL_NULL_ARG(st, !env ? "env" : !tbl ? "tbl" : "w");
  EaLevel lvl;
  LevelOptions o;
  if (parse_options(w, &o, st) || database(env, tbl, w, st)) return st->error;
  if (!w->type &&
      ea_tbl_type(w->physical, w->options, tbl->db->type, &w->type, st))
    return st->error;
  copy_numbers(tbl, w);
  if (w->role == ROLE_PARTITIONED || w->role == ROLE_PARTITION) {
    char text[EA_PATH_SIZE];
    dl_snprintf(text, sizeof text, "PARTITIONED tables are not allowed: %s", w->name);
    return FAIL_TEXT(st, EA_TBL_NOT_ALLOWED, 0, text);
  }
  bool updates_filter = false;
  if (names_and_physical(env, tbl, w, &o, st) || texts(tbl, w, o, st) || checks(tbl, st))
    return st->error;
  tbl->indexmaintenance = w->indexmaintenance ? w->indexmaintenance : tbl->db->indexmaintenance;
  tbl->aux_cardinality = w->aux_cardinality;
  tbl->data_caching = static_cast<int8_t>(w->data_caching);
  if (update_segments(env, tbl, w, &updates_filter, st)) return st->error;
  if (ea_create_lock(&tbl->lock, tbl->db, 5, tbl->mem_handle, tbl->name, st)) return st->error;
  write_rules(tbl, w);
  if (free_texts(tbl, w, st) || nodes(env, tbl, w, st)) return st->error;
  driver_and_counts(tbl, w);
  if (node_stats(tbl, st) || columns(env, tbl, w, st) || constraints(env, tbl, w, st) ||
      filters(tbl, updates_filter, st))
    return st->error;
  key_flags(tbl);
  tbl->owners = tbl->indirect_owners = 0;
  if (Ea_debug[EA_DBG_CACHE].debug)
    dl_trace_msg("   %s: loaded %s.%s.%s", __func__, env->name, tbl->db->name, tbl->name);
  return 0;
}
