// Byte-range locks on file handles: open-file-description locks of the
// system, spread over the members of a multi-file handle as if the members
// were one file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlfile.h"
#include "dltime.h"
#include "dltrace.h"

namespace {

constexpr char kRoutine[] = "dl_lockf";
constexpr int kDeadlockRetries = 5;          // EDEADLK retries of a waiting command
constexpr unsigned kDeadlockSleep = 250000;  // microseconds between them

const char* function_name(int function) {
  switch (function) {
    case DL_WAIT_LOCK: return "WAIT_LOCK";
    case DL_NOWAIT_LOCK: return "NOWAIT_LOCK";
    case DL_UNLOCK: return "UNLOCK";
    default: return "UNKNOWN";
  }
}

const char* type_name(int type) {
  switch (type) {
    case 0: return "";
    case DL_SHARED_LOCK: return "SHARED_LOCK";
    case DL_EXCLUSIVE_LOCK: return "EXCLUSIVE_LOCK";
    case DL_DOWNGRADE_LOCK: return "DOWNGRADE_LOCK";
    case DL_UPGRADE_LOCK: return "UPGRADE_LOCK";
    default: return "UNKNOWN";
  }
}

// EINVAL naming the handle's file, with what was wrong in `context`.
int fail_einval(dl_status_t* status, const dl_file_t* f, int line, const char* context_fmt,
                int value) {
  dl_file_syserr(status, EINVAL, f ? f->filename : nullptr, __FILE__, kRoutine, line);
  std::snprintf(status->context, sizeof status->context, context_fmt, value);
  return status->error;
}

// The fcntl command and lock type of a request; 0, or the failure.
int lock_command(const dl_file_t* f, int function, int type, int* cmd, short* l_type,
                 dl_status_t* status) {
  switch (function) {
    case DL_WAIT_LOCK: *cmd = F_OFD_SETLKW; break;
    case DL_NOWAIT_LOCK: *cmd = F_OFD_SETLK; break;
    case DL_UNLOCK:
      *cmd = F_OFD_SETLKW;
      *l_type = F_UNLCK;
      return 0;
    default: return fail_einval(status, f, __LINE__, "function == %d", function);
  }
  switch (type) {
    case DL_SHARED_LOCK:
    case DL_DOWNGRADE_LOCK: *l_type = F_RDLCK; break;
    case DL_EXCLUSIVE_LOCK:
    case DL_UPGRADE_LOCK: *l_type = F_WRLCK; break;
    default: return fail_einval(status, f, __LINE__, "type == %d", type);
  }
  return 0;
}

// Interrupted-call fills of a lock name the file too.
int lock_syserr(dl_status_t* status, int err, const dl_file_t* f, int line) {
  dl_file_syserr(status, err, f->filename, __FILE__, kRoutine, line);
  if (status->error == DL_USER_INTERRUPT || status->error == DL_TIMEOUT)
    dl_status_file_args(status, f->filename);
  return status->error;
}

// One plain handle: the range as a lock description, then the command,
// retried while a waiting command reports a deadlock.
int lock_plain(dl_file_t* f, int function, int type, int whence, int64_t offset, int64_t size,
               bool trace, dl_status_t* status) {
  int cmd = 0;
  short l_type = F_UNLCK;
  if (lock_command(f, function, type, &cmd, &l_type, status)) return status->error;
  if (f->tty || f->empty) return 0;

  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = l_type;
  fl.l_whence = static_cast<short>(whence);
  fl.l_start = offset;
  fl.l_len = size;
  if (size < 0) {
    // The -size bytes that end at the start point, given from SEEK_SET.
    int64_t base = 0;
    if (whence == SEEK_CUR) base = f->offset;
    else if (whence == SEEK_END) base = f->file_size;
    else if (whence != SEEK_SET) return fail_einval(status, f, __LINE__, "whence == %d", whence);
    int64_t end = 0;
    if (__builtin_add_overflow(offset, base, &end) || end < 0 || size == INT64_MIN)
      return lock_syserr(status, EINVAL, f, __LINE__);
    // Nothing lies before position 0; a length of 0 would mean "to the end
    // of the file and beyond", so an empty range locks nothing.
    if (end == 0) return 0;
    fl.l_whence = SEEK_SET;
    if (end < -size) {
      fl.l_start = 0;
      fl.l_len = end;
    } else {
      fl.l_start = end + size;
      fl.l_len = -size;
    }
  }

  for (int attempt = 0;; ++attempt) {
    int rc = fcntl(f->fd, cmd, &fl);
    int err = rc == 0 ? 0 : errno;
    if (trace) {
      char words[64], msg[256];
      errno = err;
      dl_trace_msg("   %s: fcntl %s from offset %ld for %ld bytes against %s (%d): %s", kRoutine,
                   dl_file_fcntl_string(cmd, fl.l_type, words), static_cast<long>(fl.l_start),
                   static_cast<long>(fl.l_len), f->filename, f->fd,
                   dl_file_posix_msg(rc != 0, msg, sizeof msg));
    }
    if (rc == 0) return 0;
    if (err == EDEADLK && cmd == F_OFD_SETLKW && attempt < kDeadlockRetries) {
      dl_usleep(kDeadlockSleep);
      continue;
    }
    return lock_syserr(status, err, f, __LINE__);
  }
}

// Start of a multi-file request: member and local position. S(i) is the
// sum of the sizes of the members before i.
struct MultiStart {
  int member;
  int64_t local;
};

MultiStart map_position(const dl_file_t* f, int64_t pos) {
  int64_t before = 0;
  int last = f->num_files - 1;
  for (int i = 0; i < last; ++i) {
    int64_t next = before + f->multi[i]->file_size;
    if (pos < next) return {i, pos - before};
    before = next;
  }
  return {last, pos - before};
}

int lock_forward(dl_file_t* f, const MultiStart& s, int function, int type, int whence,
                 int64_t size, int debug, dl_status_t* status) {
  int last = f->num_files - 1;
  int64_t wanted = size;
  for (int i = s.member; i <= last && wanted > 0; ++i) {
    const dl_file_t* m = f->multi[i];
    bool first = i == s.member;
    int64_t start = !first ? 0 : whence == SEEK_SET ? s.local : whence == SEEK_CUR ? m->offset : 0;
    int64_t piece = wanted;
    if (i < last && piece > m->file_size - start) piece = m->file_size - start;
    // A member with nothing left after the start gets no lock: a piece of
    // 0 would reach to its end and beyond.
    if (piece <= 0) continue;
    int w = first ? whence : SEEK_SET;
    int64_t at = first && whence == SEEK_SET ? s.local : 0;
    if (dl_lockf(f->multi_fds[i], function, type, w, at, piece, debug, status))
      return status->error;
    wanted -= piece;
  }
  return 0;
}

int lock_backward(dl_file_t* f, const MultiStart& s, int function, int type, int whence,
                  int64_t size, int debug, dl_status_t* status) {
  int64_t wanted = -size;
  for (int i = s.member; i >= 0 && wanted > 0; --i) {
    const dl_file_t* m = f->multi[i];
    bool first = i == s.member;
    int64_t end = !first ? m->file_size
                  : whence == SEEK_SET ? s.local
                  : whence == SEEK_CUR ? m->offset
                                       : m->file_size;
    int64_t piece = wanted;
    if (i > 0 && piece > end) piece = end;
    if (piece <= 0) continue;
    int w = first ? whence : SEEK_END;
    int64_t at = first && whence == SEEK_SET ? s.local : 0;
    if (dl_lockf(f->multi_fds[i], function, type, w, at, -piece, debug, status))
      return status->error;
    wanted -= piece;
  }
  return 0;
}

int lock_multi(dl_file_t* f, int function, int type, int whence, int64_t offset, int64_t size,
               int debug, dl_status_t* status) {
  if (f->num_files == 0) return 0;
  MultiStart s{0, 0};
  switch (whence) {
    case SEEK_SET:
      if (offset != 0) s = map_position(f, offset);
      break;
    case SEEK_CUR:
      if (offset != 0)
        return fail_einval(status, f, __LINE__, "SEEK_CUR, offset != ZERO_BYTES, multi", 0);
      s = {f->curr_file < f->num_files ? f->curr_file : f->num_files - 1, 0};
      break;
    case SEEK_END:
      if (offset != 0)
        return fail_einval(status, f, __LINE__, "SEEK_END, offset != ZERO_BYTES, multi", 0);
      s = {f->num_files - 1, 0};
      break;
    default: return fail_einval(status, f, __LINE__, "whence == %d", whence);
  }
  if (size == 0) {
    if (dl_lockf(f->multi_fds[s.member], function, type, whence, s.local, 0, debug, status))
      return status->error;
    for (int i = s.member + 1; i < f->num_files; ++i)
      if (dl_lockf(f->multi_fds[i], function, type, SEEK_SET, 0, 0, debug, status))
        return status->error;
    return 0;
  }
  if (size > 0) return lock_forward(f, s, function, type, whence, size, debug, status);
  if (size == INT64_MIN) return dl_file_syserr(status, EINVAL, f->filename, __FILE__, kRoutine, __LINE__);
  return lock_backward(f, s, function, type, whence, size, debug, status);
}

}  // namespace

extern "C" int dl_lockf(int handle, int function, int type, int whence, int64_t offset,
                        int64_t size, int debug, dl_status_t* status) {
  status->clear();
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_LOCKF))
    dl_trace_msg("-> %s: [%d] [%s(%d)] [%s(%d)] [%s(%d)] [%ld] [%ld] [%d] []", kRoutine, handle,
                 function_name(function), function, type_name(type), type,
                 dl_file_whence_name(whence), whence, static_cast<long>(offset),
                 static_cast<long>(size), debug);
  dl_file_t* f = nullptr;
  if (!dl_file_get_handle(handle, &f, kRoutine, status)) {
    int cmd = 0;
    short l_type = 0;
    // Bad requests fail before any member of a multi-file handle is locked.
    if (!lock_command(f, function, type, &cmd, &l_type, status)) {
      if (f->multi)
        lock_multi(f, function, type, whence, offset, size, debug, status);
      else
        lock_plain(f, function, type, whence, offset, size,
                   dl_file_dbg(DL_FDBG_LOCKF, debug || f->debug), status);
    }
  }
  if (dl_file_exit_traced(DL_FDBG_LOCKF, status->error != 0)) {
    char tail[300] = "";
    if (status->error)
      std::snprintf(tail, sizeof tail, "(%d %s)", status->info, status->native_error);
    dl_trace_msg("<-%c%s: [%d] [%s(%d)] [%s(%d)] [%s(%d)] [%ld] [%ld] [%d] [] returned %d %s",
                 status->error ? '*' : ' ', kRoutine, handle, function_name(function), function,
                 type_name(type), type, dl_file_whence_name(whence), whence,
                 static_cast<long>(offset), static_cast<long>(size), debug, status->error, tail);
  }
  return status->error;
}
