// The catalogue's connect: connect options, the source kind of the file,
// reuse of an equal cached environment, the driver's read and the one way
// every connect ends.
#include "eaconnect.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "dlffl.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dlparse.h"
#include "dlsprint.h"
#include "dltrace.h"
#include "dlutil.h"
#include "dlutstr.h"
#include "eacache.h"
#include "eadebug.h"
#include "eadrv.h"

namespace {

const char kRoutine[] = "ea_iconnect";
constexpr int kNameBuffer = 32768;  // a file name of at most 32767 characters
constexpr int kTextMax = EA_NAME_SIZE - 1;

// Rows of the connect option table, in table order.
enum {
  O_READ, O_WRITE, O_EXCLUSIVE, O_MAINTENANCE, O_EA, O_IA, O_DBACCESS, O_AUTOPSEUDO, O_SETCWD,
  O_STATISTICS, O_INSTANCE, O_NO_QVL, O_ALIAS, O_SYSCAT, O_SECONDARY, O_QVLDRV, O_ATTACH,
  O_DATABASE, O_DBALIAS, O_COUNT
};

const dl_options_t kConnectOptions[O_COUNT] = {
    {1, "READ", 1, 0, 0, nullptr, 0},        {1, "WRITE", 1, 0, 0, nullptr, 0},
    {1, "EXCLUSIVE", 1, 0, 0, nullptr, 0},   {1, "MAINTENANCE", 0, 0, 0, nullptr, 0},
    {2, "EA", 0, 0, 0, nullptr, 0},          {2, "IA", 0, 0, 0, nullptr, 0},
    {0, "DBACCESS", 0, 0, 1, nullptr, 0},    {0, "AUTOPSEUDOCOLUMNS", 10, 0, 0, nullptr, 0},
    {0, "SETCWD", 0, 0, 1, nullptr, 0},      {0, "STATISTICS", 0, 0, 1, nullptr, 0},
    {0, "INSTANCE", 0, 0, 1, nullptr, 0},    {0, "NO_QVL", 0, 0, 0, nullptr, 0},
    {0, "$ALIAS", 0, 0, 1, nullptr, 0},      {0, "$SYSCAT", 0, 0, 0, nullptr, 0},
    {0, "$SECONDARY", 0, 0, 0, nullptr, 0},  {0, "$QVLDRV", 0, 0, 0, nullptr, 0},
    {0, "$ATTACH", 0, 0, 1, nullptr, 0},     {0, "$DATABASE", 0, 0, 1, nullptr, 0},
    {0, "$DBALIAS", 0, 0, 1, nullptr, 0},
};

int fail_text(dl::Status* st, int error, const char* buffer, int line) {
  dl_status_fail(st, error, __FILE__, kRoutine, line);
  dl_status_text(st->buffer, buffer);
  return st->error;
}
#define FAIL_TEXT(st, err, text) fail_text((st), (err), (text), __LINE__)

int fail_value(dl::Status* st, int error, const char* option, const char* value, int line) {
  dl_status_fail(st, error, __FILE__, kRoutine, line);
  dl_status_text(st->msgs[0], option);
  dl_status_text(st->msgs[1], value ? value : "");
  return st->error;
}
#define FAIL_VALUE(st, err, opt, value) fail_value((st), (err), (opt), (value), __LINE__)

int nomem(dl::Status* st, const char* context, size_t bytes, int line) {
  if (!errno) errno = ENOMEM;
  return dl_status_nomem(st, context, bytes, __FILE__, kRoutine, line);
}
#define NOMEM(st, context, bytes) nomem((st), (context), (bytes), __LINE__)

// A caller's text of at most 64 characters; longer ones are refused rather
// than cut (a cut password would compare unlike the one given).
int copy_short(char* field, const char* text, const char* what, dl::Status* st, int line) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(kTextMax)) {
    dl_status_fail(st, DL_NAME_TOO_LONG, __FILE__, kRoutine, line);
    dl_status_text(st->buffer, what);
    st->data[0] = static_cast<int>(n > INT_MAX ? INT_MAX : n);
    st->data[1] = kTextMax;
    return st->error;
  }
  std::memset(field, 0, EA_NAME_SIZE);
  if (n) std::memcpy(field, text, n);
  return 0;
}
#define COPY_SHORT(field, text, what, st) copy_short((field), (text), (what), (st), __LINE__)

void upcase(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

bool blank_text(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != ',' && *s != '\n') return false;
  return true;
}

// Compares two fixed 65-byte fields in time independent of their contents.
bool same_secret(const char* a, const char* b) {
  unsigned char diff = 0;
  for (int i = 0; i < EA_NAME_SIZE; ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Everything a connect owns until its ending.
struct Connect {
  ea_env_wk wk;
  ea_connect_opts opts;
  char* translated = nullptr;
  char* full = nullptr;
  char* option_copy = nullptr;
  char** fileset = nullptr;
  bool node_asked = false;
  bool driver_read = false;
  int warn = 0;
  char user[EA_NAME_SIZE];
  char password[EA_NAME_SIZE];
  char node[EA_NAME_SIZE];
};

int parse_statistics(const char* value, int* out) {
  static const char* const kWords[] = {"OFF", "STATIC", "DYNAMIC", "NO_USAGES"};
  for (int i = 0; i < 4; ++i)
    if (value && strcasecmp(value, kWords[i]) == 0) {
      *out = i + 1;
      return 0;
    }
  return -1;
}

int parse_instance(const char* value, int* out) {
  if (!value || !*value) return -1;
  long long n = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return -1;
  }
  if (n < 1) return -1;
  *out = static_cast<int>(n);
  return 0;
}

// A value copied into a 65-byte field, upper-cased when asked.
int option_name(char* field, const char* value, const char* option, bool upper,
                dl::Status* st) {
  if (!value || std::strlen(value) > static_cast<size_t>(kTextMax))
    return FAIL_VALUE(st, DL_OPT_BAD_SYNTAX, option, value);
  dl_strncpy(field, value, EA_NAME_SIZE);
  if (upper) upcase(field);
  return 0;
}

int apply_options(Connect& c, dl_options_t* o, dl::Status* st) {
  ea_env_wk& w = c.wk;
  ea_connect_opts& p = c.opts;
  if (o[O_NO_QVL].state) {
    p.statistics = 1;
    if (dl_append_option(w.as_options, sizeof w.as_options, &o[O_NO_QVL]) < 0)
      return FAIL_TEXT(st, DL_BUFFER_TOO_SMALL, "as_options");
  }
  if (o[O_READ].state) w.access = 1;
  if (o[O_WRITE].state) w.access = 2;
  if (o[O_EXCLUSIVE].state) w.access = 3;
  if (o[O_MAINTENANCE].state) {
    w.access = 3;
    p.maintenance = 1;
  }
  if (o[O_EA].state) w.scope = 4;
  if (o[O_IA].state) w.scope = 1;
  if (o[O_DBACCESS].state) {
    w.access_options = ea_text_ptr(w.mem_handle, o[O_DBACCESS].data);
    if (!w.access_options) return NOMEM(st, "w.access_options", std::strlen(o[O_DBACCESS].data) + 1);
  }
  if (o[O_AUTOPSEUDO].state) p.autopseudocolumns = 1;
  if (o[O_SETCWD].state) p.change_cwd = strcasecmp(o[O_SETCWD].data, "ON") == 0;
  if (o[O_STATISTICS].state && parse_statistics(o[O_STATISTICS].data, &p.statistics))
    return FAIL_VALUE(st, DL_OPT_BAD_SYNTAX, "STATISTICS", o[O_STATISTICS].data);
  if (o[O_INSTANCE].state && parse_instance(o[O_INSTANCE].data, &p.instance))
    return FAIL_VALUE(st, DL_OPT_BAD_SYNTAX, "INSTANCE", o[O_INSTANCE].data);
  if (o[O_SYSCAT].state) p.syscat = p.secondary = 1;
  if (o[O_SECONDARY].state) p.secondary = 1;
  if (o[O_QVLDRV].state) p.qvldrv = 1;
  if (o[O_ATTACH].state) {
    if (option_name(p.attach, o[O_ATTACH].data, "$ATTACH", false, st)) return st->error;
    p.secondary = 1;
  }
  if (o[O_ALIAS].state && option_name(p.alias, o[O_ALIAS].data, "$ALIAS", true, st))
    return st->error;
  if (o[O_DATABASE].state) {
    // The whole value is one name unless it quotes its parts itself.
    char quoted[2 * EA_PATH_SIZE];
    if (std::strlen(o[O_DATABASE].data) + 3 > sizeof quoted)
      return FAIL_VALUE(st, DL_OPT_BAD_SYNTAX, "$DATABASE", o[O_DATABASE].data);
    dl_snprintf(quoted, sizeof quoted, "\"%s\"", o[O_DATABASE].data);
    const char* cursor = quoted;
    int rc = dl_parse_database(&cursor, p.database_env, p.database_db, nullptr);
    if (rc) return FAIL_TEXT(st, rc, o[O_DATABASE].data);
    p.database = 1;
  }
  if (o[O_DBALIAS].state && option_name(p.dbalias, o[O_DBALIAS].data, "$DBALIAS", true, st))
    return st->error;
  return 0;
}

// Step 5: the option text, parsed from a private copy.
int parse_options(Connect& c, const char* options, dl::Status* st) {
  if (blank_text(options)) return 0;
  size_t n = std::strlen(options) + 1;
  c.option_copy = static_cast<char*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, n, 1, 1, __FILE__, __LINE__));
  if (!c.option_copy) return NOMEM(st, "temp_option_list", n);
  std::memcpy(c.option_copy, options, n);
  dl_options_t table[O_COUNT];
  std::memcpy(table, kConnectOptions, sizeof table);
  dl::Status pst(0);
  if (dl_partial_options_n(c.option_copy, table, O_COUNT, &pst, c.wk.as_options,
                           sizeof c.wk.as_options, 0) < 0) {
    dl_status_fail(st, pst.error, __FILE__, kRoutine, __LINE__);
    st->info = pst.info;
    std::memcpy(st->buffer, pst.buffer, sizeof st->buffer);
    std::memcpy(st->msgs, pst.msgs, sizeof st->msgs);
    std::memcpy(st->data, pst.data, sizeof st->data);
    return st->error;
  }
  return apply_options(c, table, st);
}

// Step 6: what the options allow for the kind.
int check_kind(Connect& c, const char* options, const char* as, dl::Status* st) {
  ea_env_wk& w = c.wk;
  ea_connect_opts& p = c.opts;
  if (p.attach[0] && w.type != EA_ENV_XML) return FAIL_TEXT(st, EA_ATTACH_NOT_XML, "ATTACH");
  if (p.qvldrv)
    w.qvl_type = EA_ENV_QVL;
  else if (p.attach[0])
    w.qvl_type = EA_ENV_XML;
  else
    w.qvl_type = w.type == EA_ENV_ENV ? EA_ENV_QVL : w.type;
  if (w.type == EA_ENV_EAC) {
    size_t n = std::strlen(c.full);
    w.syscat_type = n > 4 && strcasecmp(c.full + n - 4, ".xsd") == 0 ? 2 : 1;
  }
  if (p.autopseudocolumns && w.type != EA_ENV_ENV)
    return FAIL_VALUE(st, DL_OPT_UNKNOWN_OPTION, "AUTOPSEUDOCOLUMNS", nullptr);
  if (as && *as) {
    if (w.type != EA_ENV_FFL)
      return FAIL_TEXT(st, EA_AS_NOT_FFL, "Can only use AS when connecting to a data file");
    w.as = ea_text_ptr(w.mem_handle, as);
    if (!w.as) return NOMEM(st, "w.as", std::strlen(as) + 1);
  }
  if (!w.as_options[0] || w.type == EA_ENV_FFL) return 0;
  // Only flat files take words outside the table: name the first one.
  std::memcpy(c.option_copy, options, std::strlen(options) + 1);
  dl_options_t table[O_COUNT];
  std::memcpy(table, kConnectOptions, sizeof table);
  dl::Status pst(0);
  if (dl_check_options(c.option_copy, table, O_COUNT, &pst, DL_OPT_UNKNOWN_IS_ERROR) >= 0)
    return 0;  // only NO_QVL was passed on
  dl_status_fail(st, pst.error, __FILE__, kRoutine, __LINE__);
  std::memcpy(st->msgs, pst.msgs, sizeof st->msgs);
  std::memcpy(st->buffer, pst.buffer, sizeof st->buffer);
  return st->error;
}

bool same_as(const char* a, const char* b) {
  if (!a || !*a) return !b || !*b;
  return b && std::strcmp(a, b) == 0;
}

// Step 7: an equal cached environment, also for the same user and password.
ea_env* find_reusable(Connect& c) {
  const ea_env_wk& w = c.wk;
  const ea_connect_opts& p = c.opts;
  for (ea_env* chain : Ea_envs) {
    for (ea_env* e = chain; e; e = e->next) {
      if (e->access != w.access || e->scope != w.scope || e->type != w.type) continue;
      if (e->autopseudocolumns != p.autopseudocolumns || e->instance != p.instance) continue;
      if (strcasecmp(e->node, c.node) != 0 || e->parent_env) continue;
      if (!e->physical || dl_same_file(c.full, e->physical) <= 0) continue;
      if (!same_as(e->as, w.as)) continue;
      // Both comparisons always run: the time says nothing about either.
      bool user_ok = same_secret(e->user, c.user);
      bool password_ok = same_secret(e->password, c.password);
      if (user_ok && password_ok) return e;
    }
  }
  return nullptr;
}

int reuse(Connect& c, ea_env* e, int ownership, ea_env** env, dl::Status* st) {
  if (e->aging.timestamp) ea_remove_aging_entry(&e->aging);
  ea_env_wk w;
  std::memset(&w, 0, sizeof w);
  w.env = e;
  w.type = e->type;
  int rc = ea_drv_env_cache(&w, st, EA_STATE_ACQUIRED);
  if (!rc) rc = ea_iregister_env_cache(e, ownership, st);
  if (!rc) {
    *env = e;
    return 0;
  }
  // Unused as before: back onto the aging list.
  if (!e->owners && !e->indirect_owners && !e->parent_env) ea_add_aging_entry(&e->aging);
  (void)c;
  return rc;
}

// Step 8: the working directory of the first file of the set.
int working_directory(Connect& c, dl::Status* st) {
  int count = 0, wildcards = 0;
  if (dl_parse_fileset(c.full, 1, 0, &c.fileset, &count, &wildcards, 0, st)) return st->error;
  if (count < 1 || !c.fileset || !c.fileset[0]) return FAIL_TEXT(st, DL_ENV_NOT_FOUND, c.full);
  size_t n = std::strlen(c.fileset[0]) + 1;
  char* name = static_cast<char*>(dl_mem_icalloc(DL_MEM_DATA_HANDLE, n, 1, 1, __FILE__, __LINE__));
  if (!name) return NOMEM(st, "filename", n);
  dl::FileSpec::parse(c.fileset[0], name, nullptr, nullptr);
  dl_filename_t parts;
  dl_disassemble_filename(name, &parts);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, name, __FILE__, __LINE__);
  parts.filename[0] = parts.filename_wo_ext[0] = parts.extension[0] = '\0';
  dl_assemble_filename(&parts, c.wk.cwd);
  if (c.opts.change_cwd && c.wk.cwd[0] && dl_chdir(c.wk.cwd, 0, st)) return st->error;
  return 0;
}

// Step 14: a local node naming a file moves the environment's directory.
int node_directory(Connect& c, dl::Status* st) {
  if (!c.node_asked || c.wk.num_nodes < 1 || !c.wk.nodes[0].local) return 0;
  const char* file = c.wk.nodes[0].connection.filename;
  if (!file[0]) return 0;
  char buf[EA_PATH_SIZE];
  dl_strncpy(buf, file, sizeof buf);
  if (dl_file_name(buf, sizeof buf, "TRANSLATE REMOTE=PROCESS", 0, st)) return st->error;
  dl_filename_t parts;
  dl_disassemble_filename(buf, &parts);
  parts.filename[0] = parts.filename_wo_ext[0] = parts.extension[0] = '\0';
  dl_assemble_filename(&parts, c.wk.cwd);
  return 0;
}

// Steps 9 to 15: read the environment and build it.
int read_and_build(Connect& c, const char* filename, int ownership, ea_env** env,
                   dl::Status* st) {
  ea_env_wk& w = c.wk;
  w.original_physical = ea_text_ptr(w.mem_handle, filename);
  if (!w.original_physical) return NOMEM(st, "w.original_physical", std::strlen(filename) + 1);
  w.physical = ea_text_ptr(w.mem_handle, c.full);
  if (!w.physical) return NOMEM(st, "w.physical", std::strlen(c.full) + 1);
  std::memcpy(w.node, c.node, sizeof w.node);
  std::memcpy(w.user, c.user, sizeof w.user);
  std::memcpy(w.password, c.password, sizeof w.password);
  w.depth = 1;
  if (ea_drv_env_cache(&w, st, EA_STATE_CONNECTED)) {
    if (st->error == DL_FILE_NOT_FOUND) {
      dl_status_fail(st, DL_ENV_NOT_FOUND, __FILE__, kRoutine, __LINE__);
      dl_status_text(st->msgs[0], c.translated);
      st->buffer[0] = '\0';
    }
    return st->error;
  }
  c.driver_read = true;
  c.warn = st->warn;
  if (c.node_asked && (w.num_nodes < 1 || !w.nodes || !w.nodes[0].local))
    return FAIL_TEXT(st, EA_NODE_NOT_LOCAL, c.node);
  if (c.opts.database_env[0] && std::strcmp(c.opts.database_env, w.name) != 0)
    return FAIL_TEXT(st, EA_NOT_FOUND, c.opts.database_env);
  if (node_directory(c, st)) return st->error;
  return ea_build_env(&w, &c.opts, c.translated, ownership, env, st);
}

// Step 16: the memory threshold, the temporary directory and traces.
int finish(Connect& c, ea_env* e, int outer, dl::Status* st) {
  if (!c.opts.secondary && ea_cache_set_threshold(e->metadata_cache, st)) return st->error;
  st->clear();
  if (e->tmpdir && e->tmpdir[0]) {
    dl_set_tmpdir(e->tmpdir);
    int err = dl_check_tmpdir();
    if (err) {
      int msg = err == EACCES ? EA_TMPDIR_NO_ACCESS : err == ENOENT ? EA_TMPDIR_MISSING
                                                                    : EA_TMPDIR_FAILED;
      dl_status_fail(st, msg, __FILE__, kRoutine, __LINE__);
      char used[EA_PATH_SIZE];
      dl_status_text(st->msgs[0], dl_tmpdir(used, sizeof used));
      return st->error;
    }
  }
  const ea_debug& d = Ea_debug[EA_DBG_CACHE];
  if (d.trace && e->trc) {
    dl::Status tst(0);
    ea_trace(EA_TRC_ENV, EA_ACT_CONNECT, e, &tst);
  }
  if (d.ctrlblks && (outer == 0 || d.nested)) ea_cache_dump("", "DLTRACE");
  return 0;
}

// Step 17.2: the driver drops what it read for an environment never built.
void driver_release(Connect& c) {
  ea_env blank;
  std::memset(&blank, 0, sizeof blank);
  blank.drv = c.wk.drv;
  blank.type = static_cast<ea_envtypes_t>(c.wk.type);
  c.wk.env = &blank;
  dl::Status st(0);
  ea_drv_env_cache(&c.wk, &st, EA_STATE_DISCONNECTED);
  c.wk.env = nullptr;
  c.wk.drv = nullptr;
}

void wipe_secrets(Connect& c) {
  std::memset(c.password, 0, sizeof c.password);
  std::memset(c.wk.password, 0, sizeof c.wk.password);
  for (int i = 0; c.wk.users && i < c.wk.num_users; ++i)
    std::memset(c.wk.users[i].password, 0, sizeof c.wk.users[i].password);
  for (int i = 0; c.wk.nodes && i < c.wk.num_nodes; ++i)
    std::memset(c.wk.nodes[i].connection.password, 0, sizeof c.wk.nodes[i].connection.password);
}

void release_buffers(Connect& c) {
  wipe_secrets(c);
  if (c.option_copy) dl_mem_ifree(DL_MEM_DATA_HANDLE, c.option_copy, __FILE__, __LINE__);
  if (c.translated) dl_mem_ifree(DL_MEM_DATA_HANDLE, c.translated, __FILE__, __LINE__);
  if (c.full) dl_mem_ifree(DL_MEM_DATA_HANDLE, c.full, __FILE__, __LINE__);
  if (c.fileset) dl_scandir_free(c.fileset);
  if (c.wk.mem_handle) dl_mem_idel_handle(c.wk.mem_handle, __FILE__, __LINE__);
  c.wk.mem_handle = 0;
}

int connect_steps(Connect& c, const char* filename, const char* options, int ownership,
                  const char* as, int outer, bool* made, ea_env** env, dl::Status* st) {
  // Step 2: the name expands in the restricted mode: it comes from callers.
  size_t n = std::strlen(filename);
  if (n > static_cast<size_t>(kNameBuffer - 1)) {
    dl_status_fail(st, DL_NAME_TOO_LONG, __FILE__, kRoutine, __LINE__);
    dl_status_text(st->buffer, "filename");
    st->data[0] = static_cast<int>(n > INT_MAX ? INT_MAX : n);
    st->data[1] = kNameBuffer - 1;
    return st->error;
  }
  c.translated = static_cast<char*>(
      dl_mem_icalloc(DL_MEM_DATA_HANDLE, kNameBuffer, 1, 1, __FILE__, __LINE__));
  if (!c.translated) {
    NOMEM(st, "translated_filename", kNameBuffer);
    st->data64[0] = kNameBuffer;
    return st->error;
  }
  std::memcpy(c.translated, filename, n + 1);
  if (dl_file_name(c.translated, kNameBuffer, "NORMALPATH REALPATH TRANSLATE WILDCARDS FLATFILE",
                   0, st))
    return st->error;
  // Step 3.
  if (dl_check_env_filename(c.translated, options, false, &c.wk.type, nullptr, &c.full, st))
    return st->error;
  // Step 4.
  c.wk.mem_handle = dl_mem_inew_handle("BLOCKMGMT", "WK", __FILE__, __LINE__);
  if (!c.wk.mem_handle) {
    dl_status_fail(st, DL_NO_MEMORY, __FILE__, kRoutine, __LINE__);
    st->info = dl_mem_error();
    dl_status_text(st->buffer, "w.mem_handle");
    return st->error;
  }
  c.wk.access = 2;
  c.wk.scope = 5;
  if (parse_options(c, options, st) || check_kind(c, options, as, st)) return st->error;
  ea_env* e = c.opts.secondary ? nullptr : find_reusable(c);
  if (e) {
    if (reuse(c, e, ownership, env, st)) return st->error;
  } else {
    if (working_directory(c, st)) return st->error;
    int rc = read_and_build(c, filename, ownership, env, st);
    *made = *env != nullptr;
    if (rc) return rc;
    e = *env;
  }
  return finish(c, e, outer, st);
}

// Gives back a failed call's registration of a reused environment; its
// other owners keep it.
void give_back(ea_env* e, int ownership) {
  dl::Status st(0);
  if (ownership == 0 && e->owners > 0) ea_irelease_env_cache(e, 0, &st);
  if (ownership == 1 && e->indirect_owners > 0) ea_irelease_env_cache(e, 1, &st);
}

void trace_entry(const char* filename, const char* options, int ownership, const char* user,
                 dl::Status* st) {
  dl_trace_msg("%*.*s> %s: [%s] [%s] [%d] [%s:%d] [%s]", Ea_level, Ea_level, Ea_dashes,
               kRoutine, filename, options, ownership, st->file ? st->file : "", st->line, user);
}

void trace_exit(const char* filename, const char* options, const char* user, dl::Status* st) {
  dl_trace_msg("<%*.*s%c%s: [%s] [%s] [%s] [%d %d %d %s]", Ea_level, Ea_level, Ea_dashes,
               st->error ? '*' : ' ', kRoutine, filename, options, user, st->error, st->warn,
               st->info, st->buffer);
}

}  // namespace

extern "C" int ea_iconnect(const char* filename, const char* node, const char* options,
                           int ownership, dl::Status* status, const char* user,
                           const char* password, const char* as, ea_env** env) {
  dl::MtxGuard guard(Ea_mtx);
  if (!status) return DL_NULL_ARGUMENT;
  status->clear();
  if (!env) return DL_NULL_ARG(status, "env");
  *env = nullptr;
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (ea_initialize(status)) return status->error;
  if (!options) options = "";
  if (!user) user = "";
  EaLevel level;
  const ea_debug& d = Ea_debug[EA_DBG_CONNECT];
  bool parms = ea_trace_parms(EA_DBG_CONNECT, level.outer);
  if (d.clocks) ea_start_clocks(EA_DBG_CONNECT);
  if (parms) trace_entry(filename, options, ownership, user, status);

  auto* c = new (std::nothrow) Connect();
  if (!c) {
    NOMEM(status, "connect", sizeof(Connect));
    if (parms || d.exceptions) trace_exit(filename, options, user, status);
    return status->error;
  }
  std::memset(&c->wk, 0, sizeof c->wk);
  std::memset(&c->opts, 0, sizeof c->opts);
  c->opts.statistics = 3;
  c->opts.change_cwd = 1;
  bool made = false;
  int rc = 0;
  if (COPY_SHORT(c->node, node, "node", status) || COPY_SHORT(c->user, user, "user", status) ||
      COPY_SHORT(c->password, password, "password", status)) {
    rc = status->error;
  } else {
    upcase(c->node);
    c->node_asked = c->node[0] != '\0';
    rc = connect_steps(*c, filename, options, ownership, as, level.outer, &made, env, status);
  }
  if (rc) {
    if (*env && made) {
      if (!(*env)->drv) (*env)->drv = c->wk.drv;
      ea_unload_env_cache(*env);
    } else if (*env) {
      give_back(*env, ownership);
    } else if (c->driver_read && c->wk.drv) {
      driver_release(*c);
    }
    *env = nullptr;
    if (status->error == EA_DRV_NOT_SERVED || status->error == DL_UNSUPPORTED_TYPE)
      status->error = EA_VKB_NO_BOOTSTRAP;
  }
  release_buffers(*c);
  if (!status->warn && c->warn) status->warn = c->warn;
  delete c;
  if (d.clocks) ea_stop_clocks(EA_DBG_CONNECT, kRoutine);
  if (Ea_debug[EA_DBG_CACHE].memory)
    dl_trace_msg("   %s: memory - EA tag: %zd  heap: %zd", kRoutine, dl_mem_tag_size("EA"),
                 dl_heapsize());
  if (parms || (status->error && d.exceptions)) trace_exit(filename, options, user, status);
  return status->error;
}

int ea_check_optimization(const char* words, uint64_t* optimization, dl::Status* status) {
  status->clear();
  unsigned long requested = 0;
  if (dl_optimization_value(&requested, words, status)) return status->error;
  unsigned long bits = static_cast<unsigned long>(*optimization);
  dl_apply_optimization(requested, &bits);
  *optimization = bits;
  return 0;
}

bool ea_env_file_trusted(const ea_env* env) {
  if (!env || !env->physical || !env->physical[0]) return false;
  // The first file of a set decides; a set's members share one installation.
  char first[EA_PATH_SIZE];
  dl_strncpy(first, env->physical, sizeof first);
  char* comma = std::strchr(first, ',');
  if (comma) *comma = '\0';
  struct stat sb;
  if (stat(first, &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
  if (sb.st_uid != 0 && sb.st_uid != geteuid()) return false;
  return (sb.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
