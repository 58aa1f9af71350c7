// Table-file kind detection: from a kind option, the extensions of the
// named files, or the kinds' recognisers asked about a file's contents.

#include <strings.h>

#include <cstring>

#include "dlffl.h"
#include "dlfix.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"

namespace {

constexpr const char* kRoutine = "Ffl::filetype";

// Kind options: one at most (all in group 1).
const dl_options_t kTemplate[] = {
    {1, "QVL", 0, 0, 0, nullptr, 0},       {1, "FIXED", 3, 0, 0, nullptr, 0},
    {1, "HDC", 0, 0, 0, nullptr, 0},       {1, "OST", 0, 0, 0, nullptr, 0},
    {1, "DELIMITED", 0, 0, 0, nullptr, 0}, {1, "TDF", 0, 0, 0, nullptr, 0},
    {1, "SRT", 0, 0, 0, nullptr, 0},       {1, "JSON", 0, 0, 0, nullptr, 0},
    {1, "XLSX", 3, 0, 0, nullptr, 0},
};
const int kTypes[] = {-1, 1, 4, 3, 2, 2, 5, 6, 7};
constexpr int kRows = sizeof kTemplate / sizeof kTemplate[0];

struct Ext {
  const char* ext;
  int type;
};
const Ext kExtensions[] = {{".qvl", -1}, {".dat", 1},  {".ost", 3},  {".json", 6},
                           {".geojson", 6}, {".xlsx", 7}, {".tdf", 2}, {".csv", 2},
                           {".txt", 2}};

int type_of_extension(const char* ext) {
  for (const Ext& e : kExtensions)
    if (!strcasecmp(ext, e.ext)) return e.type;
  return 0;
}

typedef int (*Recognizer)(const char*, char*, dl::Status*);
struct Kind {
  Recognizer recognize;
  int type;
};
const Kind kRecognizers[] = {
    {dl::Ofx::recognize_file, -1}, {dl::Tdf::recognize_file, 2}, {dl::Ost::recognize_file, 3},
    {dl::Jsn::recognize_file, 6},  {dl::Xls::recognize_file, 7}, {dl::Fix::recognize_file, 1},
};

// The new name: a growing comma-separated list on the data handle.
struct NewName {
  char* text = nullptr;
  size_t size = 0;
  size_t len = 0;

  bool append(const char* entry, dl::Status* status) {
    size_t n = std::strlen(entry);
    size_t need = len + (len ? 1 : 0) + n + 1;
    if (need > size) {
      size_t grow = need > 2 * size ? need : 2 * size;
      void* p = dl_mem_irealloc(DL_MEM_DATA_HANDLE, text, grow, 0, __FILE__, __LINE__);
      if (!p) {
        dl_ffl_nomem(status, "newname", grow, __FILE__, kRoutine, __LINE__);
        return false;
      }
      text = static_cast<char*>(p);
      if (!size) text[0] = '\0';
      size = grow;
    }
    if (len) text[len++] = ',';
    std::memcpy(text + len, entry, n + 1);
    len += n;
    return true;
  }
};

// Asks the recognisers in order; the type decided, or 0 (name in `found`).
int recognize(const char* file, char* found, dl::Status* status) {
  for (const Kind& k : kRecognizers) {
    found[0] = '\0';
    k.recognize(file, found, status);
    status->clear();
    if (found[0]) return k.type;
  }
  return 0;
}

}  // namespace

namespace dl {

int Ffl::filetype(const char* name, const char* option_list, int* type, char** new_filename,
                  Status* status) {
  status->clear();
  if (!type) return DL_NULL_ARG(status, "type");
  *type = 0;
  if (new_filename) *new_filename = nullptr;
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  char copy[257];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, kRoutine, __LINE__, status))
    return status->error;
  Status local(0);
  if (copy[0] && dl_check_options(copy, rows, kRows, &local, DL_OPT_SPLIT_QUIET) < 0)
    return dl_ffl_option_fail(status, &local, __FILE__, kRoutine, __LINE__);
  for (int i = 0; i < kRows; ++i) {
    if (!rows[i].state) continue;
    *type = kTypes[i];
    if (new_filename && name) {
      *new_filename = dl_mem_istrdup(DL_MEM_DATA_HANDLE, name, __FILE__, __LINE__);
      if (!*new_filename)
        return dl_ffl_nomem(status, "newname", std::strlen(name) + 1, __FILE__, kRoutine, __LINE__);
    }
    return 0;
  }
  if (!name) {
    *type = 1;
    return 0;
  }
  size_t nlen = std::strlen(name);
  size_t wsize = 2 * nlen + 1 > 256 ? 2 * nlen + 1 : 256;
  char* tname = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, wsize, 0, __FILE__, __LINE__));
  char* fname = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, wsize, 0, __FILE__, __LINE__));
  char** list = nullptr;
  NewName out;
  if (!tname || !fname) {
    dl_ffl_nomem(status, tname ? "fname" : "tname", wsize, __FILE__, kRoutine, __LINE__);
  } else {
    std::memcpy(tname, name, nlen + 1);
    int count = 0;
    // Names from clients and SQL: translated in the restricted mode.
    if ((std::strchr(tname, ',') ||
         !dl_file_name(tname, static_cast<int>(wsize), "TRANSLATE", 0, status)) &&
        !dl_parse_fileset(tname, 1, 0, &list, &count, nullptr, 0, status)) {
      if (new_filename && !out.append("", status)) count = -1;
      if (count == 0) *type = 1;
      for (int i = 0; i < count && !status->error; ++i) {
        char file[1024];
        char aux[1024];
        char range[1024];
        if (std::strlen(list[i]) >= sizeof file) continue;
        FileSpec::parse(list[i], file, aux, range);
        dl_filename_t parts;
        dl_disassemble_filename(file, &parts);
        int t = 0;
        const char* entry = list[i];
        char rebuilt[4096];
        if (parts.extension[0] && (t = type_of_extension(parts.extension)) != 0) {
          // decided by the extension; the entry as listed
        } else if (aux[0] || range[0]) {
          t = 7;
          char book[1024 + 8];
          std::snprintf(book, sizeof book, "%s.xlsx", file);
          if (FileSpec::fullsize(book, aux, range) >= static_cast<int>(sizeof rebuilt)) continue;
          FileSpec::construct(book, aux, range, rebuilt);
          entry = rebuilt;
        } else {
          dl_finfo_t fi;
          if (dl_finfo(file, &fi, 0, status) || fi.type == DL_FILE_TYPE_DIR) {
            status->clear();
            continue;
          }
          t = recognize(file, fname, status);
          if (!t) continue;
          entry = fname;
        }
        if (*type && t != *type) {
          dl_status_fail(status, DL_ENV_TYPE_MISMATCH, __FILE__, kRoutine, __LINE__);
          dl_status_text(status->buffer, "mismatched env types");
          break;
        }
        if (new_filename && !out.append(entry, status)) break;
        *type = t;
      }
      if (!status->error && *type == 0) *type = 1;
    }
  }
  if (list) dl_scandir_free(list);
  if (tname) dl_mem_ifree(DL_MEM_DATA_HANDLE, tname, __FILE__, __LINE__);
  if (fname) dl_mem_ifree(DL_MEM_DATA_HANDLE, fname, __FILE__, __LINE__);
  if (new_filename) *new_filename = out.text;
  return status->error;
}

}  // namespace dl
