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

// Headers the blocks below rely on.
#include "dloption.h"

// ---- table-file stand-ins (record and paged files, text kinds): replaced
// by the record and paged table files and the delimited, JSON and
// spreadsheet table files when they land.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <new>

#include "dlffl.h"
#include "dlstandin.h"

namespace {

bool ext_is(const char* name, const char* const* exts) {
  dl_filename_t parts;
  dl_disassemble_filename(name, &parts);
  for (; *exts; ++exts)
    if (!strcasecmp(parts.extension, *exts)) return true;
  return false;
}

bool has_extension(const char* name) {
  dl_filename_t parts;
  dl_disassemble_filename(name, &parts);
  return parts.extension[0] != '\0';
}

bool exists(const char* name) {
  struct stat sb;
  return stat(name, &sb) == 0 && !S_ISDIR(sb.st_mode);
}

// A recogniser by extension: the name itself, or the name with the kind's
// extension when it has none and that file exists.
int recognize_ext(const char* name, char* out, const char* const* exts, dl_status_t* status) {
  status->clear();
  out[0] = '\0';
  if (!name) return 0;
  size_t len = strlen(name);
  if (len > DL_FFL_NAME_MAX) return 0;
  if (ext_is(name, exts)) {
    memcpy(out, name, len + 1);
    return 0;
  }
  if (has_extension(name) || len + strlen(exts[0]) > DL_FFL_NAME_MAX) return 0;
  char with[256];
  snprintf(with, sizeof with, "%s%s", name, exts[0]);
  if (exists(with)) strcpy(out, with);
  return 0;
}

// Resolves a name under a kind's rules on a temporary object and runs one
// of the file-set services.
template <typename K>
int by_kind_remove(const char* name, const char* options, dl_status_t* status) {
  K k;
  if (k.file_names(name, options, status)) return status->error;
  return k.files_remove(options, 0, status);
}
template <typename K>
int by_kind_rename(const char* from, const char* to, const char* options, dl_status_t* status) {
  K a;
  K b;
  if (a.file_names(from, options, status) || b.file_names(to, options, status))
    return status->error;
  return a.files_rename(&b, options, 0, status);
}
template <typename K>
int by_kind_size(const char* name, const char* options, off64_t* size, dl_status_t* status) {
  K k;
  if (k.file_names(name, options, status)) return status->error;
  return k.files_size(size, options, 0, status);
}

// Prefixes a kind's own options to the caller's (at most 256 characters).
int kind_list(const char* prefix, const char* options, char* out, size_t size,
              dl_status_t* status) {
  if (dl_ffl_copy_list(options, nullptr, "option_list", __FILE__, "file_names", __LINE__, status))
    return status->error;
  snprintf(out, size, "%s%s%s", prefix, *prefix && options && *options ? " " : "",
           options ? options : "");
  return 0;
}

const char* const kTdfExt[] = {".tdf", ".csv", ".txt", nullptr};
const char* const kJsnExt[] = {".json", ".geojson", nullptr};
const char* const kXlsExt[] = {".xlsx", nullptr};

}  // namespace

namespace dl {

// ---- kinds whose drivers are not built yet

int FflStandin::not_available(const char* routine, Status* status) const {
  return dl_ffl_not_available(status, ffl_type, __FILE__, routine, __LINE__);
}
int FflStandin::open(const char*, const char*, const Tbl*, Status* status) {
  return not_available("open", status);
}
int FflStandin::config(const char*, Status* status) { return not_available("config", status); }
int FflStandin::seek(unsigned int, Status* status) { return not_available("seek", status); }
int FflStandin::unlock(Status* status) { return not_available("unlock", status); }
int FflStandin::fetch_seq(unsigned int, void*, int, Status* status) {
  return not_available("fetch_seq", status);
}
int FflStandin::fetch_row(unsigned int, void*, int, Status* status) {
  return not_available("fetch_row", status);
}
int FflStandin::prepare_idx(const Idx*, const void*, int, Status* status) {
  return not_available("prepare_idx", status);
}
int FflStandin::fetch_idx(void*, int, int, Status* status) {
  return not_available("fetch_idx", status);
}
int FflStandin::insert(unsigned int, const void*, Status* status) {
  return not_available("insert", status);
}
int FflStandin::update(unsigned int, const void*, Status* status) {
  return not_available("update", status);
}
int FflStandin::delet(unsigned int, Status* status) { return not_available("delet", status); }
int FflStandin::close(Status* status) {
  status->clear();
  return Ffl::close(0, status);
}
int FflStandin::get_num_rows(unsigned int*, Status* status) {
  return not_available("get_num_rows", status);
}
int FflStandin::filesize(off64_t* size, Status* status) {
  status->clear();
  return files_size(size, "", 0, status);
}

#define DL_FFL_STANDIN_SERVICES(Kind, type, prefix, suffix, force)                             \
  Kind::Kind() { ffl_type = type; }                                                            \
  int Kind::file_names(const char* name, const char* options, Status* status) {               \
    char list[300];                                                                            \
    if (kind_list(prefix, options, list, sizeof list, status)) return status->error;          \
    return files_names(name, list, suffix, force, nullptr, 0, status);                         \
  }                                                                                            \
  int Kind::remove(const char* name, const char* options, Status* status) {                   \
    status->clear();                                                                           \
    return by_kind_remove<Kind>(name, options, status);                                        \
  }                                                                                            \
  int Kind::rename(const char* from, const char* to, const char* options, Status* status) {   \
    status->clear();                                                                           \
    return by_kind_rename<Kind>(from, to, options, status);                                    \
  }                                                                                            \
  int Kind::filesize(const char* name, const char* options, off64_t* size, Status* status) {  \
    status->clear();                                                                           \
    return by_kind_size<Kind>(name, options, size, status);                                    \
  }

DL_FFL_STANDIN_SERVICES(Tdf, DL_FFL_TYPE_TDF, "", ".tdf", false)
DL_FFL_STANDIN_SERVICES(Jsn, DL_FFL_TYPE_JSN, "", ".json", false)
DL_FFL_STANDIN_SERVICES(Xls, DL_FFL_TYPE_XLS, "AUXNAMES", ".xlsx", false)
#undef DL_FFL_STANDIN_SERVICES

int Tdf::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kTdfExt, status);
}
int Jsn::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kJsnExt, status);
}
int Xls::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kXlsExt, status);
}

int Jsn::definition(FflDefinition*, const char*, Status* status) {
  return dl_ffl_not_available(status, DL_FFL_TYPE_JSN, __FILE__, "Jsn::definition", __LINE__);
}
int Xls::definition(FflDefinition*, const char*, Status* status) {
  return dl_ffl_not_available(status, DL_FFL_TYPE_XLS, __FILE__, "Xls::definition", __LINE__);
}

}  // namespace dl

// ---- the small delimited-text definition reader

namespace {

// Splits one line into fields at `delim`; double quotes enclose a field,
// two quotes inside stand for one. Fields are written into `line` itself.
int split_fields(char* line, char delim, char** fields, int max_fields) {
  int n = 0;
  char* in = line;
  while (n < max_fields) {
    char* out = in;
    fields[n++] = out;
    bool quoted = *in == '"';
    if (quoted) ++in;
    for (;;) {
      char c = *in;
      if (!c) break;
      if (quoted && c == '"') {
        if (in[1] == '"') {
          *out++ = '"';
          in += 2;
          continue;
        }
        quoted = false;
        ++in;
        continue;
      }
      if (!quoted && c == delim) break;
      *out++ = c;
      ++in;
    }
    bool more = *in == delim;
    *out = '\0';
    if (!more) break;
    ++in;
  }
  return n;
}

void make_identifier(const char* text, char* out, size_t size) {
  size_t n = 0;
  for (; *text && n + 1 < size; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    out[n++] = (isalnum(c) || c == '_') ? static_cast<char>(c) : '_';
  }
  out[n] = '\0';
}

}  // namespace

int dl::Tdf::definition(FflDefinition* def, const char* option_list, Status* status) {
  status->clear();
  const char* r = "Tdf::definition";
  if (!def || !def->tbl.physical) return DL_NULL_ARG(status, def ? "def->tbl.physical" : "def");
  enum { DELIMITER, HEADER, SAMPLE_ROWS, CHAR, C_STRING, STRING, kRows };
  dl_options_t rows[kRows] = {
      {0, "DELIMITER", 0, 0, 1, nullptr, 0}, {0, "HEADER", 0, 0, 0, nullptr, 0},
      {0, "SAMPLE_ROWS", 0, 0, 1, nullptr, 0}, {1, "CHAR", 0, 0, 2, nullptr, 0},
      {1, "C_STRING", 0, 0, 2, nullptr, 0},  {1, "STRING", 0, 0, 2, nullptr, 0}};
  char copy[257];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, r, __LINE__, status))
    return status->error;
  Status local(0);
  if (copy[0] && dl_partial_options_n(copy, rows, kRows, &local, nullptr, 0, 0) < 0)
    return dl_ffl_option_fail(status, &local, __FILE__, r, __LINE__);
  for (int o : {CHAR, C_STRING, STRING})
    if (def->set_char_length(&rows[o], status)) return status->error;
  char delim = rows[DELIMITER].data && rows[DELIMITER].data[0] ? rows[DELIMITER].data[0] : ',';
  long max_rows = rows[SAMPLE_ROWS].data ? strtol(rows[SAMPLE_ROWS].data, nullptr, 10) : 1000;
  if (max_rows <= 0) max_rows = 1000;
  int h = dl_iopen(def->tbl.physical, O_RDONLY, "", 0, status, __FILE__, __LINE__);
  if (h < 0) return status->error;
  const int kLine = 65536;
  const int kFields = 1024;
  char* line = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, kLine, 0, __FILE__, __LINE__));
  char** fields = static_cast<char**>(
      dl_mem_imalloc(DL_MEM_DATA_HANDLE, sizeof(char*) * kFields, 0, __FILE__, __LINE__));
  if (!line || !fields) DL_NOMEM(status, "line", kLine);
  // Text files hold only text: numbers are known by their digits.
  def->infer_numeric = true;
  bool header = rows[HEADER].state != 0;
  for (long row = 0; !status->error && row < max_rows + (header ? 1 : 0); ++row) {
    if (!dl_fgets(h, line, kLine, 0, status)) break;
    size_t len = strlen(line);
    if (len && line[len - 1] == '\r') line[len - 1] = '\0';
    int n = split_fields(line, delim, fields, kFields);
    for (int c = 0; c < n; ++c) {
      if (def->check_columns(c + 1, status)) break;
      FflDefColumn* col = def->columns[c];
      if (header && row == 0) {
        dl_status_text(col->col->physical, fields[c]);
        make_identifier(fields[c], col->col->name, sizeof col->col->name);
      } else {
        col->categorize_data(fields[c], DL_DT_STRING, static_cast<int>(strlen(fields[c])) + 1);
      }
    }
  }
  if (line) dl_mem_ifree(DL_MEM_DATA_HANDLE, line, __FILE__, __LINE__);
  if (fields) dl_mem_ifree(DL_MEM_DATA_HANDLE, fields, __FILE__, __LINE__);
  Status later(0);
  dl_iclose(h, 0, status->error ? &later : status, __FILE__, __LINE__);
  return status->error;
}


// ---- sort engine stand-ins (smio): no sort can be opened yet, so no
// handle names one; replaced when the sort engine lands.

#include "dlsort.h"

namespace {

int dl_sort_no_handle(int handle, const char* routine, dl_status_t* status) {
  status->clear();
  dl_status_fail(status, DL_SM_BAD_HANDLE, __FILE__, routine, __LINE__);
  status->info = handle;
  return status->error;
}

}  // namespace

int dl_sort_get_handle(int handle, dl_sort** s, const char* routine, dl_status_t* status) {
  if (s) *s = nullptr;
  return dl_sort_no_handle(handle, routine ? routine : "dl_sort_get_handle", status);
}

int dl_sort_read(int handle, dl_sm_io*, dl_status_t* status) {
  return dl_sort_no_handle(handle, "dl_sort_read", status);
}

int dl_sort_rewind(int handle, dl_status_t* status) {
  return dl_sort_no_handle(handle, "dl_sort_rewind", status);
}

int dl_sort_bookmark(int handle, char, uint64_t, dl_status_t* status) {
  return dl_sort_no_handle(handle, "dl_sort_bookmark", status);
}

int dl_sort_close(int handle, dl_status_t* status) {
  return dl_sort_no_handle(handle, "dl_sort_close", status);
}
// ---- end sort engine stand-ins
