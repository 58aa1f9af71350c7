// Temporary stand-ins for routines that later work builds: each does what is
// right with its feature off (no tracing, untracked memory) and is removed
// when the real routine lands.

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlfile.h"
#include "dlmem.h"
#include "dlsprint.h"
#include "dlthread.h"
#include "dltrace.h"
#include "dlutil.h"

// XML support: a content sniff until the XML subsystem lands. A file is
// taken as XML when, after an optional byte-order mark and white space, it
// begins with '<' and then '?', '!' or a name character.
#include <fcntl.h>
#include <sys/stat.h>
extern "C" bool dl_xml_file_is_xml(const char* name) {
  if (!name) return false;
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  unsigned char head[512];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
  }
  close(fd);
  if (n <= 0) return false;
  ssize_t i = 0;
  if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  if (i + 1 >= n || head[i] != '<') return false;
  unsigned char c = head[i + 1];
  return c == '?' || c == '!' || c == '_' || c == ':' || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Formatter options: until the SQL formatter lands, its option string is
// checked against a copy of its option table and value rules; the formatter
// issue replaces this with a read into a dropped formatter record.
#include "dllocale.h"
#include "dloption.h"
#include "dlprssql.h"

namespace {

// The formatter's option table: name, accepted abbreviation length, group,
// value requirement.
const dl_options_t kFormatOptions[] = {
    {1, "DLTRACE", 0, 0, 0, nullptr, 0},        {1, "DLFTRACE", 0, 0, 1, nullptr, 0},
    {1, "STDOUT", 0, 0, 0, nullptr, 0},         {1, "STDERR", 0, 0, 0, nullptr, 0},
    {1, "FILE", 0, 0, 1, nullptr, 0},           {1, "FILEHANDLE", 0, 0, 1, nullptr, 0},
    {2, "COMPRESSED", 0, 0, 0, nullptr, 0},     {2, "UNFORMATTED", 0, 0, 0, nullptr, 0},
    {0, "PAGEWIDTH", 0, 0, 1, nullptr, 0},      {0, "CONTINUATION", 4, 0, 1, nullptr, 0},
    {0, "STRING_CONTINUATION", 11, 0, 1, nullptr, 0},
    {0, "SQL_ESCAPE", 0, 0, 1, nullptr, 0},     {0, "RESERVEDWORDS", 8, 0, 1, nullptr, 0},
    {0, "INDENT", 0, 0, 1, nullptr, 0},         {0, "SQL_SYNTAX", 0, 0, 1, nullptr, 0},
    {0, "TERMINATOR", 4, 0, 1, nullptr, 0},     {0, "EXECUTECMD", 4, 0, 1, nullptr, 0},
    {0, "TRUNCATE", 5, 0, 0, nullptr, 0},       {3, "FROM", 0, 0, 0, nullptr, 0},
    {3, "SELECT", 0, 0, 0, nullptr, 0},         {3, "WHERE", 0, 0, 0, nullptr, 0},
    {0, "STRIP_SQL", 5, 0, 1, nullptr, 0},
};
const int kFormatOptionCount = sizeof kFormatOptions / sizeof kFormatOptions[0];

int bad_value(dl_status_t* status, const char* option, const char* value) {
  DL_FAIL(status, DL_OPT_BAD_SYNTAX);
  dl_status_text(status->msgs[0], option);
  dl_status_text(status->msgs[1], value ? value : "");
  return status->error;
}

bool is_number(const char* s) {
  if (!s || !*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

int check_format_values(const dl_options_t* t, dl_status_t* status) {
  for (int i = 0; i < kFormatOptionCount; ++i) {
    if (!t[i].state) continue;
    const char* name = t[i].option;
    const char* v = t[i].data;
    dl_status_t local;
    local.init();
    int value = 0;
    if (!strcmp(name, "PAGEWIDTH") && !is_number(v) && dl_locale_stricmp(v, "UNLIMITED"))
      return bad_value(status, name, v);
    if (!strcmp(name, "INDENT") && !is_number(v)) return bad_value(status, name, v);
    if (!strcmp(name, "RESERVEDWORDS") && dl_locale_stricmp(v, "UPPER") &&
        dl_locale_stricmp(v, "LOWER") && dl_locale_stricmp(v, "PROPER"))
      return bad_value(status, name, v);
    if ((!strcmp(name, "SQL_ESCAPE") && dl_sql_escape_value(&value, v, &local)) ||
        (!strcmp(name, "SQL_SYNTAX") && dl_sql_syntax_value(&value, v, &local))) {
      status->copy(&local);
      return status->error;
    }
  }
  return 0;
}

}  // namespace

extern "C" int dl_check_sql_options(const char* options, dl_status_t* status) {
  status->clear();
  if (!options) {
    DL_FAIL(status, DL_PRS_NULL_ARGUMENT);
    return status->error;
  }
  dl_options_t table[kFormatOptionCount];
  memcpy(table, kFormatOptions, sizeof table);
  size_t len = strlen(options);
  auto* copy = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 1, 1, __FILE__,
                                                 __LINE__));
  if (!copy) return DL_NOMEM(status, "options", len + 1);
  memcpy(copy, options, len + 1);
  dl_status_t local;
  local.init();
  int rc = dl_process_options(copy, table, kFormatOptionCount, &local);
  if (rc >= 0) rc = check_format_values(table, status);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, copy, __FILE__, __LINE__);
  if (rc < 0 && !status->error) {
    status->copy(&local);
  }
  return status->error;
}
