// Job scripts for /bin/sh.
//
// Data lines sit in an unquoted here-document ("<<-eof"), where the shell
// still expands $, ` and \: they are escaped, and a data line that the shell
// would take for the end marker (tabs are stripped by "<<-") is refused.

#include "dljob.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dlfile.h"
#include "dllocale.h"
#include "dltime.h"

namespace {

// 10037 naming the over-long item: context and msgs[0] its name, data[0]
// its length, data[1] the limit.
int too_long(dl_status_t* status, const char* what, size_t len, int limit, int line) {
  dl_status_fail(status, DL_ARG_LIST_TOO_LONG, __FILE__, "dl_job_write", line);
  dl_status_text(status->context, what);
  dl_status_text(status->msgs[0], what);
  status->data[0] = static_cast<int>(len);
  status->data[1] = limit;
  return status->error;
}

// Appends text to line (room for DL_JOB_LINE_MAX characters); false when it
// does not fit.
bool append(char* line, size_t* len, const char* text, size_t n) {
  if (*len + n > DL_JOB_LINE_MAX) return false;
  std::memcpy(line + *len, text, n);
  *len += n;
  line[*len] = '\0';
  return true;
}

bool is_end_marker(const char* item) {
  while (*item == '\t') ++item;
  return std::strcmp(item, DL_JOB_EOF) == 0;
}

// A data line: every $, ` and \ gets a backslash, so the shell hands the
// line over as written.
int build_data(const char* item, char* line, size_t* len, dl_status_t* status) {
  if (is_end_marker(item)) {
    DL_FAIL(status, DL_JOB_END_MARKER_DATA);
    dl_status_text(status->buffer, item);
    return status->error;
  }
  for (const char* p = item; *p; ++p) {
    bool special = *p == '$' || *p == '`' || *p == '\\';
    if ((special && !append(line, len, "\\", 1)) || !append(line, len, p, 1))
      return too_long(status, "item", std::strlen(item), DL_JOB_LINE_MAX, __LINE__);
  }
  return 0;
}

int build_command(const char* utility, const char* args, bool here_doc, char* line, size_t* len,
                  dl_status_t* status) {
  size_t ulen = std::strlen(utility);
  if (ulen > DL_JOB_UTILITY_MAX)
    return too_long(status, "utility", ulen, DL_JOB_UTILITY_MAX, __LINE__);
  size_t alen = args ? std::strlen(args) : 0;
  if (alen > DL_JOB_ARGS_MAX)
    return too_long(status, "program_args", alen, DL_JOB_ARGS_MAX, __LINE__);
  // 255 + 1 + 79 + 6 stays below the line limit.
  append(line, len, utility, ulen);
  append(line, len, " ", 1);
  if (args) append(line, len, args, alen);
  if (here_doc) append(line, len, "<<-" DL_JOB_EOF, 6);
  return 0;
}

// The line of an item of the given kind, without its line feed.
int build_line(const char* item, int item_type, const char* args, char* line, dl_status_t* status) {
  size_t len = 0;
  line[0] = '\0';
  bool uses_item = item_type == DL_JOB_LINE || item_type == DL_JOB_COMMENT ||
                   item_type == DL_JOB_DATA || item_type == DL_JOB_COMMAND ||
                   item_type == DL_JOB_COMMAND_DATA || item_type == DL_JOB_RAW;
  if (uses_item && !item) return DL_NULL_ARG(status, "item");
  switch (item_type) {
    case DL_JOB_LINE:
    case DL_JOB_RAW:
    case DL_JOB_COMMENT: {
      if (item_type == DL_JOB_COMMENT) append(line, &len, "# ", 2);
      size_t n = std::strlen(item);
      if (!append(line, &len, item, n))
        return too_long(status, "item", n, DL_JOB_LINE_MAX, __LINE__);
      return 0;
    }
    case DL_JOB_DATA:
      return build_data(item, line, &len, status);
    case DL_JOB_END_DATA:
      append(line, &len, DL_JOB_EOF, 3);
      return 0;
    case DL_JOB_COMMAND:
    case DL_JOB_COMMAND_DATA:
      return build_command(item, args, item_type == DL_JOB_COMMAND_DATA, line, &len, status);
    default:
      return 0;
  }
}

int write_stdout(const char* buf, size_t n, dl_status_t* status) {
  ssize_t rc = write(STDOUT_FILENO, buf, n);
  if (rc == static_cast<ssize_t>(n)) return 0;
  // A short write leaves a cut line in the script: a failure all the same.
  DL_SYSERR(status, rc < 0 ? errno : EIO);
  if (status->error != DL_USER_INTERRUPT && status->error != DL_TIMEOUT)
    dl_status_file_args(status, "stdout");
  return status->error;
}

// Creates the script with 0744 less the umask; the file layer then opens
// the new, empty file. A file already there is the creation's EEXIST.
int create_script(const char* filename, int delete_flag, dl_status_t* status) {
  if (delete_flag) unlink(filename);
  int fd = dl_posix_open(filename, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0744);
  if (fd < 0) return DL_FILE_SYSERR(status, errno, filename);
  close(fd);
  return 0;
}

}  // namespace

extern "C" int dl_job_open(char* filename, int delete_flag, char* banner, int os, int* handle,
                           dl_status_t* status) {
  (void)os;
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (!handle) return DL_NULL_ARG(status, "handle");
  *handle = -1;
  bool to_file = filename && *filename;
  if (to_file) {
    if (create_script(filename, delete_flag, status)) return status->error;
    // MULTIFILE=OFF: the name is one file, as created above. The line feed
    // is written with each line (not by LF, which adds none to an empty line).
    *handle = dl_iopen(filename, O_WRONLY, "MULTIFILE=OFF", 0, status, __FILE__, __LINE__);
    if (*handle < 0) return status->error;
  } else {
    *handle = 0;
  }
  time_t now = time(nullptr);
  struct tm tm;
  char when[32] = "";
  if (dl_localtime(&now, &tm)) dl_locale_strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &tm);
  char created[DL_JOB_LINE_MAX + 1];
  std::snprintf(created, sizeof created, "File %s created %s", to_file ? filename : "", when);
  if (!dl_job_write(*handle, const_cast<char*>("#!/bin/sh"), DL_JOB_LINE, nullptr, 0, status) &&
      (!banner || !*banner || !dl_job_write(*handle, banner, DL_JOB_COMMENT, nullptr, 0, status)))
    dl_job_write(*handle, created, DL_JOB_COMMENT, nullptr, 0, status);
  if (status->error && *handle > 0) {
    dl::Status st;
    dl_iclose(*handle, 0, &st, __FILE__, __LINE__);
    *handle = -1;
  }
  return status->error;
}

extern "C" int dl_job_write(int handle, char* item, int item_type, char* program_args, int os,
                            dl_status_t* status) {
  (void)os;
  if (!status) return DL_NULL_STATUS;
  status->clear();
  char line[DL_JOB_LINE_MAX + 2];
  if (build_line(item, item_type, program_args, line, status)) return status->error;
  size_t n = std::strlen(line);
  line[n++] = '\n';
  if (handle == 0) return write_stdout(line, n, status);
  dl_write(handle, line, static_cast<int>(n), 0, status);
  return status->error;
}

extern "C" int dl_job_close(int handle, int os, dl_status_t* status) {
  (void)os;
  if (!status) return DL_NULL_STATUS;
  status->clear();
  if (handle == 0) return 0;
  return dl_iclose(handle, 0, status, __FILE__, __LINE__);
}
