// Failure fills, arrays and text copies the catalogue units share. The
// caller's file, routine and line come in as arguments (defaulted to the call
// site), so a status still names the unit that failed. Stateless; any thread.
#ifndef VORQUAL_EAUTIL_H
#define VORQUAL_EAUTIL_H

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "dlcommon.h"
#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "eacache.h"

// Failure fill with info and a text (empty when null) in the buffer.
inline int ea_fail_text(dl::Status* st, int error, int info, const char* text, const char* file,
                        const char* routine, int line) {
  dl_status_fail(st, error, file, routine, line);
  st->info = info;
  dl_status_text(st->buffer, text ? text : "");
  return st->error;
}
#define EA_FAIL_TEXT(st, err, info, text) \
  ea_fail_text((st), (err), (info), (text), __FILE__, __func__, __LINE__)

// Out of memory for bytes of context; errno is ENOMEM unless already set.
inline int ea_fail_nomem(dl::Status* st, const char* context, size_t bytes, const char* file,
                         const char* routine, int line) {
  if (!errno) errno = ENOMEM;
  return dl_status_nomem(st, context, bytes, file, routine, line);
}
#define EA_NOMEM(st, context, bytes) \
  ea_fail_nomem((st), (context), (bytes), __FILE__, __func__, __LINE__)

// A path longer than the system takes: ENAMETOOLONG with the whole path in
// the buffer and first message, its trimmed form in the second.
inline int ea_fail_name_too_long(dl::Status* st, const char* path, const char* file,
                                 const char* routine, int line) {
  dl_status_fail(st, dl_error_no(ENAMETOOLONG), file, routine, line);
  st->info = ENAMETOOLONG;
  dl_error_msg_r(ENAMETOOLONG, st->native_error, sizeof st->native_error);
  dl_status_text(st->msgs[0], path);
  dl_status_text(st->buffer, path);
  char trimmed[33];
  dl_trim_filename(path, sizeof trimmed, trimmed);
  dl_status_text(st->msgs[1], trimmed);
  return st->error;
}

// A zero-filled array of count T (at least one) on handle, or null with the
// status filled.
template <typename T, typename N>
T* ea_alloc_array(int handle, N count, const char* context, dl::Status* st,
                  const char* file = __builtin_FILE(), const char* routine = __builtin_FUNCTION(),
                  int line = __builtin_LINE()) {
  size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  auto* p = static_cast<T*>(dl_mem_icalloc(handle, n, sizeof(T), 8, file, line));
  if (!p) ea_fail_nomem(st, context, n * sizeof(T), file, routine, line);
  return p;
}

// A copy of text (empty when null) on handle.
inline bool ea_copy_text(char** field, int handle, const char* text, const char* context,
                         dl::Status* st, const char* file = __builtin_FILE(),
                         const char* routine = __builtin_FUNCTION(), int line = __builtin_LINE()) {
  if (!text) text = "";
  *field = ea_itext_ptr(handle, text, file, line);
  if (*field) return true;
  ea_fail_nomem(st, context, std::strlen(text) + 1, file, routine, line);
  return false;
}

// A copy of a non-empty text on handle; null or empty text gives null.
inline bool ea_copy_nonempty(char** field, int handle, const char* text, const char* context,
                             dl::Status* st, const char* file = __builtin_FILE(),
                             const char* routine = __builtin_FUNCTION(),
                             int line = __builtin_LINE()) {
  *field = nullptr;
  if (!text || !text[0]) return true;
  return ea_copy_text(field, handle, text, context, st, file, routine, line);
}

#endif
