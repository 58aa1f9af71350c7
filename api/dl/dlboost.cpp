// Exceptions caught at a boundary, turned into a status.

#include "dlboost.h"

#include <cerrno>

#include "dlerror.h"
#include "dlsignal.h"
#include "dltrace.h"

namespace {

constexpr size_t kWhatMax = 255;  // the exception's text is cut to this

// Common end of every fill: error, warn, pid, tid, host, then location.
int finish(dl::Status* st, int error, int info, const char* routine, const char* file, int line) {
  st->error = error;
  st->warn = 0;
  st->info = info;
  dl_status_stamp(st, file, routine, line);
  return error;
}

// The interrupt rule for EINTR and thread interruption.
int interrupted(dl::Status* st, const char* routine, const char* file, int line) {
  int kind = dl_sys_poll_interrupt(1);
  int error = DL_USER_INTERRUPT, info = EINTR;
  if (kind != 0) {
    st->buffer[0] = '\0';
    if (kind != 2) {
      error = DL_TIMEOUT;
      info = ETIMEDOUT;
    }
  }
  dl_error_msg_r(info, st->native_error, sizeof st->native_error);
  return finish(st, error, info, routine, file, line);
}

int system_code(int code, dl::Status* st, const char* routine, const char* file, int line) {
  if (code == EINTR) return interrupted(st, routine, file, line);
  dl_error_msg_r(code, st->native_error, sizeof st->native_error);
  return finish(st, dl_error_no(code), code, routine, file, line);
}

// Fills for an exception whose text goes to buffer and native_error.
int text_fill(const char* what, int error, int debug, dl::Status* st, const char* routine,
              const char* file, int line) {
  char text[kWhatMax + 1];
  dl_status_text(text, what);
  dl_status_text(st->buffer, text);
  dl_status_text(st->native_error, text);
  if (debug) dl_trace_msg("   %s: %s", routine, text);
  return finish(st, error, 0, routine, file, line);
}

}  // namespace

int dl_boost_catch(const boost::system::system_error& e, int debug, dl::Status* st,
                   const char* routine, const char* file, int line) {
  int rc = system_code(e.code().value(), st, routine, file, line);
  if (debug) dl_trace_msg("   %s: %s", routine, st->native_error);
  return rc;
}

int dl_boost_catch(const boost::thread_interrupted&, int debug, dl::Status* st,
                   const char* routine, const char* file, int line) {
  int rc = interrupted(st, routine, file, line);
  if (debug) dl_trace_msg("   %s: %s", routine, st->native_error);
  return rc;
}

int dl_boost_catch(const boost::interprocess::interprocess_exception& e, int debug,
                   dl::Status* st, const char* routine, const char* file, int line) {
  int native = e.get_native_error();
  if (native == 0) return text_fill(e.what(), DL_EXCEPTION, debug, st, routine, file, line);
  char text[kWhatMax + 1];
  dl_status_text(text, e.what());
  dl_status_text(st->buffer, text);
  int rc = system_code(native, st, routine, file, line);
  if (debug) {
    dl_trace_msg("   %s: %s", routine, text);
    dl_trace_msg("   %s: %s", routine, st->native_error);
  }
  return rc;
}

int dl_boost_catch(const boost::regex_error& e, int debug, dl::Status* st, const char* routine,
                   const char* file, int line) {
  return text_fill(e.what(), DL_REGEX_ERROR, debug, st, routine, file, line);
}

int dl_boost_catch(const std::bad_alloc& e, int debug, dl::Status* st, const char* routine,
                   const char* file, int line) {
  return text_fill(e.what(), DL_NO_MEMORY, debug, st, routine, file, line);
}

int dl_boost_catch(const std::exception& e, int debug, dl::Status* st, const char* routine,
                   const char* file, int line) {
  return text_fill(e.what(), DL_EXCEPTION, debug, st, routine, file, line);
}

int dl_boost_catch(const void*, int debug, dl::Status* st, const char* routine, const char* file,
                   int line) {
  return text_fill("unknown boost exception", DL_EXCEPTION, debug, st, routine, file, line);
}
