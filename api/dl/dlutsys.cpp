// System information: gathering the record once per process, refreshing
// its changing fields on every request, items by name and the trace
// switches of DL_SYS_DEBUG.

#include "dlfile.h"
#include "dlutsys.h"

#include <pthread.h>
#include <pwd.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "dlerror.h"
#include "dlmask.h"
#include "dlmem.h"
#include "dlodbc.h"
#include "dloption.h"
#include "dlsignal.h"
#include "dlsocket.h"
#include "dlsys.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutil.h"
#include "dlutstr.h"


namespace {

dl::GlobalObject<dl::Mtx> Dl_sys_mtx("Dl_sys_mtx", __FILE__, __LINE__);
dl_sysinfo_t Dl_sysinfo_cache;
// 0 not gathered, -1 gathering, 1 cached.
std::atomic<int32_t> Dl_sysinfo_called{0};
// Odd while the cache is being written: a copy taken without the lock is
// good only when the count was even and unchanged around it.
std::atomic<uint32_t> Dl_sysinfo_seq{0};
int32_t Dl_sys_initialized = 0;
dl_sysinfo_debug_t Dl_sys_debug;

constexpr const char* kDriverName = "Vorqual";
constexpr size_t kLineSize = 512;     // lines of /etc/os-release and /proc/cpuinfo
constexpr size_t kMeminfoPiece = 80;  // pieces of /proc/meminfo
constexpr int kOdbcInfoSize = 16384;
constexpr size_t kMaxPhysical = 256;  // physical processors told apart

// Bounded copy into a record field; a text that does not fit ends in "..."
// so that the cut shows.
template <size_t N>
void set_field(char (&field)[N], const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n < N) {
    std::memcpy(field, text, n + 1);
    return;
  }
  std::memcpy(field, text, N - 4);
  std::memcpy(field + N - 4, "...", 4);
}

bool trace_failures() { return Dl_sys_debug.debug || Dl_sys_debug.exceptions; }

void trace_open_failure(const char* routine, const char* file, int err) {
  if (!trace_failures()) return;
  char text[256];
  dl_trace_msg("   %s: dl_posix_fopen against %s failed: [%d %d (%s)]", routine, file,
               dl_errno_to_dlmsg(err), err, dl_error_msg_r(err, text, sizeof text));
}

// Reads lines of at most kLineSize - 1 characters; the rest of a longer
// line is skipped so that its tail is never taken for a line.
bool read_line(FILE* f, char (&line)[kLineSize]) {
  if (!std::fgets(line, sizeof line, f)) return false;
  size_t n = std::strlen(line);
  if (n && line[n - 1] == '\n') {
    line[n - 1] = '\0';
    return true;
  }
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
  }
  return true;
}

// *Operating system*: NAME and VERSION of /etc/os-release without their
// enclosing quotes.
void gather_os_release(dl_sysinfo_t* info) {
  set_field(info->operating_system_class, "LINUX");
  FILE* f = dl_posix_fopen("/etc/os-release", "re");
  if (!f) {
    trace_open_failure("dl_sysinfo_linux_os", "/etc/os-release", errno);
    return;
  }
  char line[kLineSize];
  while (read_line(f, line)) {
    bool name = std::strncmp(line, "NAME=", 5) == 0;
    if (!name && std::strncmp(line, "VERSION=", 8) != 0) continue;
    char* value = line + (name ? 5 : 8);
    size_t n = std::strlen(value);
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
      ++value;
      n -= 2;
    }
    value[n] = '\0';
    if (name)
      set_field(info->operating_system_name, value);
    else
      set_field(info->operating_system_version, value);
  }
  std::fclose(f);
}

// The value of a cpuinfo line: after its first ':' and blanks, without
// trailing white space.
const char* cpuinfo_value(char* line) {
  char* p = std::strchr(line, ':');
  if (!p) return "";
  for (++p; *p == ' ' || *p == '\t'; ++p) {
  }
  size_t n = std::strlen(p);
  while (n && std::isspace(static_cast<unsigned char>(p[n - 1]))) p[--n] = '\0';
  return p;
}

struct Physical {
  int id;
  int cores;
};

void describe_processors(dl_sysinfo_t* info, const Physical* cpus, size_t count,
                         const char* model) {
  char text[sizeof info->processors * 2] = "";
  size_t used = 0;
  int seen[kMaxPhysical];
  size_t nseen = 0;
  for (size_t i = count; i-- > 0;) {
    int cores = cpus[i].cores;
    bool known = false;
    for (size_t k = 0; k < nseen && !known; ++k) known = seen[k] == cores;
    if (known) continue;
    seen[nseen++] = cores;
    int members = 0;
    for (size_t j = 0; j < count; ++j) members += cpus[j].cores == cores;
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%s%d(%d)",
                                              nseen > 1 ? "," : "", members, cores));
    if (used >= sizeof text) break;
  }
  char out[sizeof info->processors * 2];
  std::snprintf(out, sizeof out, "%s: %s", text, model);
  set_field(info->processors, out);
}

}  // namespace

void dl_sysinfo_read_cpuinfo(FILE* f, dl_sysinfo_t* info) {
  Physical cpus[kMaxPhysical];
  size_t count = 0;
  int current = -1;
  int logical = 0;
  bool have_alignment = false;
  char model[kLineSize] = "";
  bool have_model = false;
  char line[kLineSize];
  while (read_line(f, line)) {
    if (!have_model && std::strncmp(line, "model name", 10) == 0) {
      dl_strncpy(model, cpuinfo_value(line), sizeof model);
      have_model = true;
    } else if (std::strncmp(line, "physical id", 11) == 0) {
      ++logical;
      int id = std::atoi(cpuinfo_value(line));
      current = -1;
      bool known = false;
      for (size_t i = 0; i < count && !known; ++i) known = cpus[i].id == id;
      if (!known && count < kMaxPhysical) {
        cpus[count] = Physical{id, 0};
        current = static_cast<int>(count++);
      }
    } else if (std::strncmp(line, "cpu cores", 9) == 0) {
      if (current >= 0) cpus[current].cores = std::atoi(cpuinfo_value(line));
    } else if (!have_alignment && std::strncmp(line, "cache_alignment", 15) == 0) {
      have_alignment = true;
      if (info->hardware_address_size == 0)
        info->hardware_address_size = std::atoi(cpuinfo_value(line));
    }
  }
  int cores = 0;
  for (size_t i = 0; i < count; ++i) cores += cpus[i].cores;
  info->total_processors = static_cast<int32_t>(count);
  info->total_logical_processors = logical;
  info->total_cores = cores;
  describe_processors(info, cpus, count, model);
}

namespace {

void gather_cpuinfo(dl_sysinfo_t* info) {
  FILE* f = dl_posix_fopen("/proc/cpuinfo", "re");
  if (f) {
    dl_sysinfo_read_cpuinfo(f, info);
    std::fclose(f);
  } else {
    trace_open_failure("dl_sysinfo_linux_cpu", "/proc/cpuinfo", errno);
  }
  if (info->total_processors == 0) {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    if (n > 0) info->total_processors = static_cast<int32_t>(n);
  }
}

void gather_meminfo(dl_sysinfo_t* info) {
  FILE* f = dl_posix_fopen("/proc/meminfo", "re");
  if (!f) return;
  char piece[kMeminfoPiece];
  while (std::fgets(piece, sizeof piece, f)) {
    if (std::strncmp(piece, "MemTotal:", 9) != 0) continue;
    char* p = piece + 9;
    while (*p == ' ' || *p == '\t') ++p;
    // "16318396 kB": the parser takes the unit right after the number.
    char text[kMeminfoPiece];
    size_t n = 0;
    for (; *p && *p != '\n'; ++p)
      if (*p != ' ' && *p != '\t') text[n++] = *p;
    text[n] = '\0';
    off64_t bytes = dl_parse_bytes(text);
    if (bytes > 0) info->total_memory = static_cast<int32_t>(bytes / 1048576);
    break;
  }
  std::fclose(f);
}

void gather_names(dl_sysinfo_t* info) {
  dl::Status st;
  if (!info->nodename[0]) dl::Socket::get_nodename(info->nodename, sizeof info->nodename, &st);
  if (!info->full_nodename[0])
    dl::Socket::get_full_nodename(info->full_nodename, sizeof info->full_nodename, &st);
  if (!info->full_nodename[0]) return;
  if (!info->ipv4_address[0])
    dl::Socket::get_ip_address(info->full_nodename, 4, info->ipv4_address,
                               sizeof info->ipv4_address, &st);
  if (!info->ipv6_address[0])
    dl::Socket::get_ip_address(info->full_nodename, 6, info->ipv6_address,
                               sizeof info->ipv6_address, &st);
}

// The distribution tag from the name, version and kernel release.
void distribution_tag(dl_sysinfo_t* info) {
  const char* name = info->operating_system_name;
  const char* prefix = strcasestr(name, "ubuntu") ? "ubuntu"
                       : strcasestr(name, "suse") ? "sle"
                                                  : nullptr;
  if (prefix) {
    const char* v = info->operating_system_version;
    while (*v && !std::isdigit(static_cast<unsigned char>(*v))) ++v;
    if (*v)
      std::snprintf(info->operating_system_package, sizeof info->operating_system_package, "%s%d",
                    prefix, std::atoi(v));
    return;
  }
  const char* el = std::strstr(info->operating_system_kernel, ".el");
  if (!el) return;
  ++el;
  size_t n = std::strcspn(el, "._");
  if (n >= sizeof info->operating_system_package) n = sizeof info->operating_system_package - 1;
  std::memcpy(info->operating_system_package, el, n);
  info->operating_system_package[n] = '\0';
}

void gather_uname(dl_sysinfo_t* info) {
  struct utsname u;
  if (uname(&u) != 0) return;
  set_field(info->hardware, u.machine);
  if (!info->nodename[0] || std::strcmp(info->nodename, "localhost") == 0) {
    size_t n = std::strcspn(u.nodename, ".");
    if (n >= sizeof info->nodename) n = sizeof info->nodename - 1;
    std::memcpy(info->nodename, u.nodename, n);
    info->nodename[n] = '\0';
  }
  set_field(info->operating_system_kernel, u.release[0] ? u.release : u.version);
  if (!info->operating_system_version[0])
    set_field(info->operating_system_version, info->operating_system_kernel);
  if (!info->operating_system_name[0]) set_field(info->operating_system_name, u.sysname);
  distribution_tag(info);
}

void gather_users(dl_sysinfo_t* info) {
  if (!info->login[0] && getlogin_r(info->login, sizeof info->login) != 0) info->login[0] = '\0';
  if (!info->username[0]) dl_getusername(info->username, sizeof info->username);
  if (!info->full_username[0]) set_field(info->full_username, info->username);
  const char* slash = std::strchr(info->full_username, '\\');
  const char* bare = slash ? slash + 1 : info->full_username;
  if (!std::strchr(info->full_username, '(') && strcasecmp(bare, info->username) != 0) {
    char text[sizeof info->full_username * 2 + 4];
    std::snprintf(text, sizeof text, "%s (%s)", info->full_username, info->username);
    set_field(info->full_username, text);
  }
  if (!info->login[0]) set_field(info->login, info->full_username);
}

// Non-ASCII bytes become blanks, then white space is packed.
template <size_t N>
void clean_text(char (&field)[N]) {
  for (size_t i = 0; i < N && field[i]; ++i)
    if (static_cast<unsigned char>(field[i]) > 127) field[i] = ' ';
  dl_pack(field);
}

void gather_defaults(dl_sysinfo_t* info) {
  if (!info->hardware_model[0]) set_field(info->hardware_model, info->hardware);
  if (info->hardware_address_size == 0) info->hardware_address_size = 64;
  if (info->total_processors == 0) info->total_processors = 1;
  if (info->total_cores == 0) info->total_cores = info->total_processors;
  if (info->total_logical_processors == 0) info->total_logical_processors = info->total_cores;
  if (!info->processors[0])
    std::snprintf(info->processors, sizeof info->processors, "%d processor(s)",
                  info->total_processors);
}

void gather_cleanup(dl_sysinfo_t* info) {
  if (!info->operating_system[0]) {
    char text[sizeof info->operating_system * 2 + 2];
    std::snprintf(text, sizeof text, "%s %s", info->operating_system_name,
                  info->operating_system_version);
    set_field(info->operating_system, text);
  }
  if (!info->full_nodename[0]) set_field(info->full_nodename, info->nodename);
  if (!info->nodename[0]) {
    size_t n = std::strcspn(info->full_nodename, ".");
    if (n >= sizeof info->nodename) n = sizeof info->nodename - 1;
    std::memcpy(info->nodename, info->full_nodename, n);
    info->nodename[n] = '\0';
  }
  clean_text(info->processors);
  clean_text(info->operating_system_name);
  clean_text(info->operating_system);
  clean_text(info->hardware_model);
  if (!info->ipv4_address[0]) set_field(info->ipv4_address, "Not available");
  if (!info->ipv6_address[0]) set_field(info->ipv6_address, "Not available");
  info->compilation_address_size = 64;
  if (info->hardware_address_size == 64)
    set_field(info->configuration, "64-bit");
  else
    std::snprintf(info->configuration, sizeof info->configuration, "64-bit on %d-bit hardware",
                  info->hardware_address_size);
}

// One argument for ARGS: its secrets masked, quoted for the shell when it
// holds a blank. Null without memory; the text is on handle 2.
char* args_piece(const char* arg) {
  size_t len = std::strlen(arg);
  size_t masked_len = dl_mask_secrets(arg, len, nullptr, 0);
  char* masked = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, masked_len + 1));
  if (!masked) return nullptr;
  dl_mask_secrets(arg, len, masked, masked_len + 1);
  if (!std::strchr(masked, ' ')) return masked;
  char* quoted = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, 5 * masked_len + 3));
  if (quoted) dl_shell_quote(quoted, masked);
  dl_mem_free(DL_MEM_DATA_HANDLE, masked);
  return quoted;
}

// Whole arguments while they fit; " ..." marks those left off.
void gather_args(dl_sysinfo_t* info, int argc, char** argv) {
  if (argc == 1) {
    set_field(info->args, "None");
    return;
  }
  constexpr size_t kMore = 4;  // " ..."
  size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    char* piece = args_piece(argv[i]);
    size_t n = piece ? std::strlen(piece) : 0;
    size_t sep = used ? 1 : 0;
    size_t room = sizeof info->args - 1 - (i + 1 < argc ? kMore : 0);
    if (!piece || used + sep + n > room) {
      if (piece) dl_mem_free(DL_MEM_DATA_HANDLE, piece);
      std::memcpy(info->args + used, used ? " ..." : "...", used ? 5 : 4);
      return;
    }
    if (sep) info->args[used++] = ' ';
    std::memcpy(info->args + used, piece, n + 1);
    used += n;
    dl_mem_free(DL_MEM_DATA_HANDLE, piece);
  }
}

void gather_program(dl_sysinfo_t* info, dl::Status* st) {
  int argc = 0;
  char** argv = nullptr;
  dl_argcargv(&argc, &argv);
  if (argc < 1 || !argv) {
    set_field(info->program, "Unavailable");
    set_field(info->args, "Unavailable");
    return;
  }
  if (!dl_hardpath(argv[0], info->program, sizeof info->program, 0, st)) {
    st->clear();
    set_field(info->program, argv[0]);
  }
  gather_args(info, argc, argv);
  for (int i = 0; i < argc; ++i) dl_mem_free(DL_MEM_DATA_HANDLE, argv[i]);
  dl_mem_free(DL_MEM_DATA_HANDLE, argv);
}

void gather(dl_sysinfo_t* info, dl::Status* st) {
  gather_os_release(info);
  gather_cpuinfo(info);
  gather_meminfo(info);
  gather_names(info);
  gather_uname(info);
  gather_users(info);
  gather_defaults(info);
  gather_cleanup(info);
  gather_program(info, st);
}

void environment_tmpdir(dl_sysinfo_t* info) {
  char dir[DL_PATH_SIZE];
  dl_tmpdir(dir, sizeof dir);
  if (!dir[0]) {
    set_field(info->tmpdir, "Not set");
    return;
  }
  if (std::strcmp(dir, info->tmpdir) == 0) return;
  int err = dl_check_tmpdir();
  const char* marker = err == 0        ? ""
                       : err == EACCES ? "  *** INACCESSIBLE ***"
                       : err == ENOENT ? "  *** NONEXISTENT ***"
                                       : " *** INVALID ***";
  // The marker always shows: the directory is cut before it when both do
  // not fit.
  size_t room = sizeof info->tmpdir - 1 - std::strlen(marker);
  std::snprintf(info->tmpdir, sizeof info->tmpdir, "%.*s%s", static_cast<int>(room), dir, marker);
}

void environment_odbc(dl_sysinfo_t* info) {
  set_field(info->reg_odbc_drv, "Not installed");
  set_field(info->reg_odbc_ver, "Not installed");
  char* list = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, kOdbcInfoSize));
  if (!list) return;
  dl::Status st;
  if (dl_odbc_info(kDriverName, list, kOdbcInfoSize, &st) != 0) {
    if (trace_failures())
      dl_trace_msg("   %s: [%d %d (%s) (%s)]", "dl_sysinfo_reg_odbc", st.error, st.info, st.buffer,
                   st.native_error);
    dl_mem_free(DL_MEM_DATA_HANDLE, list);
    return;
  }
  set_field(info->reg_odbc_drv, "Unavailable");
  set_field(info->reg_odbc_ver, "Unavailable");
  for (const char* line = list; *line; line += std::strlen(line) + 1) {
    if (strncasecmp(line, "Driver = ", 9) == 0) set_field(info->reg_odbc_drv, line + 9);
    if (strncasecmp(line, "VersionInstalled = ", 19) == 0) set_field(info->reg_odbc_ver, line + 19);
  }
  dl_mem_free(DL_MEM_DATA_HANDLE, list);
}

// The fields that change while the process runs.
void dl_sysinfo_environment(dl_sysinfo_t* info) {
  info->pid = dl_getpid();
  info->tid = dl_gettid();
  info->endian = 2;
  set_field(info->vorqual_home, dl_home_path());
  set_field(info->vorqual_data, dl_data_path());
  set_field(info->vorqual_libs, dl_lib_path());
  dl::Status st;
  if (dl_vorqual_filename(info->vorqual_env, sizeof info->vorqual_env, "dl_sysinfo_environment",
                          &st) != 0)
    set_field(info->vorqual_env, "Not set");
  const char* path = dl_getenv("PATH");
  set_field(info->path, path ? path : "Not set");
  const char* classpath = dl_getenv("CLASSPATH");
  set_field(info->classpath, classpath ? classpath : "Not set");
  const char* libpath = dl_libpath();
  set_field(info->libpath, libpath && libpath[0] ? libpath : "Not set");
  if (!dl_signal_is_safe()) return;
  if (!getcwd(info->cwd, sizeof info->cwd - 1)) set_field(info->cwd, "Unavailable");
  environment_tmpdir(info);
  environment_odbc(info);
  ssize_t stack = dl_stack_size();
  info->stack_size = stack > 0 ? static_cast<int32_t>(stack / 1024) : 0;
  info->parent_pid = dl_getppid();
}

// Copies the cache when it is complete and not being rewritten.
bool copy_cache(dl_sysinfo_t* info) {
  if (Dl_sysinfo_called.load(std::memory_order_acquire) != 1) return false;
  uint32_t before = Dl_sysinfo_seq.load(std::memory_order_acquire);
  if (before & 1) return false;
  std::memcpy(info, &Dl_sysinfo_cache, sizeof *info);
  std::atomic_thread_fence(std::memory_order_acquire);
  return Dl_sysinfo_seq.load(std::memory_order_relaxed) == before &&
         Dl_sysinfo_called.load(std::memory_order_relaxed) == 1;
}

void store_cache(const dl_sysinfo_t* info) {
  Dl_sysinfo_seq.fetch_add(1, std::memory_order_acq_rel);
  std::memcpy(&Dl_sysinfo_cache, info, sizeof *info);
  Dl_sysinfo_seq.fetch_add(1, std::memory_order_release);
}

void dl_sysinfo_init() {
  dl::MtxGuard guard(Dl_sys_mtx.obj);
  if (Dl_sys_initialized) return;
  Dl_sys_initialized = 1;
  std::memset(&Dl_sys_debug, 0, sizeof Dl_sys_debug);
  const char* value = dl_getenv("DL_SYS_DEBUG");
  if (!value || !value[0]) return;
  char options[DL_SYSINFO_OPTIONS_MAX + 1];
  dl_strncpy(options, value, sizeof options);
  dl_trace_msg("%s:  initializing options [%s]", "DL_SYS_DEBUG", options);
  dl::Status st;
  if (dl_sysinfo_debug_config(options, &st) != 0)
    dl_trace_msg("%s:  WARNING: invalid options [%s]", "DL_SYS_DEBUG", options);
}

bool cached_request(dl_sysinfo_t* info) {
  if (!copy_cache(info)) return false;
  if (Dl_sys_debug.parms) dl_trace_msg("   %s: [%p] []", "dl_sysinfo", static_cast<void*>(info));
  dl_sysinfo_environment(info);
  return true;
}

}  // namespace

int dl_sysinfo(dl_sysinfo_t* info, dl_status_t* status) {
  status->clear();
  if (!info) return DL_NULL_ARG(status, "info");
  if (dl::Socket::init(status)) return status->error;
  if (cached_request(info)) return 0;
  if (!dl_signal_is_safe() || dl_signal_is_terminating()) {
    std::memset(info, 0, sizeof *info);
    return 0;
  }
  {
    dl::MtxGuard guard(Dl_sys_mtx.obj);
    if (Dl_sysinfo_called.load() == 1) {
      std::memcpy(info, &Dl_sysinfo_cache, sizeof *info);
    } else {
      std::memset(info, 0, sizeof *info);
      if (Dl_sysinfo_called.load() == -1) return 0;
      Dl_sysinfo_called.store(-1);
      dl_sysinfo_init();
      if (Dl_sys_debug.parms)
        dl_trace_msg("-> %s: [%p] []", "dl_sysinfo", static_cast<void*>(info));
      gather(info, status);
      dl_sysinfo_environment(info);
      store_cache(info);
      Dl_sysinfo_called.store(1, std::memory_order_release);
      if (Dl_sys_debug.parms || (Dl_sys_debug.exceptions && status->error))
        dl_trace_msg("<-%c%s: [%p] [%d %d %d %s]", status->error ? '*' : ' ', "dl_sysinfo",
                     static_cast<void*>(info), status->error, status->warn, status->info,
                     status->buffer);
      return status->error;
    }
  }
  dl_sysinfo_environment(info);
  return 0;
}

int dl_sysinfo_clear(void) {
  dl::MtxGuard guard(Dl_sys_mtx.obj);
  Dl_sysinfo_called.store(0);
  return 0;
}

int dl_sysinfo_exists(const char* buffer) {
  return buffer && buffer[0] && std::strcmp(buffer, "Not available") != 0;
}

char* dl_getusername(char* buf, size_t size) {
  if (!buf || size == 0) return buf;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t work_size = hint > 0 ? static_cast<size_t>(hint) : 16384;
  char* work = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, work_size));
  if (!work) return buf;
  struct passwd pw, *found = nullptr;
  if (getpwuid_r(geteuid(), &pw, work, work_size, &found) == 0 && found)
    dl_strncpy(buf, pw.pw_name, size);
  dl_mem_free(DL_MEM_DATA_HANDLE, work);
  return buf;
}

namespace {

enum ItemKind { kText, kInt, kBits, kMegabytes, kEndian, kStack };

struct Item {
  const char* name;
  ItemKind kind;
  size_t offset;  // of the field in dl_sysinfo_t
};

#define DL_SYSINFO_ITEM(name, kind, field) \
  { name, kind, offsetof(dl_sysinfo_t, field) }
const Item kItems[] = {
    DL_SYSINFO_ITEM("HARDWARE", kText, hardware),
    DL_SYSINFO_ITEM("HARDWARE_MODEL", kText, hardware_model),
    DL_SYSINFO_ITEM("HARDWARE_ADDRESS_SIZE", kBits, hardware_address_size),
    DL_SYSINFO_ITEM("TOTAL_MEMORY", kMegabytes, total_memory),
    DL_SYSINFO_ITEM("TOTAL_PROCESSORS", kInt, total_processors),
    DL_SYSINFO_ITEM("TOTAL_CORES", kInt, total_cores),
    DL_SYSINFO_ITEM("TOTAL_LOGICAL_PROCESSORS", kInt, total_logical_processors),
    DL_SYSINFO_ITEM("OPERATING_SYSTEM", kText, operating_system),
    DL_SYSINFO_ITEM("OPERATING_SYSTEM_NAME", kText, operating_system_name),
    DL_SYSINFO_ITEM("OPERATING_SYSTEM_VERSION", kText, operating_system_version),
    DL_SYSINFO_ITEM("OPERATING_SYSTEM_KERNEL", kText, operating_system_kernel),
    DL_SYSINFO_ITEM("OPERATING_SYSTEM_PACKAGE", kText, operating_system_package),
    DL_SYSINFO_ITEM("NODENAME", kText, nodename),
    DL_SYSINFO_ITEM("FULL_NODENAME", kText, full_nodename),
    DL_SYSINFO_ITEM("IPV4_ADDRESS", kText, ipv4_address),
    DL_SYSINFO_ITEM("IPV6_ADDRESS", kText, ipv6_address),
    DL_SYSINFO_ITEM("USERNAME", kText, username),
    DL_SYSINFO_ITEM("FULL_USERNAME", kText, full_username),
    DL_SYSINFO_ITEM("LOGIN", kText, login),
    DL_SYSINFO_ITEM("PARENT_PID", kInt, parent_pid),
    DL_SYSINFO_ITEM("PID", kInt, pid),
    DL_SYSINFO_ITEM("TID", kInt, tid),
    DL_SYSINFO_ITEM("ENDIAN", kEndian, endian),
    DL_SYSINFO_ITEM("STACK_SIZE", kStack, stack_size),
    DL_SYSINFO_ITEM("COMPILATION_ADDRESS_SIZE", kBits, compilation_address_size),
    DL_SYSINFO_ITEM("CONFIGURATION", kText, configuration),
    DL_SYSINFO_ITEM("CWD", kText, cwd),
    DL_SYSINFO_ITEM("TMPDIR", kText, tmpdir),
    DL_SYSINFO_ITEM("VORQUAL_HOME", kText, vorqual_home),
    DL_SYSINFO_ITEM("VORQUAL_DATA", kText, vorqual_data),
    DL_SYSINFO_ITEM("VORQUAL_LIBS", kText, vorqual_libs),
    DL_SYSINFO_ITEM("VORQUAL_ENV", kText, vorqual_env),
    DL_SYSINFO_ITEM("REG_ODBC_DRV", kText, reg_odbc_drv),
    DL_SYSINFO_ITEM("REG_ODBC_VER", kText, reg_odbc_ver),
    DL_SYSINFO_ITEM("PROGRAM", kText, program),
    DL_SYSINFO_ITEM("ARGS", kText, args),
    DL_SYSINFO_ITEM("PATH", kText, path),
    DL_SYSINFO_ITEM("LIBPATH", kText, libpath),
    DL_SYSINFO_ITEM("CLASSPATH", kText, classpath),
};
#undef DL_SYSINFO_ITEM

void item_text(const Item& item, const dl_sysinfo_t* info, char* buffer) {
  const char* base = reinterpret_cast<const char*>(info) + item.offset;
  int32_t n = 0;
  if (item.kind != kText) std::memcpy(&n, base, sizeof n);
  switch (item.kind) {
    case kText:
      std::strcpy(buffer, base);
      break;  // fields are terminated and sized as documented
    case kInt:
      std::sprintf(buffer, "%d", n);
      break;
    case kBits:
      std::sprintf(buffer, "%d-bit", n);
      break;
    case kMegabytes:
      std::sprintf(buffer, "%d MB", n);
      break;
    case kEndian:
      std::strcpy(buffer, n == 1 ? "BIG" : n == 2 ? "LITTLE" : "UNKNOWN");
      break;
    case kStack:
      if (n == 0)
        std::strcpy(buffer, "Unlimited");
      else
        std::sprintf(buffer, "%d KB", n);
      break;
  }
}

}  // namespace

char* dl_sysinfo_item(const char* passed_item, char* buffer) {
  if (!buffer) return buffer;
  char item[DL_SYSINFO_ITEM_NAME_MAX + 1];
  dl_strncpy(item, passed_item ? passed_item : "", sizeof item);
  for (char* p = item; *p; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (Dl_sys_debug.parms) dl_trace_msg("-> %s: [%s] []", "dl_sysinfo_item", item);
  const Item* found = nullptr;
  for (const Item& it : kItems)
    if (std::strcmp(it.name, item) == 0) found = &it;
  if (!found) {
    std::strcpy(buffer, "UNKNOWN SYSINFO ITEM");
  } else {
    buffer[0] = '\0';
    auto* info =
        static_cast<dl_sysinfo_t*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, sizeof(dl_sysinfo_t)));
    if (info) {
      dl::Status st;
      dl_sysinfo(info, &st);
      item_text(*found, info, buffer);
      dl_mem_free(DL_MEM_DATA_HANDLE, info);
    }
  }
  if (Dl_sys_debug.parms) dl_trace_msg("<- %s: [%s] [%s]", "dl_sysinfo_item", item, buffer);
  return buffer;
}

namespace {

const dl_options_t kDebugOptions[] = {
    {0, "PARMS", 0, 0, 0, nullptr, 0},      {0, "CLOCKS", 0, 0, 0, nullptr, 0},
    {0, "CTRLBLKS", 0, 0, 0, nullptr, 0},   {0, "DEBUG", 0, 0, 0, nullptr, 0},
    {0, "EXCEPTIONS", 0, 0, 0, nullptr, 0}, {0, "MEMORY", 0, 0, 0, nullptr, 0},
    {0, "OFF", 0, 0, 0, nullptr, 0},
};
constexpr int kDebugRows = sizeof kDebugOptions / sizeof kDebugOptions[0];
constexpr int kOffRow = kDebugRows - 1;

int32_t* debug_flag(int row) {
  int32_t* flags[] = {&Dl_sys_debug.parms, &Dl_sys_debug.clocks,     &Dl_sys_debug.ctrlblks,
                      &Dl_sys_debug.debug, &Dl_sys_debug.exceptions, &Dl_sys_debug.memory};
  return flags[row];
}

}  // namespace

int dl_sysinfo_debug_config(const char* option_list, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!option_list) {
    DL_FAIL(status, DL_NULL_ARGUMENT);
    dl_status_text(status->msgs[0], "options");
    dl_status_text(status->msgs[1], "dl_sysinfo_debug_config");
    return status->error;
  }
  size_t len = std::strlen(option_list);
  if (len > DL_SYSINFO_OPTIONS_MAX) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    dl_status_text(status->msgs[0], "options");
    status->data[0] = static_cast<int32_t>(len);
    status->data[1] = DL_SYSINFO_OPTIONS_MAX;
    return status->error;
  }
  char options[DL_SYSINFO_OPTIONS_MAX + 1];
  std::memcpy(options, option_list, len + 1);
  dl_options_t rows[kDebugRows];
  std::memcpy(rows, kDebugOptions, sizeof rows);
  dl::Status st;
  int words = dl_process_options(options, rows, kDebugRows, &st);
  if (words < 0) {
    // The engine's fill, with this routine's location.
    *status = st;
    dl_status_stamp(status, __FILE__, __func__, __LINE__);
    return status->error;
  }
  if (words == 0) return 0;
  dl_sysinfo_init();
  dl::MtxGuard guard(Dl_sys_mtx.obj);
  std::memset(&Dl_sys_debug, 0, sizeof Dl_sys_debug);
  if (rows[kOffRow].state) {
    for (int row = 0; row < kOffRow; ++row) {
      if (!rows[row].state) continue;
      DL_FAIL(status, DL_OPT_GROUP_CONFLICT);
      dl_status_text(status->msgs[0], "OFF");
      dl_status_text(status->msgs[1], kDebugOptions[row].option);
      return status->error;
    }
    return 0;
  }
  for (int row = 0; row < kOffRow; ++row) *debug_flag(row) = rows[row].state ? 1 : 0;
  return 0;
}

int dl_sysinfo_debug_settings(char* settings, dl_status_t* status) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!settings) return DL_NULL_ARG(status, "settings");
  dl_sysinfo_init();
  settings[0] = '\0';
  for (int row = 0; row < kOffRow; ++row) {
    if (!*debug_flag(row)) continue;
    if (settings[0]) std::strcat(settings, " ");
    std::strcat(settings, kDebugOptions[row].option);
  }
  return 0;
}
