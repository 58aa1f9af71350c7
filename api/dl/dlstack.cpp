// Stack traces: the local unwinder (libunwind) walks the calling thread's
// frames; the DWARF reader of elfutils (a Dwfl session over this process's
// loaded objects) gives names, source lines, return types and parameters.
// Inside a signal handler only the unwinder is used: it neither locks nor
// allocates, while the DWARF reader does both.

#define UNW_LOCAL_ONLY
#include "dlstack.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dllog.h"
#include "dlmem.h"
#include "dlmask.h"
#include "dlsignal.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltime.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"
#include "dlutsys.h"

namespace {

// The system's release number, written into process dumps.
constexpr char kStackRelease[] = "6.0.4.1";
constexpr int kLineSize = 512;    // every caller formats a frame into 512 bytes
constexpr int kStringShown = 64;  // characters of a char* value shown whole
constexpr char kDashes[] =
    "-------------------------------------------------------------------------------";
static_assert(sizeof kDashes == 80, "a line of 79 dashes");

dl::GlobalObject<dl::Mtx> _Dl_stack_mtx_obj("Dl_stack_mtx", __FILE__, __LINE__);
dl::Mtx& Dl_stack_mtx = _Dl_stack_mtx_obj.obj;

// Module state, under Dl_stack_mtx. The unwinder needs no construction: the
// walker is the local address space, null before dl_stack_init, when disabled
// and after clean-up.
bool Dl_stack_initialized = false;
unw_addr_space_t Dl_stack_walker = nullptr;
Dwfl* Dl_stack_addr_lookup = nullptr;
bool Dl_stack_debug = false;
// The loader's counts of objects added and removed when the address lookup
// last read the process's maps; a change calls for a refresh.
unsigned long long Dl_stack_adds = 0, Dl_stack_subs = 0;
char* Dl_stack_debuginfo_path = nullptr;

// The jump point of the walk running on this thread (initial-exec: the
// signal handler must not make the loader allocate a TLS block).
__thread sigjmp_buf* Dl_stack_jump __attribute__((tls_model("initial-exec"))) = nullptr;
// The SIGSEGV action in place before the first walk installed its handler;
// faults of threads that are not walking go there.
struct sigaction Dl_stack_prev_segv;
volatile sig_atomic_t Dl_stack_prev_segv_set = 0;

int stack_gettid() { return static_cast<int>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// Texts

// Bounded copy of at most max characters, always terminated.
void stack_copy(char* to, size_t size, const char* from) {
  size_t i = 0;
  if (from)
    for (; i + 1 < size && from[i]; ++i) to[i] = from[i];
  to[i] = '\0';
}

// Cuts a function name before its parameter list; the "(" of an anonymous
// namespace is part of the name, not the start of the list.
void stack_cut_name(char* name) {
  static const char kAnon[] = "(anonymous namespace)";
  for (char* p = name; *p; ++p) {
    if (*p != '(') continue;
    if (std::strncmp(p, kAnon, sizeof kAnon - 1) == 0) {
      p += sizeof kAnon - 2;
      continue;
    }
    *p = '\0';
    return;
  }
}

// A symbol as the frame's name: demangled outside signal handlers (the
// demangler allocates through the C library), cut before its parameters.
void stack_set_name(char* name, const char* symbol, bool demangle) {
  char* plain = nullptr;
  if (demangle && symbol[0] == '_' && symbol[1] == 'Z') {
    int rc = 0;
    plain = abi::__cxa_demangle(symbol, nullptr, nullptr, &rc);
  }
  stack_copy(name, DL_STACK_MAX_NAME + 1, plain ? plain : symbol);
  std::free(plain);  // the demangler's result comes from the C allocator
  stack_cut_name(name);
  char* version = std::strchr(name, '@');  // "memcpy@@GLIBC_2.14"
  if (version && version != name) *version = '\0';
}

const char* stack_basename(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// ---------------------------------------------------------------------------
// Memory of the own process, read without faulting: a bad address fails the
// read instead of raising SIGSEGV. A system call, so safe in signal handlers.

bool stack_read(uintptr_t address, void* to, size_t size) {
  if (address == 0 || size == 0) return false;
  struct iovec local = {to, size};
  struct iovec remote = {reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Reads a NUL-terminated text of up to size - 1 characters, page by page so
// that a text ending before an unmapped page is still read. Returns the
// characters read; *terminated tells whether its NUL was found.
size_t stack_read_string(uintptr_t address, char* to, size_t size, bool* terminated) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t got = 0;
  *terminated = false;
  while (got + 1 < size) {
    uintptr_t at = address + got;
    size_t chunk = page - at % page;
    if (chunk > size - 1 - got) chunk = size - 1 - got;
    if (!stack_read(at, to + got, chunk)) break;
    void* nul = std::memchr(to + got, '\0', chunk);
    if (nul) {
      got = static_cast<char*>(nul) - to;
      *terminated = true;
      break;
    }
    got += chunk;
  }
  to[got] = '\0';
  return got;
}

// ---------------------------------------------------------------------------
// The address lookup: a Dwfl session over this process's loaded objects.
// Every descriptor it holds is close-on-exec, so that none leaks into child
// processes; separate debugging files are opened lazily, during walks.

int stack_find_elf(Dwfl_Module* mod, void** userdata, const char* name, Dwarf_Addr base,
                   char** file_name, Elf** elfp) {
  int fd = dwfl_linux_proc_find_elf(mod, userdata, name, base, file_name, elfp);
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// Separate debugging files are not looked for while DEBUGINFOD_URLS is set:
// the standard search would then ask servers over the network in the
// middle of a crash report.
int stack_find_debuginfo(Dwfl_Module* mod, void** userdata, const char* name, Dwarf_Addr base,
                         const char* file_name, const char* debuglink, GElf_Word crc,
                         char** debuginfo_file_name) {
  const char* urls = dl_getenv("DEBUGINFOD_URLS");
  if (urls && *urls) return -1;
  int fd = dwfl_standard_find_debuginfo(mod, userdata, name, base, file_name, debuglink, crc,
                                        debuginfo_file_name);
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

const Dwfl_Callbacks* stack_callbacks() {
  static Dwfl_Callbacks callbacks;
  callbacks.find_elf = stack_find_elf;
  callbacks.find_debuginfo = stack_find_debuginfo;
  callbacks.section_address = nullptr;
  callbacks.debuginfo_path = &Dl_stack_debuginfo_path;
  return &callbacks;
}

int stack_count_objects(struct dl_phdr_info* info, size_t, void* data) {
  auto* counts = static_cast<unsigned long long*>(data);
  counts[0] = info->dlpi_adds;
  counts[1] = info->dlpi_subs;
  return 1;  // the counts are the same in every entry
}

struct ReportPass {
  Dwfl* dwfl;
  bool new_only;  // leave the objects the session already knows
};

// Reports one loaded object at the loader's own load bias. The loader's list
// is used, not /proc/self/maps: another mapping of the same file (the reader
// maps files it parses) can lie right beside a loaded object and would be
// taken for part of it.
int stack_report_object(struct dl_phdr_info* info, size_t, void* data) {
  auto* pass = static_cast<ReportPass*>(data);
  char exe[4097];
  const char* path = info->dlpi_name;
  if (!path || !path[0]) {  // the program itself
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = '\0';
    path = exe;
  }
  if (!std::strchr(path, '/')) return 0;  // the kernel's vDSO: no file
  if (pass->new_only) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
      if (dwfl_addrmodule(pass->dwfl, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr)) return 0;
      break;
    }
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the session owns the descriptor.
  if (!dwfl_report_elf(pass->dwfl, path, path, fd, info->dlpi_addr, false)) {
    close(fd);
    if (Dl_stack_debug) dl_trace_msg("   dl_stack: %s not known: %s", path, dwfl_errmsg(-1));
  }
  return 0;
}

// A new session that knows every object loaded now.
Dwfl* stack_new_lookup() {
  Dwfl* dwfl = dwfl_begin(stack_callbacks());
  if (!dwfl) return nullptr;
  unsigned long long counts[2] = {0, 0};
  dl_iterate_phdr(stack_count_objects, counts);
  ReportPass pass = {dwfl, false};
  dwfl_report_begin(dwfl);
  dl_iterate_phdr(stack_report_object, &pass);
  if (dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
    dwfl_end(dwfl);
    return nullptr;
  }
  Dl_stack_adds = counts[0];
  Dl_stack_subs = counts[1];
  return dwfl;
}

// Knows the objects loaded since the last walk; after an unload the session
// is made anew, so that no object is looked for where another one now lies.
void stack_refresh() {
  unsigned long long counts[2] = {0, 0};
  dl_iterate_phdr(stack_count_objects, counts);
  if (counts[0] == Dl_stack_adds && counts[1] == Dl_stack_subs) return;
  if (counts[1] != Dl_stack_subs) {
    Dwfl* fresh = stack_new_lookup();
    if (!fresh) return;
    dwfl_end(Dl_stack_addr_lookup);
    Dl_stack_addr_lookup = fresh;
    return;
  }
  ReportPass pass = {Dl_stack_addr_lookup, true};
  dwfl_report_begin_add(Dl_stack_addr_lookup);
  dl_iterate_phdr(stack_report_object, &pass);
  dwfl_report_end(Dl_stack_addr_lookup, nullptr, nullptr);
  Dl_stack_adds = counts[0];
}

// ---------------------------------------------------------------------------
// DWARF types

bool stack_type_of(Dwarf_Die* die, Dwarf_Die* type) {
  Dwarf_Attribute attr;
  return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, type);
}

// A type's name as C writes it, "const char*" for a pointer to const char.
void stack_type_name(Dwarf_Die* type, char* out, size_t size, int depth = 0) {
  out[0] = '\0';
  if (depth > 8) return;
  Dwarf_Die target;
  bool has_target = stack_type_of(type, &target);
  char inner[DL_STACK_MAX_NAME + 1];
  inner[0] = '\0';
  if (has_target) stack_type_name(&target, inner, sizeof inner, depth + 1);
  const char* base = has_target ? inner : "void";
  const char* name = dwarf_diename(type);
  switch (dwarf_tag(type)) {
    case DW_TAG_const_type:
      dl_snprintf(out, size, "const %s", base);
      break;
    case DW_TAG_volatile_type:
      dl_snprintf(out, size, "volatile %s", base);
      break;
    case DW_TAG_pointer_type:
      dl_snprintf(out, size, "%s*", base);
      break;
    case DW_TAG_reference_type:
      dl_snprintf(out, size, "%s&", base);
      break;
    case DW_TAG_rvalue_reference_type:
      dl_snprintf(out, size, "%s&&", base);
      break;
    case DW_TAG_restrict_type:
    case DW_TAG_atomic_type:
      stack_copy(out, size, base);
      break;
    case DW_TAG_array_type:
      dl_snprintf(out, size, "%s[]", base);
      break;
    default:
      stack_copy(out, size, name ? name : "");
      break;
  }
}

// ---------------------------------------------------------------------------
// Location expressions of one frame

struct FrameRegs {
  unw_cursor_t* cursor;
  bool all_valid;  // after a signal frame every register was saved
  uintptr_t cfa;   // 0 when the caller's frame is not known
  Dwarf_Addr bias;
  Dwarf_Addr pc;   // relative to the module, as the DWARF data has it
  Dwarf_Die* function;
};

// DWARF numbers the x86-64 registers as the unwinder does (0 = rax ... 16 =
// rip). In a caller's frame only the callee-saved registers are known.
bool stack_reg(const FrameRegs* regs, unsigned regno, uintptr_t* value) {
  if (regno > UNW_X86_64_RIP) return false;
  bool callee_saved = regno == UNW_X86_64_RBX || regno == UNW_X86_64_RBP ||
                      regno == UNW_X86_64_RSP || regno == UNW_X86_64_RIP ||
                      (regno >= UNW_X86_64_R12 && regno <= UNW_X86_64_R15);
  if (!callee_saved && !regs->all_valid) return false;
  unw_word_t word;
  if (unw_get_reg(regs->cursor, static_cast<int>(regno), &word) != 0) return false;
  *value = word;
  return true;
}

// Where an expression puts a value: in memory (at), or the value itself.
struct Location {
  enum Kind { kNone, kMemory, kValue } kind = kNone;
  uintptr_t at = 0;
  bool is_static = false;  // a fixed address in the object (DW_OP_addr alone)
};

bool stack_frame_base(const FrameRegs* regs, uintptr_t* base);

// Evaluates the operations the compilers use for parameters; anything else
// (pieces, entry values, implicit values) gives no location.
Location stack_eval(const FrameRegs* regs, const Dwarf_Op* ops, size_t count, bool for_base) {
  Location loc;
  uintptr_t stack[16];
  int top = -1;
  auto push = [&](uintptr_t v) {
    if (top + 1 >= 16) return false;
    stack[++top] = v;
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    const Dwarf_Op& op = ops[i];
    uintptr_t v = 0;
    uint8_t atom = op.atom;
    if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31) {
      if (count != 1 || !stack_reg(regs, atom - DW_OP_reg0, &v)) return loc;
      loc.kind = Location::kValue;
      loc.at = v;
      return loc;
    }
    if (atom == DW_OP_regx) {
      if (count != 1 || !stack_reg(regs, static_cast<unsigned>(op.number), &v)) return loc;
      loc.kind = Location::kValue;
      loc.at = v;
      return loc;
    }
    if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
      if (!stack_reg(regs, atom - DW_OP_breg0, &v)) return loc;
      if (!push(v + static_cast<Dwarf_Sword>(op.number))) return loc;
      continue;
    }
    if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31) {
      if (!push(atom - DW_OP_lit0)) return loc;
      continue;
    }
    switch (atom) {
      case DW_OP_bregx:
        if (!stack_reg(regs, static_cast<unsigned>(op.number), &v)) return loc;
        if (!push(v + static_cast<Dwarf_Sword>(op.number2))) return loc;
        break;
      case DW_OP_addr:
        if (!push(op.number + regs->bias)) return loc;
        loc.is_static = count == 1;
        break;
      case DW_OP_fbreg:
        if (for_base || !stack_frame_base(regs, &v)) return loc;
        if (!push(v + static_cast<Dwarf_Sword>(op.number))) return loc;
        break;
      case DW_OP_call_frame_cfa:
        if (regs->cfa == 0 || !push(regs->cfa)) return loc;
        break;
      case DW_OP_const1u: case DW_OP_const2u: case DW_OP_const4u: case DW_OP_const8u:
      case DW_OP_constu: case DW_OP_const1s: case DW_OP_const2s: case DW_OP_const4s:
      case DW_OP_const8s: case DW_OP_consts:
        if (!push(op.number)) return loc;
        break;
      case DW_OP_plus_uconst:
        if (top < 0) return loc;
        stack[top] += op.number;
        break;
      case DW_OP_plus:
      case DW_OP_minus:
        if (top < 1) return loc;
        stack[top - 1] = atom == DW_OP_plus ? stack[top - 1] + stack[top] : stack[top - 1] - stack[top];
        --top;
        break;
      case DW_OP_deref:
        if (top < 0 || !stack_read(stack[top], &stack[top], sizeof stack[top])) return loc;
        break;
      case DW_OP_stack_value:
        if (top < 0) return loc;
        loc.kind = Location::kValue;
        loc.at = stack[top];
        loc.is_static = false;
        return loc;
      default:
        return loc;
    }
  }
  if (top < 0) return loc;
  loc.kind = Location::kMemory;
  loc.at = stack[top];
  return loc;
}

// The function's frame base: a register's content or an address (usually
// the canonical frame address).
bool stack_frame_base(const FrameRegs* regs, uintptr_t* base) {
  Dwarf_Attribute attr;
  if (!dwarf_attr(regs->function, DW_AT_frame_base, &attr)) return false;
  Dwarf_Op* ops;
  size_t count;
  if (dwarf_getlocation_addr(&attr, regs->pc, &ops, &count, 1) != 1) return false;
  Location loc = stack_eval(regs, ops, count, true);
  if (loc.kind == Location::kNone) return false;
  *base = loc.at;
  return true;
}

Location stack_locate(const FrameRegs* regs, Dwarf_Die* param) {
  Dwarf_Attribute attr;
  if (!dwarf_attr(param, DW_AT_location, &attr)) return Location();
  Dwarf_Op* ops;
  size_t count;
  if (dwarf_getlocation_addr(&attr, regs->pc, &ops, &count, 1) != 1) return Location();
  return stack_eval(regs, ops, count, false);
}

// ---------------------------------------------------------------------------
// One parameter

// A name under which a secret travels: its value is never shown.
bool stack_secret_name(const char* name) {
  static const char* const kWords[] = {"passw", "pwd", "secret"};
  for (const char* word : kWords) {
    size_t n = std::strlen(word);
    for (const char* p = name; *p; ++p)
      if (strncasecmp(p, word, n) == 0) return true;
  }
  return false;
}

// A char* value: the text in double quotes, its secrets masked, control
// characters shown as '.', a long text cut to 61 characters and "...".
void stack_show_string(uintptr_t at, char* display) {
  char raw[kStringShown + 1];
  bool terminated;
  size_t got = stack_read_string(at, raw, sizeof raw, &terminated);
  char masked[4 * (kStringShown + 1)];
  if (dl_mask_secrets(raw, got, masked, sizeof masked) >= sizeof masked)
    stack_copy(masked, sizeof masked, DL_MASK_TEXT);
  size_t len = std::strlen(masked);
  for (size_t i = 0; i < len; ++i)
    if (static_cast<unsigned char>(masked[i]) < 0x20 || masked[i] == 0x7f) masked[i] = '.';
  bool cut = len >= static_cast<size_t>(kStringShown) || !terminated;
  if (len >= static_cast<size_t>(kStringShown)) len = kStringShown - 3;
  dl_snprintf(display, DL_STACK_DISPLAY_SIZE, "\"%.*s%s\"", static_cast<int>(len), masked,
              cut ? "..." : "");
}

template <typename T>
T stack_as(const unsigned char* bytes) {
  T v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The printable value of the types that have one.
void stack_show_value(const char* type, const unsigned char* bytes, char* display) {
  const size_t n = DL_STACK_DISPLAY_SIZE;
  auto is = [type](const char* name) { return std::strcmp(type, name) == 0; };
  if (is("const char*") || is("const char *") || is("char*") || is("char *")) {
    uintptr_t at = stack_as<uintptr_t>(bytes);
    if (at) stack_show_string(at, display);
  } else if (is("bool")) {
    dl_snprintf(display, n, "%s", bytes[0] ? "true" : "false");
  } else if (is("char") || is("unsigned char")) {
    unsigned char c = bytes[0];
    if (c >= 0x20 && c < 0x7f)
      dl_snprintf(display, n, "'%c'", c);
    else
      dl_snprintf(display, n, "'\\x%02x'", c);
  } else if (is("short int")) {
    dl_snprintf(display, n, "%hd", stack_as<short>(bytes));
  } else if (is("int") || is("pid_t")) {
    dl_snprintf(display, n, "%d", stack_as<int>(bytes));
  } else if (is("long int")) {
    dl_snprintf(display, n, "%ld", stack_as<long>(bytes));
  } else if (is("long long int")) {
    dl_snprintf(display, n, "%lld", stack_as<long long>(bytes));
  } else if (is("short unsigned int")) {
    dl_snprintf(display, n, "%hu", stack_as<unsigned short>(bytes));
  } else if (is("unsigned int")) {
    dl_snprintf(display, n, "%u", stack_as<unsigned>(bytes));
  } else if (is("long unsigned int") || is("pthread_t")) {
    dl_snprintf(display, n, "%lu", stack_as<unsigned long>(bytes));
  } else if (is("long long unsigned int")) {
    dl_snprintf(display, n, "%llu", stack_as<unsigned long long>(bytes));
  } else if (is("float")) {
    dl_snprintf(display, n, "%g", static_cast<double>(stack_as<float>(bytes)));
  } else if (is("double")) {
    dl_snprintf(display, n, "%g", stack_as<double>(bytes));
  }
}

// native_type: the base type's name with one '*' per pointer level.
void stack_native_type(Dwarf_Die* type, char* out) {
  Dwarf_Die cur = *type;
  int levels = 0;
  bool based = true;
  while (dwarf_tag(&cur) == DW_TAG_pointer_type && levels < DL_STACK_MAX_NAME) {
    ++levels;
    Dwarf_Die target;
    if (!stack_type_of(&cur, &target)) {
      based = false;  // void*
      break;
    }
    cur = target;
  }
  size_t room = DL_STACK_MAX_NAME + 1 - levels;
  if (based)
    stack_type_name(&cur, out, room);
  else
    stack_copy(out, room, "void");
  size_t len = std::strlen(out);
  if (len == 0) return;
  for (int i = 0; i < levels && len < DL_STACK_MAX_NAME; ++i) out[len++] = '*';
  out[len] = '\0';
}

void stack_fill_parameter(const FrameRegs* regs, Dwarf_Die* param, dl_stack_value_t* v) {
  stack_copy(v->name, sizeof v->name, dwarf_diename(param));
  Dwarf_Die type;
  bool typed = stack_type_of(param, &type);
  // The parameter's own qualifiers do not change how it shows: a "T* const"
  // (such as `this`) is a T*.
  for (int guard = 0; typed && guard < 4; ++guard) {
    int tag = dwarf_tag(&type);
    Dwarf_Die target;
    if ((tag != DW_TAG_const_type && tag != DW_TAG_volatile_type) || !stack_type_of(&type, &target))
      break;
    type = target;
  }
  if (typed) stack_native_type(&type, v->native_type);
  bool pointer = typed && dwarf_tag(&type) == DW_TAG_pointer_type;

  Location loc = stack_locate(regs, param);
  if (loc.is_static) {
    v->address = reinterpret_cast<void*>(loc.at);
    v->address_valid = true;
  }
  Dwarf_Word size = 8;
  if (typed && dwarf_aggregate_size(&type, &size) != 0) size = 8;
  unsigned char bytes[8] = {0};
  bool have = false;
  if (size <= 8 && loc.kind == Location::kMemory) {
    have = stack_read(loc.at, bytes, size);
  } else if (size <= 8 && loc.kind == Location::kValue) {
    std::memcpy(bytes, &loc.at, size);
    have = true;
  }
  if (!have) return;
  bool is_this = std::strcmp(v->name, "this") == 0;
  if (!v->address_valid && (pointer || is_this)) {
    v->address = reinterpret_cast<void*>(stack_as<uintptr_t>(bytes));
    v->address_valid = true;
  }
  if (!typed) return;
  if (stack_secret_name(v->name)) {
    stack_copy(v->display, sizeof v->display, DL_MASK_TEXT);
    return;
  }
  stack_show_value(v->native_type, bytes, v->display);
}

void stack_fill_parameters(const FrameRegs* regs, dl_stack_function_t* rec) {
  Dwarf_Die child;
  if (dwarf_child(regs->function, &child) != 0) return;
  int k = 0;
  do {
    if (dwarf_tag(&child) != DW_TAG_formal_parameter) continue;
    if (k < DL_STACK_MAX_PARAMETERS) stack_fill_parameter(regs, &child, &rec->parameters[k]);
    ++k;
  } while (dwarf_siblingof(&child, &child) == 0);
  rec->num_parameters = k;
}

// ---------------------------------------------------------------------------
// One frame

// The function whose code holds pc: the innermost subprogram of the scopes
// (an inlined call's code belongs to the function it was inlined into).
bool stack_find_function(Dwarf_Die* cu, Dwarf_Addr pc, Dwarf_Die* function) {
  Dwarf_Die* scopes = nullptr;
  int n = dwarf_getscopes(cu, pc, &scopes);
  bool found = false;
  for (int i = 0; i < n && !found; ++i) {
    if (dwarf_tag(&scopes[i]) != DW_TAG_subprogram) continue;
    *function = scopes[i];
    found = true;
  }
  std::free(scopes);  // the reader allocates the scopes with the C allocator
  return found;
}

// Name, source position, return type and (with options) parameters from the
// debugging information; what cannot be found stays empty.
void stack_resolve(dl_stack_function_t* rec, unw_cursor_t* cursor, uintptr_t cfa, bool all_valid,
                   uintptr_t pc, int options) {
  Dwfl_Module* mod = dwfl_addrmodule(Dl_stack_addr_lookup, pc);
  if (!mod) return;
  const char* symbol = dwfl_module_addrname(mod, pc);
  if (symbol) stack_set_name(rec->name, symbol, true);
  Dwarf_Addr bias = 0;
  Dwarf_Die* cu = dwfl_module_addrdie(mod, pc, &bias);
  if (!cu) return;
  Dwarf_Die function;
  if (!stack_find_function(cu, pc - bias, &function)) return;
  if (!rec->name[0]) stack_set_name(rec->name, dwarf_diename(&function) ?: "", true);
  Dwfl_Line* line = dwfl_module_getsrc(mod, pc);
  int lineno = 0;
  const char* file = line ? dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr) : nullptr;
  if (file && lineno != 0) {
    stack_copy(rec->filename, sizeof rec->filename, stack_basename(file));
    rec->line = lineno;
  }
  Dwarf_Die type;
  if (stack_type_of(&function, &type))
    stack_type_name(&type, rec->return_type, sizeof rec->return_type);
  else
    stack_copy(rec->return_type, sizeof rec->return_type, "void");
  if (!(options & DL_STACK_OPT_PARAMETERS)) return;
  FrameRegs regs = {cursor, all_valid, cfa, bias, pc - bias, &function};
  stack_fill_parameters(&regs, rec);
}

// Receives the frames of a walk: into the caller's records, or formatted
// one at a time by the printing routines.
class StackSink {
 public:
  virtual ~StackSink() {}
  virtual dl_stack_function_t* record(int i) = 0;
  virtual void emit(const dl_stack_function_t* rec) {}
};

void stack_describe(dl_stack_function_t* rec, unw_cursor_t* cursor, uintptr_t cfa,
                    bool after_signal, int options, bool full) {
  unw_word_t ip = 0;
  unw_get_reg(cursor, UNW_REG_IP, &ip);
  rec->address = reinterpret_cast<void*>(ip);
  rec->address_valid = ip != 0;
  // A caller's ip is its return address; the call itself is the byte before.
  // After a signal frame the ip is the interrupted instruction.
  uintptr_t pc = after_signal || ip == 0 ? ip : ip - 1;
  if (full) stack_resolve(rec, cursor, cfa, after_signal, pc, options);
  if (rec->name[0]) return;
  char symbol[DL_STACK_MAX_NAME + 1];
  unw_word_t offset;
  if (unw_get_proc_name(cursor, symbol, sizeof symbol, &offset) == 0)
    stack_set_name(rec->name, symbol, full);
}

// Moves the cursor to the frame whose instruction pointer is the return
// address into the caller of the trace; without one all frames stay.
void stack_skip_to_caller(unw_cursor_t* cursor, uintptr_t caller_ip) {
  unw_cursor_t probe = *cursor;
  for (int guard = 0; guard < 32; ++guard) {
    unw_word_t ip = 0;
    unw_get_reg(&probe, UNW_REG_IP, &ip);
    if (ip == caller_ip) {
      *cursor = probe;
      return;
    }
    if (unw_step(&probe) <= 0) return;
  }
}

void stack_walk_frames(uintptr_t caller_ip, int options, int count, StackSink* sink, bool full) {
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return;
  stack_skip_to_caller(&cursor, caller_ip);
  bool after_signal = false;
  for (int i = 0; i < count; ++i) {
    unw_cursor_t next = cursor;
    bool more = unw_step(&next) > 0;
    unw_word_t cfa = 0;
    if (more) unw_get_reg(&next, UNW_REG_SP, &cfa);  // the caller's sp is this frame's CFA
    dl_stack_function_t* rec = sink->record(i);
    rec->level = i + 1;
    stack_describe(rec, &cursor, cfa, after_signal, options, full);
    sink->emit(rec);
    if (!more) return;
    after_signal = unw_is_signal_frame(&cursor) > 0;
    cursor = next;
  }
}

// ---------------------------------------------------------------------------
// The walk with its SIGSEGV guard

void dl_stack_handler(int sig, siginfo_t* info, void* context) {
  sigjmp_buf* jump = Dl_stack_jump;
  if (jump) siglongjmp(*jump, 1);
  // A fault of a thread that is not walking: the action that was in place.
  struct sigaction prev = Dl_stack_prev_segv;
  if (!Dl_stack_prev_segv_set || (!(prev.sa_flags & SA_SIGINFO) &&
                                  (prev.sa_handler == SIG_DFL || prev.sa_handler == SIG_IGN))) {
    signal(sig, SIG_DFL);  // the faulting instruction runs again and ends the process
    return;
  }
  if (prev.sa_flags & SA_SIGINFO)
    prev.sa_sigaction(sig, info, context);
  else
    prev.sa_handler(sig);
}

bool stack_install_handler(struct sigaction* saved) {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_sigaction = dl_stack_handler;
  act.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&act.sa_mask);
  if (sigaction(SIGSEGV, &act, saved) != 0) return false;
  if (saved->sa_sigaction != dl_stack_handler) {
    Dl_stack_prev_segv = *saved;
    Dl_stack_prev_segv_set = 1;
  }
  return true;
}

int stack_walk(uintptr_t caller_ip, int options, int tid, int count, StackSink* sink,
               dl_status_t* status) {
  int own = stack_gettid();
  if (tid != 0 && tid != own) {
    DL_FAIL(status, DL_NOT_SUPPORTED);
    dl_status_text(status->buffer, "Stack trace for different tid");
    dl_status_text(status->native_error, "Stack trace for different tid");
    status->data[0] = tid;
    status->data[1] = own;
    return status->error;
  }
  bool full = dl_signal_is_safe();
  struct sigaction saved;
  bool installed = stack_install_handler(&saved);
  sigset_t segv, old_mask;
  sigemptyset(&segv);
  sigaddset(&segv, SIGSEGV);
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) == 0) {
    Dl_stack_jump = &jump;
    if (full && !dl_signal_is_terminating()) stack_refresh();
  }
  Dl_stack_jump = nullptr;
  if (sigsetjmp(jump, 1) == 0) {
    Dl_stack_jump = &jump;
    // A crash report runs in the SIGSEGV handler, where the signal is blocked.
    pthread_sigmask(SIG_UNBLOCK, &segv, &old_mask);
    stack_walk_frames(caller_ip, options, count, sink, full);
    Dl_stack_jump = nullptr;
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  } else {
    Dl_stack_jump = nullptr;
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "SIGSEGV walking stack");
  }
  if (installed) sigaction(SIGSEGV, &saved, nullptr);
  return status->error;
}

// The trace under the module lock (none inside signal handlers, so that a
// crash report is written even when the crashed thread held it).
int stack_trace_core(uintptr_t caller_ip, int options, int tid, int count, StackSink* sink,
                     dl_status_t* status) {
  bool locked = dl_signal_is_safe();
  if (locked) Dl_stack_mtx.lock();
  if (!Dl_stack_initialized || !Dl_stack_walker || !Dl_stack_addr_lookup) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->buffer, "dlstack");
    dl_status_text(status->msgs[0], "dlstack");
  } else {
    if (count > DL_STACK_MAX_FUNCTIONS) count = DL_STACK_MAX_FUNCTIONS;
    stack_walk(caller_ip, options, tid, count, sink, status);
  }
  if (locked) Dl_stack_mtx.unlock();
  return status->error;
}

class ArraySink : public StackSink {
 public:
  explicit ArraySink(dl_stack_function_t* functions) : functions_(functions) {}
  dl_stack_function_t* record(int i) override { return &functions_[i]; }

 private:
  dl_stack_function_t* functions_;
};

// Formats each frame into a line as it is walked; one record, reused.
class LineSink : public StackSink {
 public:
  dl_stack_function_t* record(int) override {
    std::memset(&rec_, 0, sizeof rec_);
    return &rec_;
  }
  void emit(const dl_stack_function_t* rec) override {
    char line[kLineSize];
    dl_stack_function_format(rec, sizeof line, line);
    write_line(line);
  }
  virtual void write_line(const char* line) = 0;

 private:
  dl_stack_function_t rec_;
};

int stack_ttrace_from(uintptr_t caller_ip, int options, int tid, int num_functions,
                      dl_stack_function_t* functions, dl_status_t* status) {
  status->clear();
  if (num_functions > 0 && !functions) return DL_NULL_ARG(status, "functions");
  if (num_functions > 0)
    std::memset(static_cast<void*>(functions), 0, sizeof *functions * num_functions);
  if (num_functions <= 0) num_functions = 0;
  ArraySink sink(functions);
  return stack_trace_core(caller_ip, options, tid, num_functions, &sink, status);
}

// ---------------------------------------------------------------------------
// Printing

// Appends to a line, cutting what does not fit.
class LineBuilder {
 public:
  LineBuilder(char* buffer, int size) : buf_(buffer), size_(size) {
    if (size_ > 0) buf_[0] = '\0';
  }
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char piece[2 * DL_STACK_MAX_NAME + 16];
    va_list ap;
    va_start(ap, format);
    int n = dl_vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    if (n < 0 || size_ <= 0) return;
    int room = size_ - 1 - len_;
    if (n > room) n = room;
    std::memcpy(buf_ + len_, piece, n);
    len_ += n;
    buf_[len_] = '\0';
  }
  // An address as "%p", with "0x0" for a null one.
  void add_address(const void* address) {
    if (address)
      add("%p", address);
    else
      add("0x0");
  }
  int length() const { return len_; }

 private:
  char* buf_;
  int size_;
  int len_ = 0;
};

void stack_format_parameter(LineBuilder* line, const dl_stack_value_t* v) {
  if (v->native_type[0]) line->add("%.*s ", DL_STACK_MAX_NAME, v->native_type);
  if (v->name[0])
    line->add("%.*s", DL_STACK_MAX_NAME, v->name);
  else if (v->address_valid)
    line->add_address(v->address);
  else
    line->add("???");
  if (v->display[0]) {
    line->add("=%.*s", DL_STACK_DISPLAY_SIZE - 1, v->display);
  } else if (v->name[0] && v->address_valid) {
    line->add("=");
    line->add_address(v->address);
  }
}

// Writes all of a text to a descriptor.
bool stack_write_fd(int fd, const char* text, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class FdSink : public LineSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write_line(const char* line) override {
    if (stack_write_fd(fd_, line, std::strlen(line))) stack_write_fd(fd_, "\n", 1);
  }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// The process dump

int dl_stack_msg(dl_log_t* log, dl_status_t* status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int dl_stack_msg(dl_log_t* log, dl_status_t* status, const char* format, ...) {
  if (status->error) return status->error;  // the first failure stays
  va_list ap;
  va_start(ap, format);
  dl_log_vprintf(log, status, format, ap);
  va_end(ap);
  return status->error;
}

// One line per element of a ':'-separated list, the label on the first.
int dl_stack_print_path(dl_log_t* log, dl_status_t* status, const char* label, const char* value) {
  const char* piece = value ? value : "";
  for (bool first = true;; first = false) {
    const char* end = std::strchr(piece, ':');
    int len = end ? static_cast<int>(end - piece) : static_cast<int>(std::strlen(piece));
    if (dl_stack_msg(log, status, "; %-15.15s %.*s%c\n", first ? label : "", len, piece, ':'))
      return status->error;
    if (!end) return 0;
    piece = end + 1;
  }
}

class LogSink : public LineSink {
 public:
  LogSink(dl_log_t* log, dl_status_t* status) : log_(log), status_(status) {}
  void write_line(const char* line) override {
    if (status_->error == 0) dl_stack_msg(log_, status_, "%s\n", line);
  }

 private:
  dl_log_t* log_;
  dl_status_t* status_;  // the first write failure
};

const char* stack_endian(int endian) {
  return endian == 1 ? "Big" : endian == 2 ? "Little" : "Unknown";
}

// The header block: system information of this process; the arguments with
// their secrets masked.
int stack_write_header(dl_log_t* log, int processid, const dl_sysinfo_t* info,
                       dl_status_t* status) {
  char now_text[DL_TIME_ASCTIME_SIZE + 8];
  time_t now = time(nullptr);
  if (!dl_ctime(&now, now_text)) now_text[0] = '\0';
  size_t n = std::strlen(now_text);
  if (n > 0 && now_text[n - 1] == '\n') now_text[n - 1] = '\0';
  char stack_kb[32], memory_mb[32];
  if (info->stack_size == 0)
    stack_copy(stack_kb, sizeof stack_kb, "Unlimited");
  else
    dl_fmt_int_r(info->stack_size, stack_kb);
  dl_fmt_int_r(info->total_memory, memory_mb);
  char args[sizeof info->args * 2];
  dl::Status mask_status;
  if (dl_mask_text(info->args, args, sizeof args, &mask_status) != 0)
    stack_copy(args, sizeof args, DL_MASK_TEXT);

  dl_stack_msg(log, status, "%s\n", kDashes);
  dl_stack_msg(log, status, "; Process ID:     %d\n", processid);
  dl_stack_msg(log, status, "; Timestamp:      %s\n", now_text);
  dl_stack_msg(log, status, "; Version:        %s\n", kStackRelease);
  dl_stack_msg(log, status, "; Stack Size:     %s KB\n", stack_kb);
  dl_stack_msg(log, status, "; Config:         %s\n", info->configuration);
  dl_stack_msg(log, status, "; Hardware:       %s\n", info->hardware);
  dl_stack_msg(log, status, "; Processors:     %s\n", info->processors);
  dl_stack_msg(log, status, "; Logical Cores:  %d\n", info->total_logical_processors);
  dl_stack_msg(log, status, "; Op. Sys.        %s\n", info->operating_system);
  dl_stack_msg(log, status, "; Memory:         %s MB\n", memory_mb);
  dl_stack_msg(log, status, "; Nodename:       %s\n", info->nodename);
  dl_stack_msg(log, status, "; Full Nodename:  %s\n", info->full_nodename);
  dl_stack_msg(log, status, "; IPv4 Address:   %s\n", info->ipv4_address);
  dl_stack_msg(log, status, "; IPv6 Address:   %s\n", info->ipv6_address);
  dl_stack_msg(log, status, "; Username:       %s\n", info->username);
  dl_stack_msg(log, status, "; Login:          %s\n", info->login);
  dl_stack_msg(log, status, "; PID:            %d\n", info->pid);
  dl_stack_msg(log, status, "; TID:            %d\n", info->tid);
  dl_stack_msg(log, status, "; Endian:         %s\n", stack_endian(info->endian));
  dl_stack_msg(log, status, "; CWD:            %s\n", info->cwd);
  dl_stack_msg(log, status, "; Program:        %s\n", info->program);
  dl_stack_msg(log, status, "; Args:           %s\n", args);
  dl_stack_msg(log, status, "; TMPDIR:         %s\n", info->tmpdir);
  dl_stack_msg(log, status, "; VORQUAL_HOME:   %s\n", info->vorqual_home);
  dl_stack_msg(log, status, "; VORQUAL_DATA:   %s\n", info->vorqual_data);
  dl_stack_msg(log, status, "; VORQUAL_LIBS:   %s\n", info->vorqual_libs);
  dl_stack_msg(log, status, "; VORQUAL_ENV:    %s\n", info->vorqual_env);
  dl_stack_msg(log, status, "; Reg ODBC drv:   %s\n", info->reg_odbc_drv);
  dl_stack_msg(log, status, "; Reg ODBC ver:   %s\n", info->reg_odbc_ver);
  dl_stack_print_path(log, status, "Path:", info->path);
  dl_stack_print_path(log, status, "Lib Path:", info->libpath);
  dl_stack_print_path(log, status, "Classpath:", info->classpath);
  dl_stack_msg(log, status, "%s\n", kDashes);
  int sig = dl_signal_processing();
  if (sig != 0) {
    dl_stack_msg(log, status, "; Signal:         %d (%s) %s\n", sig, dl_signal_token(sig),
                 dl_signal_desc(sig));
    dl_stack_msg(log, status, "%s\n", kDashes);
  }
  return status->error;
}

int stack_trace_file_from(uintptr_t caller_ip, const char* filename, int processid,
                          dl_status_t* status) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  dl_log_t log;
  if (dl_log_open(&log, filename, DL_LOG_PUBLIC, status)) return status->error;
  // The record holds three 8 KB path lists: on the heap. Inside a signal
  // handler system information is not gathered and the record is all zeros.
  static const dl_sysinfo_t kNoInfo = {};
  dl_sysinfo_t* gathered = nullptr;
  if (dl_signal_is_safe()) {
    gathered = static_cast<dl_sysinfo_t*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, sizeof *gathered));
    if (!gathered) DL_NOMEM(status, "info", sizeof *gathered);
  }
  if (status->error == 0) {
    dl::Status info_status(0);
    if (gathered && dl_sysinfo(gathered, &info_status) != 0)
      std::memset(static_cast<void*>(gathered), 0, sizeof *gathered);
    const dl_sysinfo_t* info = gathered ? gathered : &kNoInfo;
    if (stack_write_header(&log, processid, info, status) == 0) {
      LogSink sink(&log, status);
      dl::Status trace_status(0);
      if (stack_trace_core(caller_ip, DL_STACK_OPT_PARAMETERS, 0, DL_STACK_MAX_FUNCTIONS, &sink,
                           &trace_status) != 0)
        dl_stack_msg(&log, status, "Error getting stack trace: %d (%s)\n", trace_status.error,
                     trace_status.location);
    }
  }
  if (gathered) dl_mem_free(DL_MEM_DATA_HANDLE, gathered);
  dl::Status close_status(0);
  if (dl_log_close(&log, &close_status) != 0 && status->error == 0) status->copy(&close_status);
  return status->error;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

int dl_stack_init(dl_status_t* status) {
  status->clear();
  dl::MtxGuard guard(Dl_stack_mtx);
  if (Dl_stack_initialized && Dl_stack_walker) return 0;
  Dl_stack_initialized = false;
  if (dl_getenv("DL_STACK_DISABLED")) {
    Dl_stack_initialized = true;
    return 0;
  }
  Dl_stack_debug = dl_getenv("DL_STACK_DEBUG") != nullptr;
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
    Dl_stack_walker = unw_local_addr_space;
  } else {
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "error constructing stack walker");
  }
  if (!Dl_stack_addr_lookup) Dl_stack_addr_lookup = stack_new_lookup();
  if (!Dl_stack_addr_lookup) {
    DL_FAIL(status, DL_EXCEPTION);
    dl_status_text(status->buffer, "error constructing address lookup");
    dl_status_text(status->native_error, dwfl_errmsg(-1));
  }
  if (Dl_stack_debug)
    dl_trace_msg("   dl_stack_init: [%d] [%s]", status->error, status->buffer);
  Dl_stack_initialized = status->error == 0;
  return status->error;
}

void dl_stack_cleanup(int parm) {
  if (!dl_signal_safe(parm)) return;
  dl::MtxGuard guard(Dl_stack_mtx);
  Dl_stack_walker = nullptr;
  if (Dl_stack_addr_lookup) dwfl_end(Dl_stack_addr_lookup);
  Dl_stack_addr_lookup = nullptr;
}

__attribute__((noinline)) int dl_stack_ttrace(int options, int tid, int num_functions,
                                              dl_stack_function_t* functions,
                                              dl_status_t* status) {
  auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  return stack_ttrace_from(caller, options, tid, num_functions, functions, status);
}

__attribute__((noinline)) int dl_stack_trace(int options, int num_functions,
                                             dl_stack_function_t* functions,
                                             dl_status_t* status) {
  auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  return stack_ttrace_from(caller, options, 0, num_functions, functions, status);
}

int dl_stack_function_format(const dl_stack_function_t* function, int size, char* buffer) {
  if (!buffer || size <= 0) return 0;
  LineBuilder line(buffer, size);
  if (!function) return 0;
  const dl_stack_function_t& f = *function;
  line.add("#%02d: ", f.level);
  if (f.return_type[0]) line.add("%.*s ", DL_STACK_MAX_NAME, f.return_type);
  if (f.name[0])
    line.add("%.*s", DL_STACK_MAX_NAME, f.name);
  else if (f.address_valid)
    line.add_address(f.address);
  else
    line.add("???");
  line.add("(");
  int count = f.num_parameters < 0 ? 0 : f.num_parameters;
  if (count > DL_STACK_MAX_PARAMETERS) count = DL_STACK_MAX_PARAMETERS;
  for (int k = 0; k < count; ++k) {
    if (k > 0) line.add(", ");
    stack_format_parameter(&line, &f.parameters[k]);
  }
  line.add(")");
  if (f.filename[0]) {
    line.add(" at %.*s", DL_STACK_MAX_FILENAME, f.filename);
    if (f.line != 0) line.add(":%d", f.line);
  }
  return line.length();
}

__attribute__((noinline)) int dl_stack_fprintf(FILE* f, const char* msg, dl_status_t* status) {
  auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  status->clear();
  int fd = f ? fileno(f) : -1;
  if (fd < 0) {
    DL_NULL_ARG(status, "f");
    return 0;
  }
  if (msg && *msg && stack_write_fd(fd, msg, std::strlen(msg))) stack_write_fd(fd, "\n", 1);
  FdSink sink(fd);
  if (stack_trace_core(caller, DL_STACK_OPT_PARAMETERS, 0, DL_STACK_MAX_FUNCTIONS, &sink,
                       status) != 0) {
    char line[kLineSize];
    int n = dl_snprintf(line, sizeof line, "Error getting stack trace: %d (%s)\n", status->error,
                        status->location);
    if (n > 0) stack_write_fd(fd, line, static_cast<size_t>(n));
    status->clear();
  }
  return 0;
}

__attribute__((noinline)) int dl_stack_trace_file(const char* filename, int processid,
                                                  int options, dl_status_t* status) {
  auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  return stack_trace_file_from(caller, filename, processid, status);
}

int dl_stack_dump_file(const char* filename, int parm, dl_status_t* status) {
  status->clear();
  DL_FAIL(status, DL_NOT_SUPPORTED);
  dl_status_text(status->native_error, "stack dumps of other processes");
  dl_status_text(status->buffer, "dl_stack_dump_file");
  return status->error;
}
