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

// Whether a regular file begins with `sentinel` and a zero byte.
bool begins_with(const char* name, const char* sentinel) {
  struct stat sb;
  if (stat(name, &sb) || !S_ISREG(sb.st_mode)) return false;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[8] = {};
  ssize_t n = read(fd, head, 4);
  close(fd);
  return n == 4 && !memcmp(head, sentinel, 3) && head[3] == '\0';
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
const char* const kFixExt[] = {".dat", nullptr};
const char* const kOstExt[] = {".ost", nullptr};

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

DL_FFL_STANDIN_SERVICES(Fix, DL_FFL_TYPE_FIX, "", nullptr, false)
DL_FFL_STANDIN_SERVICES(Tdf, DL_FFL_TYPE_TDF, "", ".tdf", false)
DL_FFL_STANDIN_SERVICES(Ost, DL_FFL_TYPE_OST, "MULTIFILE=OFF", ".ost", true)
DL_FFL_STANDIN_SERVICES(Hdc, DL_FFL_TYPE_HDC, "MULTIFILE=OFF", ".ost", true)
DL_FFL_STANDIN_SERVICES(Jsn, DL_FFL_TYPE_JSN, "", ".json", false)
DL_FFL_STANDIN_SERVICES(Xls, DL_FFL_TYPE_XLS, "AUXNAMES", ".xlsx", false)
#undef DL_FFL_STANDIN_SERVICES

int Fix::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kFixExt, status);
}
int Tdf::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kTdfExt, status);
}
int Jsn::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kJsnExt, status);
}
int Xls::recognize_file(const char* name, char* out, Status* status) {
  return recognize_ext(name, out, kXlsExt, status);
}
int Ost::recognize_file(const char* name, char* out, Status* status) {
  recognize_ext(name, out, kOstExt, status);
  if (!out[0] && name && strlen(name) <= DL_FFL_NAME_MAX && begins_with(name, "OST"))
    strcpy(out, name);
  return 0;
}
int Hdc::recognize_file(const char*, char* out, Status* status) {
  status->clear();
  out[0] = '\0';
  return 0;
}

int Fix::definition(FflDefinition*, const char*, Status* status) {
  return dl_ffl_not_available(status, DL_FFL_TYPE_FIX, __FILE__, "Fix::definition", __LINE__);
}
int Ost::definition(FflDefinition*, const char*, Status* status) {
  return dl_ffl_not_available(status, DL_FFL_TYPE_OST, __FILE__, "Ost::definition", __LINE__);
}
int Hdc::definition(FflDefinition*, const char*, Status* status) {
  return dl_ffl_not_available(status, DL_FFL_TYPE_HDC, __FILE__, "Hdc::definition", __LINE__);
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

// ---- paged result-table files (tbldesc): the information call over the
// file header of the paged format (432 bytes; offsets below), replaced when
// the record and paged table files land.
//   0 "OST\0"  5 endian (1 big, 2 little)  8 version  16 timestamp_sec
//   32 num_rows  64 tbl_offset  68 tbl_length  72 comments_offset
//   76 comments_length; integers in the file's byte order.
#include <string>

namespace {

const int kOstHeaderSize = 432;

struct OstHeaderReader {
  const unsigned char* h;
  bool big;
  uint64_t get(int off, int width) const {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      int b = big ? i : width - 1 - i;
      v = (v << 8) | h[off + b];
    }
    return v;
  }
  int32_t i32(int off) const { return static_cast<int32_t>(get(off, 4)); }
  int64_t i64(int off) const { return static_cast<int64_t>(get(off, 8)); }
};

int ost_bad(dl::Status* status, const char* what, int line) {
  dl_status_fail(status, DL_TBL_BAD_HEADER, __FILE__, "Ost::info", line);
  dl_status_text(status->context, what);
  return status->error;
}

// Reads `length` bytes at `offset` into `to`; a short file is 12100.
int ost_read_at(int fd, int64_t offset, void* to, int length, const char* what,
                dl::Status* status) {
  if (dl_seek(fd, offset, SEEK_SET, 0, status) < 0) return status->error;
  int n = dl_read(fd, to, length, 0, status);
  if (n < 0) return status->error;
  if (n != length) return ost_bad(status, what, __LINE__);
  return 0;
}

// Words TBL, ALL and BIG_ENDIAN; anything else is 11102.
int ost_options(const char* list, bool* tbl, bool* all, bool* big, dl::Status* status) {
  *tbl = *all = *big = false;
  std::string words(list ? list : "");
  size_t pos = 0;
  while (pos < words.size()) {
    size_t end = words.find_first_of(" \t,\n", pos);
    if (end == std::string::npos) end = words.size();
    std::string w = words.substr(pos, end - pos);
    pos = end + 1;
    if (w.empty()) continue;
    if (strcasecmp(w.c_str(), "TBL") == 0) {
      *tbl = true;
    } else if (strcasecmp(w.c_str(), "ALL") == 0) {
      *tbl = *all = true;
    } else if (strcasecmp(w.c_str(), "BIG_ENDIAN") == 0) {
      *big = true;
    } else {
      DL_FAIL(status, DL_OPT_UNKNOWN_OPTION);
      dl_status_text(status->msgs[0], w.c_str());
      return status->error;
    }
  }
  return 0;
}

struct OstParts {
  int32_t version = 0;
  dl_timestamp timestamp = {};
  uint32_t num_rows = 0;
  int64_t file_size = 0;
  std::string tbl;       // the definition in the byte order asked for
  std::string comments;
};

int ost_read_parts(int fd, bool big_out, OstParts* p, dl::Status* status) {
  unsigned char h[kOstHeaderSize];
  p->file_size = dl_ftell(fd, 0, status);
  if (p->file_size < 0) return status->error;
  if (ost_read_at(fd, 0, h, kOstHeaderSize, "file header", status)) return status->error;
  if (memcmp(h, "OST", 4) != 0) return ost_bad(status, "sentinel", __LINE__);
  if (h[5] != DL_TBL_BIG_ENDIAN && h[5] != DL_TBL_LITTLE_ENDIAN)
    return ost_bad(status, "endian", __LINE__);
  OstHeaderReader r{h, h[5] == DL_TBL_BIG_ENDIAN};
  p->version = r.i32(8);
  p->timestamp.sec = r.i64(16);
  p->timestamp.usec = r.i32(24);
  p->num_rows = static_cast<uint32_t>(r.i32(32));
  int64_t tbl_offset = r.i32(64), tbl_length = r.i32(68);
  int64_t com_offset = r.i32(72), com_length = r.i32(76);
  if (tbl_offset < 0 || tbl_length < 0 || tbl_offset + tbl_length > p->file_size)
    return ost_bad(status, "tbl_offset", __LINE__);
  if (com_offset < 0 || com_length < 0 || com_offset + com_length > p->file_size)
    return ost_bad(status, "comments_offset", __LINE__);
  if (tbl_offset && tbl_length) {
    std::string block(static_cast<size_t>(tbl_length), '\0');
    if (ost_read_at(fd, tbl_offset, &block[0], static_cast<int>(tbl_length), "tbl_length",
                    status))
      return status->error;
    int hid = dl_mem_inew_handle("", "OS", __FILE__, __LINE__);
    if (!hid) {
      DL_FAIL(status, dl_mem_error() ? dl_mem_error() : DL_NO_MEMORY);
      return status->error;
    }
    dl::Tbl t;
    if (t.from_header(block.data(), block.size(), hid, status) == 0) {
      t.endian = big_out ? DL_TBL_BIG_ENDIAN : DL_TBL_LITTLE_ENDIAN;
      p->tbl.assign(static_cast<size_t>(t.header_size()), '\0');
      t.to_header(&p->tbl[0]);
    }
    t.release(hid);
    dl_mem_idel_handle(hid, __FILE__, __LINE__);
    if (status->error) return status->error;
  }
  if (com_offset && com_length) {
    p->comments.assign(static_cast<size_t>(com_length), '\0');
    if (ost_read_at(fd, com_offset, &p->comments[0], static_cast<int>(com_length),
                    "comments_length", status))
      return status->error;
  }
  return 0;
}

}  // namespace

int dl::Ost::info(const char* filename, const char* option_list, const Tbl*, int buffer_size,
                  void* buffer, Status* status) {
  status->clear();
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (!buffer) return DL_NULL_ARG(status, "buffer");
  bool want_tbl, want_all, big;
  if (ost_options(option_list, &want_tbl, &want_all, &big, status)) return status->error;
  if (buffer_size < static_cast<int>(sizeof(OstInfo))) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = sizeof(OstInfo);
    return status->error;
  }
  Ost names;
  if (names.file_names(filename, "", status)) return status->error;
  int fd = dl_iopen(names.filename, O_RDONLY, "SHARED", 0, status, __FILE__, __LINE__);
  if (fd < 0) return status->error;
  OstParts parts;
  ost_read_parts(fd, big, &parts, status);
  Status later(0);
  dl_iclose(fd, 0, status->error ? &later : status, __FILE__, __LINE__);
  if (status->error) return status->error;

  int64_t name_len = static_cast<int64_t>(strlen(filename)) + 1;
  int64_t tbl_len = static_cast<int64_t>(parts.tbl.size());
  int64_t com_len = static_cast<int64_t>(parts.comments.size());
  int64_t total = static_cast<int64_t>(sizeof(OstInfo)) + tbl_len + name_len + com_len;
  int64_t need = static_cast<int64_t>(sizeof(OstInfo)) + (want_tbl ? tbl_len : 0) +
                 (want_all ? name_len + com_len : 0);
  if (total > 0x7fffffff) return ost_bad(status, "total_size", __LINE__);
  if (buffer_size < need) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = static_cast<int>(need);
    return status->error;
  }
  char* out = static_cast<char*>(buffer);
  OstInfo info{};
  info.version = parts.version;
  info.timestamp = parts.timestamp;
  info.num_rows = parts.num_rows;
  info.file_size = parts.file_size;
  info.total_size = static_cast<int32_t>(total);
  int32_t at = sizeof(OstInfo);
  if (want_tbl && tbl_len) {
    info.tbl_offset = at;
    info.tbl_length = static_cast<int32_t>(tbl_len);
    memcpy(out + at, parts.tbl.data(), parts.tbl.size());
    at += info.tbl_length;
  }
  if (want_all) {
    info.filename_offset = at;
    info.filename_length = static_cast<int32_t>(name_len);
    memcpy(out + at, filename, static_cast<size_t>(name_len));
    at += info.filename_length;
    if (com_len) {
      info.comments_offset = at;
      info.comments_length = static_cast<int32_t>(com_len);
      memcpy(out + at, parts.comments.data(), parts.comments.size());
    }
  }
  memcpy(out, &info, sizeof info);
  return 0;
}
// ---- end of paged result-table files (tbldesc)
