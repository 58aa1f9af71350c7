// Activity monitor: daily history logs of ended records, the SQL text kept
// in records, the text report of all current records and process dumps.
// Callers hold Dl_mon_main_mtx; the writers use static buffers.
//
// Logs, processdumps.txt and stack files are made 0660 (within the umask)
// without following links; old logs are pruned with unlink, which removes
// a planted link itself and never its target.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dlfile.h"
#include "dlmon.h"
#include "dloption.h"
#include "dlprssql.h"
#include "dlsignal.h"
#include "dlstack.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"

namespace {

constexpr int kPathSize = 1024;
constexpr int kShortLine = 2049;   // connections and task details
constexpr int kLongLine = 16385;   // statements and tasks
constexpr int kDumpLine = 1024;    // processdumps.txt

int log_fail_file(dl_status_t* st, int err, const char* path, const char* routine, int line) {
  dl_status_syserr(st, err, __FILE__, routine, line);
  dl_status_file_args(st, path);
  return st->error;
}
#define LOG_SYSERR(st, err, path) log_fail_file((st), (err), (path), __func__, __LINE__)

// Creates a missing file 0660 without following a link; an existing name
// is left alone (the open that follows refuses a link).
void log_precreate(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) return;
  struct stat dir;
  struct stat self;
  if (stat(dl_mon_logs_dir(), &dir) == 0 && fstat(fd, &self) == 0 && self.st_gid != dir.st_gid &&
      fchown(fd, static_cast<uid_t>(-1), dir.st_gid) != 0) {
    // Not a member of the directory's group: the creator's group stays.
  }
  close(fd);
}

// Opens a log for appending: create 0660, then open without following a
// link, no exclusive-use check.
int log_open(dl_log* log, const char* path, dl_status_t* st) {
  log_precreate(path);
  return dl_log_open(log, path, DL_LOG_APPEND | DL_LOG_PUBLIC, st);
}

// False when the local time cannot be had (in a signal handler before the
// time service started); the date is then all zero.
bool local_tm(time_t t, struct tm* tm) {
  std::memset(tm, 0, sizeof *tm);
  return dl_localtime_safe(&t, tm) != nullptr;
}

void log_name(char* out, const char* prefix, const struct tm* tm) {
  std::snprintf(out, kPathSize, "%s%c%s%04d%02d%02d%s", dl_mon_logs_dir(), '/', prefix,
                tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, ".txt");
}

// Removes the logs of the table's kind that sort before the cut-off log.
int log_prune(dl_mon_tbl* tbl, time_t now, dl_status_t* st) {
  struct tm cut_tm;
  local_tm(now - static_cast<time_t>(Dl_mon_days_history) * 86400, &cut_tm);
  char cutoff[kPathSize];
  log_name(cutoff, tbl->log_prefix, &cut_tm);
  DIR* dir = opendir(dl_mon_logs_dir());
  if (!dir) return LOG_SYSERR(st, errno, dl_mon_logs_dir());
  size_t plen = std::strlen(tbl->log_prefix);
  while (struct dirent* d = readdir(dir)) {
    const char* name = d->d_name;
    size_t len = std::strlen(name);
    if (len < plen + 4 || std::strncmp(name, tbl->log_prefix, plen) != 0 ||
        std::strcmp(name + len - 4, ".txt") != 0)
      continue;
    char full[kPathSize];
    std::snprintf(full, sizeof full, "%s%c%s", dl_mon_logs_dir(), '/', name);
    if (std::strcmp(full, cutoff) >= 0) continue;
    if (unlink(full) != 0) {
      if (Dl_mon_debug)
        dl_trace_msg("  *%s: failed to remove old log file (%s): %s", "dl_mon_check_log", full,
                     std::strerror(errno));
    } else if (Dl_mon_debug) {
      dl_trace_msg("   %s: removed old log file (%s)", "dl_mon_check_log", full);
    }
  }
  closedir(dir);
  return 0;
}

bool same_day(const struct tm* a, const struct tm* b) {
  return a->tm_mday == b->tm_mday && a->tm_mon == b->tm_mon && a->tm_year == b->tm_year;
}

int log_open_today(dl_mon_tbl* tbl, time_t now, const struct tm* today, dl_status_t* st) {
  if (dl_log_close(&tbl->log, st)) return st->error;
  std::memset(&tbl->log, 0, sizeof tbl->log);
  char path[kPathSize];
  log_name(path, tbl->log_prefix, today);
  if (Dl_mon_debug)
    dl_trace_msg("   %s: opening log %s due to new timestamp", "dl_mon_check_log", path);
  if (log_open(&tbl->log, path, st)) {
    dl::Status scratch(0);
    dl_log_close(&tbl->log, &scratch);
    std::memset(&tbl->log, 0, sizeof tbl->log);
    return st->error;
  }
  tbl->log_tm = *today;
  if (dl_signal_is_safe()) return log_prune(tbl, now, st);
  return 0;
}

// The SQL text as a log field: quoted with inner quotes doubled when it
// holds a line end, tab or quote.
const char* log_sql_field(const char* sql, char* buf, size_t size) {
  if (!std::strpbrk(sql, "\r\n\t\"")) return sql;
  buf[0] = '"';
  dl_strncpy(buf + 1, sql, size - 2);
  dl_escape(buf + 1, size - 2, "\"", '"');
  size_t n = std::strlen(buf);
  if (n + 2 > size) n = size - 2;
  buf[n] = '"';
  buf[n + 1] = '\0';
  return buf;
}

dl_mon_control_tbl* past_entry(int which) {
  if (!Dl_mon_control) return nullptr;
  switch (which) {
    case DL_MON_CONN: return &Dl_mon_control->past_connections_tbl;
    case DL_MON_STMTS: return &Dl_mon_control->past_statements_tbl;
    case DL_MON_TASKS: return &Dl_mon_control->past_tasks_tbl;
    default: return &Dl_mon_control->past_task_dtls_tbl;
  }
}

// Appends one formatted line to the table's log of today.
void log_append(int which, const char* line, bool already_locked, dl_status_t* st) {
  dl_mon_tbl* tbl = &Dl_mon_tbls[which];
  if (dl_mon_check_log(tbl, already_locked, st)) return;
  if (dl_log_write(&tbl->log, line, static_cast<int>(std::strlen(line)), st)) return;
  if (dl_mon_control_tbl* e = past_entry(which)) e->timestamp = dl_time32(nullptr);
}

// Statements and tasks share their layout and their line.
void log_statement_like(int which, const dl_mon_statement* s, bool already_locked,
                        dl_status_t* st) {
  st->clear();
  if (Dl_mon_days_history == 0 || !s->sql_statement[0]) return;
  static char line[kLongLine];
  static char sql[kLongLine];
  static char start[32];
  static char last[32];
  dl_mon_log_timestamp(start, s->start_time);
  dl_mon_log_timestamp(last, s->last_activity);
  char sqltext[DL_MON_SQL_SIZE];
  dl_strncpy(sqltext, s->sql_statement, sizeof sqltext);
  std::snprintf(line, sizeof line - 1, "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%lu\t%s\t%s\t%s\t%.3f\t%.3f\t%s\t",
                s->host, s->environmentid, s->connectionid, s->statementid, s->cursor,
                s->routine, s->error, static_cast<unsigned long>(s->retrieved), start, last,
                s->state, static_cast<double>(s->cpu), static_cast<double>(s->elapsed),
                s->statement_type);
  size_t n = std::strlen(line);
  std::snprintf(line + n, sizeof line - n, "%s\n", log_sql_field(sqltext, sql, sizeof sql));
  n = std::strlen(line);
  if (line[n - 1] != '\n') line[n - 1] = '\n';
  log_append(which, line, already_locked, st);
}

}  // namespace

// ------------------------------------------------------------ history logs

int dl_mon_check_log(dl_mon_tbl* tbl, bool already_locked, dl_status_t* status) {
  status->clear();
  if (!tbl || !tbl->log_prefix) return DL_NULL_ARG(status, "tbl");
  time_t now = time(nullptr);
  struct tm today;
  // Without a date no log can be named; a log never opened is never taken
  // for today's.
  if (!local_tm(now, &today)) {
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "no local time for the history log");
    return status->error;
  }
  if (tbl->log.fd > 0 && same_day(&today, &tbl->log_tm)) return 0;
  if (!already_locked && dl_mon_lock_control(status)) return status->error;
  log_open_today(tbl, now, &today, status);
  if (!already_locked) dl_mon_unlock_control(status);
  return status->error;
}

void dl_mon_write_connection_log(const dl_mon_connection* c, bool already_locked,
                                 dl_status_t* status) {
  status->clear();
  if (!c || Dl_mon_days_history == 0) return;
  static char line[kShortLine];
  static char start[32];
  static char last[32];
  dl_mon_log_timestamp(start, c->start_time);
  dl_mon_log_timestamp(last, c->last_activity);
  std::snprintf(line, sizeof line - 1,
                "%s\t%d\t%d\t%d\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%d\t%d\t%s\t%s\t%s\n", c->host,
                c->environmentid, c->processid, c->connectionid, c->node, c->role, c->type,
                c->port, c->pid, c->instance, c->client_host, c->client_pid,
                c->client_connectionid, start, last, c->state);
  size_t n = std::strlen(line);
  if (line[n - 1] != '\n') line[n - 1] = '\n';
  log_append(DL_MON_CONN, line, already_locked, status);
}

void dl_mon_write_statement_log(const dl_mon_statement* stmt, bool already_locked,
                                dl_status_t* status) {
  if (!stmt) {
    status->clear();
    return;
  }
  log_statement_like(DL_MON_STMTS, stmt, already_locked, status);
}

void dl_mon_write_task_log(const dl_mon_task* task, bool already_locked, dl_status_t* status) {
  if (!task) {
    status->clear();
    return;
  }
  static_assert(sizeof(dl_mon_task) == sizeof(dl_mon_statement), "shared layout");
  log_statement_like(DL_MON_TASKS, reinterpret_cast<const dl_mon_statement*>(task),
                     already_locked, status);
}

void dl_mon_write_task_detail_log(const dl_mon_task_detail* d, bool already_locked,
                                  dl_status_t* status) {
  status->clear();
  if (!d || Dl_mon_days_history == 0 || !d->object[0]) return;
  static char line[kShortLine];
  static char start[32];
  static char last[32];
  dl_mon_log_timestamp(start, d->start_time);
  dl_mon_log_timestamp(last, d->last_activity);
  std::snprintf(line, sizeof line - 1, "%s\t%d\t%d\t%s\t%s\t%s\t%s\t%lu\t%lu\t%s\t%.3f\t%.3f\n",
                d->host, d->taskid, d->task_detailid, d->object, d->object_type, start, last,
                static_cast<unsigned long>(d->rows_processed),
                static_cast<unsigned long>(d->keywords_processed), d->state,
                static_cast<double>(d->cpu), static_cast<double>(d->elapsed));
  size_t n = std::strlen(line);
  if (line[n - 1] != '\n') line[n - 1] = '\n';
  log_append(DL_MON_TDTLS, line, already_locked, status);
}

void dl_mon_log_timestamp(char* timestamp, dl_time32_t t) {
  struct tm tm;
  local_tm(static_cast<time_t>(t), &tm);
  int n = std::snprintf(timestamp, 32, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  char zone[32] = "";
  dl_timezone_fmt(zone, dl_timezone_seconds(dl_timezone_current(-1)), DL_TZ_FMT_SIGN);
  std::snprintf(timestamp + n, static_cast<size_t>(32 - n), "%s", zone);
}

// ------------------------------------------------------------ SQL text

namespace {

// Whether an option's name marks a secret.
bool secret_option(const char* name, size_t len) {
  char upper[64];
  if (len >= sizeof upper) len = sizeof upper - 1;
  for (size_t i = 0; i < len; ++i) upper[i] = static_cast<char>(toupper(name[i]));
  upper[len] = '\0';
  return std::strstr(upper, "PASSWORD") || std::strstr(upper, "PWD");
}

// Drops the options whose names hold PASSWORD or PWD from a formatted
// option list (blank-separated, values quoted where needed), in place.
void drop_secret_options(char* list) {
  char* out = list;
  const char* p = list;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '=') ++p;
    size_t name_len = static_cast<size_t>(p - start);
    if (*p == '=') {
      ++p;
      if (*p == '"' || *p == '\'') {
        char q = *p++;
        while (*p && !(*p == q && p[1] != q)) p += (*p == q) ? 2 : 1;
        if (*p) ++p;
      }
      while (*p && *p != ' ') ++p;
    }
    if (secret_option(start, name_len)) continue;
    if (out != list) *out++ = ' ';
    std::memmove(out, start, static_cast<size_t>(p - start));
    out += p - start;
  }
  *out = '\0';
}

}  // namespace

void dl_mon_copy_sql_statement(char* target, const char* source) {
  constexpr int kMax = DL_MON_SQL_SIZE - 3;  // 8,189 characters
  if (!target) return;
  int n = std::snprintf(target, DL_MON_SQL_SIZE, "%-.*s", kMax, source ? source : "");
  if (n >= kMax) {
    std::memcpy(target + kMax - 1, "...", 4);
  } else if (n > 0 && target[n - 1] == ' ') {
    target[n - 1] = '\0';
  }
  char* with = dl_get_sql_options(target);
  if (!with) return;
  static char input[DL_MON_SQL_SIZE];
  static char output[DL_MON_SQL_SIZE];
  dl_strncpy(input, *with ? with + 1 : with, sizeof input);
  dl::Status scratch(0);
  int count = dl_format_options(input, output, sizeof output, 16, &scratch);
  if (count > 0) drop_secret_options(output);
  if (count > 0 && output[0]) {
    size_t room = static_cast<size_t>(target + DL_MON_SQL_SIZE - with);
    std::snprintf(with, room, " %s", output);
    return;
  }
  char* cut = with - 4;
  if (cut > target && cut[-1] == ' ') --cut;
  *cut = '\0';
}

// ------------------------------------------------------------ text report

void dl_mon_dump_timestamp(char* timestamp, dl_time32_t t, dl_time32_t cur_time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  local_tm(static_cast<time_t>(t), &tm);
  if (t / 86400 == cur_time / 86400) {
    int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    std::snprintf(timestamp, 32, "%2d:%02d%s", hour, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm");
  } else {
    std::snprintf(timestamp, 32, "%s %02d", kMonths[tm.tm_mon % 12], tm.tm_mday);
  }
}

void dl_mon_dump_environment_filename(char* filename, int environmentid, const char* node,
                                      int trim) {
  filename[0] = '\0';
  if (trim < 1 || environmentid < 1 || environmentid > Dl_mon_tbls[DL_MON_ENV].avail ||
      !Dl_mon_environments)
    return;
  char name[256];
  dl_strncpy(name, Dl_mon_environments[environmentid - 1].filename, sizeof name);
  if (!node || !*node) {
    dl_trim_filename(name, trim, filename);
    return;
  }
  int room = trim - static_cast<int>(std::strlen(node) + 2);
  if (room < 1) room = 1;
  dl_trim_filename(name, room, filename);
  size_t n = std::strlen(filename);
  if (n + 1 < static_cast<size_t>(trim))
    std::snprintf(filename + n, static_cast<size_t>(trim) - n, "[%s]", node);
}

void dl_mon_dump_connection_filename(char* filename, int connectionidx, int trim) {
  filename[0] = '\0';
  if (connectionidx < 0 || connectionidx >= Dl_mon_tbls[DL_MON_CONN].avail ||
      !Dl_mon_connections)
    return;
  const dl_mon_connection* c = &Dl_mon_connections[connectionidx];
  if (c->environmentid < 1 || c->environmentid > Dl_mon_tbls[DL_MON_ENV].avail) return;
  char node[64];
  dl_strncpy(node, c->node, sizeof node);
  dl_mon_dump_environment_filename(filename, c->environmentid, node, trim);
}

namespace {

const char kEquals[] =
    "==============================================================================";
const char kDashes[] =
    "  ----------------------------------------------------------------------------";

struct Report {
  int opts;
  dl_time32_t now;
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    dl_otrace_msg(opts, "%s", buf);
  }
  void empty() { dl_otrace_lf(opts); }
  void section(const char* title, const char* header, int num, const char* nobody) {
    line("%s", kDashes);
    line("%s", title);
    empty();
    line("%s", header);
    line("%s", kDashes);
    if (num == 0) line("%s", nobody);
  }
};

int entry_num(int which) {
  dl_mon_control_tbl* e = dl_mon_control_entry(which);
  return e ? e->num : 0;
}

void report_counts(Report& r) {
  static const struct {
    const char* label;
    int which;
  } kCounts[] = {{"  Environments:          %d/%d/%d", DL_MON_ENV},
                 {"  Connections:           %d/%d/%d", DL_MON_CONN},
                 {"  Statements:            %d/%d/%d", DL_MON_STMTS},
                 {"  Tasks:                 %d/%d/%d", DL_MON_TASKS},
                 {"  Task Details:          %d/%d/%d", DL_MON_TDTLS},
                 {"  Network Services:      %d/%d/%d", DL_MON_NSRVC},
                 {"  Network Pools:         %d/%d/%d", DL_MON_NPOOL},
                 {"  Network Processes:     %d/%d/%d", DL_MON_NPROC}};
  for (const auto& c : kCounts) {
    dl_mon_control_tbl* e = dl_mon_control_entry(c.which);
    char text[128];
    std::snprintf(text, sizeof text, c.label, e ? e->num : 0, e ? e->avail : 0,
                  Dl_mon_tbls[c.which].avail);
    r.line("%s", text);
  }
}

void report_connections(Report& r) {
  r.section("                                 Connections                                  ",
            "    Number    PID Environment                            Time  State          ",
            entry_num(DL_MON_CONN), "                            No active connections");
  for (int i = 0; Dl_mon_connections && i < Dl_mon_tbls[DL_MON_CONN].avail; ++i) {
    const dl_mon_connection* c = &Dl_mon_connections[i];
    if (c->connectionid == 0) continue;
    char env[64];
    char when[32];
    char state[256];
    dl_mon_dump_connection_filename(env, i, 36);
    dl_mon_dump_timestamp(when, c->last_activity, r.now);
    dl_strncpy(state, c->state, sizeof state);
    r.line("   %7d %6d %-36.36s %7.7s %-16.16s", c->connectionid, c->pid, env, when, state);
  }
}

// Statements and tasks: the same section over either file.
void report_statements(Report& r, int which, const char* title) {
  r.section(title, "    Number Connect Environment                      Elapsed State             ",
            entry_num(which), "                                    None");
  int info = which == DL_MON_STMTS ? DL_MON_SINFO : DL_MON_TINFO;
  for (int i = 0; i < Dl_mon_tbls[which].avail; ++i) {
    const dl_mon_statement* s = static_cast<const dl_mon_statement*>(dl_mon_slot(which, i));
    if (!s || s->statementid == 0) continue;
    const dl_mon_stmt_info* in = static_cast<const dl_mon_stmt_info*>(dl_mon_slot(info, i));
    char env[64] = "";
    if (in) dl_mon_dump_connection_filename(env, in->connectionidx, 32);
    char clock[64];
    dl_fmt_clock(static_cast<double>(s->elapsed), "", clock);
    char state[256];
    char sql[80];
    dl_strncpy(state, s->state, sizeof state);
    dl_strncpy(sql, s->sql_statement, 73);
    r.line("   %7d %7d %-32.32s %7.7s %-16.16s", s->statementid, s->connectionid, env, clock,
           state);
    r.line("     %-.72s", sql);
  }
}

void report_task_details(Report& r) {
  r.section("                                Task Details                                  ",
            "    Number Task    Type     Object                   Elapsed State            ",
            entry_num(DL_MON_TDTLS), "                                    None");
  for (int i = 0; Dl_mon_task_dtls && i < Dl_mon_tbls[DL_MON_TDTLS].avail; ++i) {
    const dl_mon_task_detail* d = &Dl_mon_task_dtls[i];
    if (d->task_detailid == 0) continue;
    char clock[64];
    char type[32];
    char object[128];
    char state[256];
    dl_fmt_clock(static_cast<double>(d->elapsed), "", clock);
    dl_strncpy(type, d->object_type, sizeof type);
    dl_strncpy(object, d->object, sizeof object);
    dl_strncpy(state, d->state, sizeof state);
    r.line("   %7d %7d %-8.8s %-24.24s %7.7s %-16.16s", d->task_detailid, d->taskid, type,
           object, clock, state);
  }
}

void report_network(Report& r) {
  r.section("                             Network Services                                 ",
            "    Number    Port    PID   Max Idle    Last State                            ",
            entry_num(DL_MON_NSRVC), "                            No active network services");
  for (int i = 0; Dl_mon_net_services && i < Dl_mon_tbls[DL_MON_NSRVC].avail; ++i) {
    const dl_mon_net_service* s = &Dl_mon_net_services[i];
    if (s->serviceid == 0) continue;
    char when[32];
    char state[256];
    dl_mon_dump_timestamp(when, s->last_activity, r.now);
    dl_strncpy(state, s->state, sizeof state);
    r.line("   %7d %6d %6d %6d %4d %7.7s %-36.36s", s->serviceid, s->port, s->pid,
           s->max_processes, s->idle_timeout, when, state);
  }
  r.section("                               Network Pools                                  ",
            "    Number Service Process Growth    Last Environment                         ",
            entry_num(DL_MON_NPOOL), "                            No active network pools");
  for (int i = 0; Dl_mon_net_pools && i < Dl_mon_tbls[DL_MON_NPOOL].avail; ++i) {
    const dl_mon_net_pool* p = &Dl_mon_net_pools[i];
    if (p->poolid == 0) continue;
    char procs[32];
    char growth[32];
    char when[32];
    char env[64];
    char node[64];
    std::snprintf(procs, sizeof procs, "%d/%d", p->initial_processes, p->max_processes);
    std::snprintf(growth, sizeof growth, "%d/%d", p->growth_threshold, p->growth_increment);
    dl_mon_dump_timestamp(when, p->last_activity, r.now);
    dl_strncpy(node, p->node, sizeof node);
    dl_mon_dump_environment_filename(env, p->environmentid, node, 36);
    r.line("   %7d %7d %7.7s %6.6s %7.7s %-36.36s", p->poolid, p->serviceid, procs, growth, when,
           env);
  }
  r.section("                             Network Processes                                ",
            "    Number Service Pool    PID   Conn   Last Tran  State                      ",
            entry_num(DL_MON_NPROC), "                            No active network processes");
  for (int i = 0; Dl_mon_net_processes && i < Dl_mon_tbls[DL_MON_NPROC].avail; ++i) {
    const dl_mon_net_process* p = &Dl_mon_net_processes[i];
    if (p->processid == 0) continue;
    char when[32];
    char transport[9];
    char state[256];
    dl_mon_dump_timestamp(when, p->last_activity, r.now);
    std::memcpy(transport, p->transport, 8);
    transport[8] = '\0';
    dl_strncpy(state, p->state, sizeof state);
    r.line("   %7d %7d %4d %6d %6d %7.7s %-8.8s %-25.25s", p->processid, p->serviceid, p->poolid,
           p->pid, p->connectionid, when, transport, state);
  }
}

}  // namespace

void dl_mon_dump(const char* msg) {
  if (!Dl_mon_control) return;
  bool locked = false;
  Report r{0, dl_time32(nullptr)};
  if (dl_signal_is_safe()) {
    dl::Status st(0);
    locked = dl_trace_lock(&st) == 0;
    if (locked) r.opts = DL_TRACE_OPT_NO_TLOCK;
  }
  r.line("%s", kEquals);
  r.empty();
  if (msg && *msg) r.line("  %s", msg);
  report_counts(r);
  report_connections(r);
  report_statements(r, DL_MON_STMTS,
                    "                                 Statements                                   ");
  report_statements(r, DL_MON_TASKS,
                    "                                   Tasks                                      ");
  report_task_details(r);
  report_network(r);
  r.empty();
  r.line("%s", kEquals);
  if (locked) {
    dl::Status st(0);
    dl_trace_unlock(&st);
  }
}

// ------------------------------------------------------------ process dumps

namespace {

// The stack file of a dump: made here with O_EXCL, so that a name already
// taken (a planted link among them) leaves the column empty.
void dump_stack_file(const char* dumps, int number, char* out, size_t size) {
  out[0] = '\0';
  char path[kPathSize + 64];
  int n = std::snprintf(path, sizeof path, "%s%cstack_%05d.txt", dumps, '/', number);
  if (n < 0 || n >= kPathSize) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) return;
  close(fd);
  dl::Status st(0);
  if (dl_stack_trace_file(path, number, 1, &st) == 0) dl_strncpy(out, path, size);
}

void dump_memory_file(const char* dumps, int parm, char* out, size_t size) {
  out[0] = '\0';
  if (!dl_getenv("VORQUAL_DUMP_FILE")) return;
  char path[kPathSize + 64];
  int n = std::snprintf(path, sizeof path, "%s%cdump_%d.dmp", dumps, '/', parm);
  if (n < 0 || n >= kPathSize) return;
  dl::Status st(0);
  if (dl_stack_dump_file(path, parm, &st) == 0) dl_strncpy(out, path, size);
}

// Counts a dump under the control lock: its number, or 0.
int dump_count(dl_status_t* st) {
  if (dl_mon_lock_control(st)) return 0;
  dl_mon_control_tbl* e = &Dl_mon_control->process_dumps_tbl;
  int number = 0;
  if (e->sequence < 0 || e->sequence == INT32_MAX) {
    dl_status_fail(st, DL_EXCEPTION, __FILE__, __func__, __LINE__);
    dl_status_text(st->buffer, "dlmon process_dumps_tbl.sequence out of range");
  } else {
    e->num += 1;
    e->sequence += 1;
    number = e->sequence;
  }
  if (dl_mon_unlock_control(st)) return 0;
  return st->error ? 0 : number;
}

}  // namespace

int dl_mon_write_process_dump(int parm, int connectionid, int statementid, dl_status_t* status) {
  status->clear();
  if (!Dl_mon_control) return 0;
  if (Dl_mon_debug) dl_trace_msg("-> %s %s", "dl_mon_write_process_dump", dl_signal_desc(parm));
  char dumps[kPathSize];
  std::snprintf(dumps, sizeof dumps, "%s%c%s", dl_mon_logs_dir(), '/', "dumps");
  int number = dump_count(status);
  if (number == 0) return status->error;
  static char stack_name[kPathSize];
  static char dump_name[kPathSize];
  dump_stack_file(dumps, number, stack_name, sizeof stack_name);
  dump_memory_file(dumps, parm, dump_name, sizeof dump_name);
  static char line[kDumpLine];
  int n = std::snprintf(line, sizeof line, "%d\t%s\t", number, Dl_mon_host);
  auto add = [&](const char* format, auto... args) {
    if (n >= 0 && n < static_cast<int>(sizeof line))
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), format, args...);
  };
  if (connectionid >= 0) add("%d\t", connectionid);
  else add("\t");
  if (statementid >= 0) add("%d\t", statementid);
  else add("\t");
  add("%s\t", dl_signal_desc(parm));
  struct tm tm;
  local_tm(time(nullptr), &tm);
  add("%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d\t", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
      tm.tm_hour, tm.tm_min, tm.tm_sec);
  add("%s\t%s\n", stack_name, dump_name);
  if (n >= static_cast<int>(sizeof line)) line[sizeof line - 2] = '\n';
  char path[kPathSize];
  std::snprintf(path, sizeof path, "%s%c%s", dl_mon_logs_dir(), '/', "processdumps.txt");
  static dl_log log;
  std::memset(&log, 0, sizeof log);
  if (log_open(&log, path, status) == 0 &&
      dl_log_write(&log, line, static_cast<int>(std::strlen(line)), status) == 0)
    Dl_mon_control->process_dumps_tbl.timestamp = dl_time32(nullptr);
  dl::Status scratch(0);
  dl_log_close(&log, status->error ? &scratch : status);
  if (Dl_mon_debug) dl_trace_msg("<- %s %d", "dl_mon_write_process_dump", status->error);
  return status->error;
}
