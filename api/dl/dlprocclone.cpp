// Starting a child that shares the caller's memory on a stack of its own.

#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dlerror.h"
#include "dlmem.h"
#include "dlproc.h"
#include "dlsignal.h"
#include "dltrace.h"

namespace {

void* alloc(size_t bytes, const char* what, dl_status_t* status) {
  void* p = dl_mem_icalloc(DL_MEM_DATA_HANDLE, 1, bytes, 16, __FILE__, __LINE__);
  if (!p) DL_NOMEM(status, what, bytes);
  return p;
}

void release(void* p) {
  if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
}

// Copies a null-terminated vector: the pointer array and one block of texts.
char** copy_vector(const char* const* v, const char* array_name, const char* block_name,
                   dl_status_t* status) {
  size_t count = 0, bytes = 0;
  for (; v[count]; ++count) bytes += std::strlen(v[count]) + 1;
  auto* out = static_cast<char**>(alloc((count + 1) * sizeof(char*), array_name, status));
  if (!out) return nullptr;
  auto* block = static_cast<char*>(alloc(bytes ? bytes : 1, block_name, status));
  if (!block) {
    release(out);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    size_t len = std::strlen(v[i]) + 1;
    std::memcpy(block, v[i], len);
    out[i] = block;
    block += len;
  }
  out[count] = nullptr;
  if (count == 0) release(block);  // nothing points at it
  return out;
}

void free_vector(char** v) {
  if (!v) return;
  release(v[0]);
  release(v);
}

// The child's entry: straight to the exec on the record's copies. The
// supplementary groups were looked up by the parent.
__attribute__((no_sanitize("address"))) int clone_start(void* arg) {
  auto* c = static_cast<dl_proc_clone_t*>(arg);
  dl_proc_exec_args a{};
  a.routine = "dl_proc_clone";
  a.file = c->file;
  a.argv = c->argv;
  a.envp = c->envp;
  a.cwd = c->cwd;
  a.uid = c->uid;
  a.gid = c->gid;
  a.groups = c->groups;
  a.ngroups = c->ngroups;
  a.sigmask = &c->sigmask;
  a.reset_signals = true;
  a.nopath = c->nopath;
  a.debug = c->debug;
  dl_proc_child_exec(&a);
}

int copy_groups(dl_proc_clone_t* c, dl_status_t* status) {
  std::vector<gid_t> groups;
  struct passwd pw, *found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(*c->uid, &pw, buf.data(), buf.size(), &found) == 0 && found) {
    int n = 32;
    groups.resize(static_cast<size_t>(n));
    gid_t base = c->gid ? *c->gid : pw.pw_gid;
    if (getgrouplist(pw.pw_name, base, groups.data(), &n) < 0) {
      groups.resize(static_cast<size_t>(n));
      if (getgrouplist(pw.pw_name, base, groups.data(), &n) < 0) n = 0;
    }
    groups.resize(static_cast<size_t>(n));
  }
  if (groups.empty() && c->gid) groups.push_back(*c->gid);
  size_t bytes = (groups.size() ? groups.size() : 1) * sizeof(gid_t);
  c->groups = static_cast<gid_t*>(alloc(bytes, "clone->groups", status));
  if (!c->groups) return status->error;
  std::memcpy(c->groups, groups.data(), groups.size() * sizeof(gid_t));
  c->ngroups = static_cast<int>(groups.size());
  return 0;
}

int fill_record(dl_proc_clone_t* c, const char* file, const char** argv, const char** envp,
                const char* cwd, uid_t* uid, gid_t* gid, dl_status_t* status) {
  size_t flen = std::strlen(file) + 1;
  c->file = static_cast<char*>(alloc(flen, "clone->file", status));
  if (!c->file) return status->error;
  std::memcpy(c->file, file, flen);
  c->argv = copy_vector(argv, "clone->argv", "clone->argv[0]", status);
  if (!c->argv) return status->error;
  if (envp && !(c->envp = copy_vector(envp, "clone->envp", "clone->envp[0]", status)))
    return status->error;
  if (cwd && *cwd) {
    size_t len = std::strlen(cwd) + 1;
    if (!(c->cwd = static_cast<char*>(alloc(len, "clone->cwd", status)))) return status->error;
    std::memcpy(c->cwd, cwd, len);
  }
  if (uid) {
    if (!(c->uid = static_cast<uid_t*>(alloc(sizeof(uid_t), "clone->uid", status))))
      return status->error;
    *c->uid = *uid;
  }
  if (gid) {
    if (!(c->gid = static_cast<gid_t*>(alloc(sizeof(gid_t), "clone->gid", status))))
      return status->error;
    *c->gid = *gid;
  }
  if (uid) {
    try {
      if (copy_groups(c, status)) return status->error;
    } catch (const std::bad_alloc&) {
      return DL_NOMEM(status, "clone->groups", 0);
    }
  }
  return 0;
}

}  // namespace

void dl_proc_clone_free(dl_proc_clone_t* c) {
  if (!c) return;
  release(c->stack);
  release(c->file);
  free_vector(c->argv);
  free_vector(c->envp);
  release(c->cwd);
  release(c->uid);
  release(c->gid);
  release(c->groups);
  release(c);
}

int dl_proc_clone(const char* file, const char** argv, const char** envp, const char* cwd,
                  uid_t* uid, gid_t* gid, bool nopath, int on_interrupt, int debug, dl_proc_t* proc,
                  dl_status_t* status) {
  const char* r = "dl_proc_clone";
  status->clear();
  if (!file) return DL_NULL_ARG(status, "file");
  if (!argv) return DL_NULL_ARG(status, "argv");
  if (dl_proc_init(status)) return status->error;
  auto* c = static_cast<dl_proc_clone_t*>(alloc(sizeof(dl_proc_clone_t), "proc->clone", status));
  if (!c) return status->error;
  proc->clone = c;
  auto fail = [&]() {
    dl_proc_clone_free(c);
    proc->clone = nullptr;
    return status->error;
  };
  if (fill_record(c, file, argv, envp, cwd, uid, gid, status)) return fail();
  c->nopath = nopath;
  c->debug = debug;
  if (debug) {
    dl::Status st;
    dl_trace_lock(&st);
    dl_trace_msg("   %s: file: %s, argv:", r, c->file);
    for (int i = 0; c->argv[i]; ++i) dl_trace_msg("      %d: |%s|", i, c->argv[i]);
    dl_trace_unlock(&st);
  }
  if (dl_signal_sigmask(SIG_BLOCK, nullptr, &c->sigmask, status)) return fail();
  c->stack = alloc(DL_PROC_CLONE_STACK, "c->stack", status);
  if (!c->stack) return fail();
  auto top = reinterpret_cast<uintptr_t>(c->stack) + DL_PROC_CLONE_STACK;
  top &= ~static_cast<uintptr_t>(15);
  // CLONE_VFORK holds this thread until the child has executed its program
  // or ended, so the record and the stack are never freed under it.
  // The child starts with every signal blocked: no handler of the caller
  // may run on its stack before the exec.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t pid = clone(clone_start, reinterpret_cast<void*>(top), CLONE_VM | CLONE_VFORK | SIGCHLD, c);
  int err = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    if (debug) dl_trace_msg("   %s: clone failed: %s", r, strerror(err));
    DL_SYSERR(status, err);
    return fail();
  }
  if (debug) dl_trace_msg("   %s: cloned as P%d", r, static_cast<int>(pid));
  return dl_proc_register(proc, pid, on_interrupt, status);
}
