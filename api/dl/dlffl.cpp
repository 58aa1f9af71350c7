// Table-file options and file sets: file specifications, the physical file
// set behind a logical table-file name, and the base options object.

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "dlffl.h"
#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dloption.h"
#include "dltrace.h"

namespace {

constexpr int kWork = 1024;  // work area of a name while it is resolved
constexpr int kMaxInput = 1023;
constexpr const char* kFilesNames = "FileService::files_names";

int too_long(dl_status_t* st, const char* name, size_t len, int limit) {
  return dl_file_too_long(st, name, len, limit, __FILE__, kFilesNames, __LINE__);
}

char* dup_data(const char* text) {
  return dl_mem_istrdup(DL_MEM_DATA_HANDLE, text, __FILE__, __LINE__);
}

void free_data(char*& p) {
  if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
  p = nullptr;
}

// Copies `text` into a new string of file-specification field `field`; false after a
// failure fill naming `what`.
bool set_text(char** field, const char* text, const char* what, dl_status_t* status) {
  *field = dup_data(text);
  if (*field) return true;
  dl_ffl_nomem(status, what, std::strlen(text) + 1, __FILE__, kFilesNames, __LINE__);
  return false;
}

// Options of files_names.
enum { MULTIFILE, SINGLE_QVL, NO_QVL, AUXNAMES, CREATE, kRows };
const dl_options_t kTemplate[kRows] = {
    {0, "MULTIFILE", 0, 0, 1, nullptr, 0}, {1, "SINGLE_QVL", 0, 0, 0, nullptr, 0},
    {1, "NO_QVL", 0, 0, 0, nullptr, 0},    {0, "AUXNAMES", 7, 0, 0, nullptr, 0},
    {0, "CREATE", 0, 0, 0, nullptr, 0},
};

// The rule of a name and a default extension that begins with ".": an
// obligatory one is appended unless present; an optional one only when the
// name without extension is not accessible and the name with it is.
// `name` holds kWork bytes.
int apply_suffix(char* name, const char* suffix, bool force, bool create, int debug,
                 dl_status_t* status) {
  size_t slen = std::strlen(suffix);
  dl_filename_t parts;
  dl_disassemble_filename(name, &parts);
  size_t len = std::strlen(name);
  if (force) {
    if (parts.extension[0] && !strcasecmp(parts.extension, suffix)) return 0;
    if (len + slen >= kWork) return too_long(status, name, len + slen, DL_FFL_NAME_MAX);
    std::memcpy(name + len, suffix, slen + 1);
    return 0;
  }
  if (parts.extension[0] || create) return 0;
  if (!dl_access(name, debug, status)) return 0;
  status->clear();
  if (len + slen >= kWork) return 0;
  char with[kWork];
  std::memcpy(with, name, len);
  std::memcpy(with + len, suffix, slen + 1);
  if (!dl_access(with, debug, status)) std::memcpy(name, with, len + slen + 1);
  status->clear();
  return 0;
}

// Translates `name` (at most 255 characters) into `out` (kWork bytes) in
// the restricted mode: names reach this from clients and SQL.
int translate(const char* name, char* out, const char* options, int debug, dl_status_t* status) {
  size_t len = std::strlen(name);
  if (len > DL_FFL_NAME_MAX) return too_long(status, name, len, DL_FFL_NAME_MAX);
  std::memcpy(out, name, len + 1);
  return dl_file_name(out, kWork, options, debug, status);
}

// Splits a specification in `text` (kWork bytes) when auxiliary names are
// allowed: the file name replaces it; aux and range receive the rest.
int split_aux(char* text, char* aux, char* range, dl_status_t* status) {
  aux[0] = range[0] = '\0';
  char file[kWork];
  dl::FileSpec::parse(text, file, aux, range);
  size_t alen = std::strlen(aux);
  if (alen > DL_FFL_AUXNAME_MAX) return too_long(status, aux, alen, DL_FFL_AUXNAME_MAX);
  std::memcpy(text, file, std::strlen(file) + 1);
  return 0;
}

bool has_spec_chars(const char* s) { return std::strpbrk(s, "[]'!") != nullptr; }

}  // namespace

namespace dl {

// ---------------------------------------------------------------- FflOpts

void FflOpts::assign(FflOptions*) const {}
void FflOpts::copy(const FflOptions*) {}
void FflOpts::copy(const FflOpts* from) { copy(static_cast<const FflOptions*>(from)); }
void FflOpts::clear() {}
int FflOpts::match(const FflOpts*, Status* status) const { return status->error; }
int FflOpts::print_options(char* buffer) const {
  buffer[0] = '\0';
  return 0;
}
int FflOpts::format_options(char* buffer) const { return print_options(buffer); }

int FflOpts::process_options(const char* option_list, char* remaining, Status* status) {
  status->clear();
  if (remaining) remaining[0] = '\0';
  dl_options_t rows[1] = {{0, "DUMMY", 0, 0, 1, nullptr, 0}};
  char copy[257];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, "FflOpts::process_options",
                       __LINE__, status))
    return status->error;
  Status local(0);
  if (dl_partial_options_n(copy, rows, 1, &local, remaining, remaining ? 257 : 0, 0) < 0)
    return dl_ffl_option_fail(status, &local, __FILE__, "FflOpts::process_options", __LINE__);
  return 0;
}

// --------------------------------------------------------------- FileSpec

void FileSpec::parse(const char* fullname, char* filename, char* auxname, char* range) {
  if (auxname) auxname[0] = '\0';
  if (range) range[0] = '\0';
  if (!fullname) fullname = "";
  if (!has_spec_chars(fullname)) {
    if (filename) std::strcpy(filename, fullname);
    return;
  }
  bool in_name = true;
  bool quoted = false;
  size_t f = 0;
  size_t a = 0;
  for (const char* p = fullname; *p; ++p) {
    char c = *p;
    if (c == '[') continue;
    if (c == '\'') {
      quoted = p == fullname;
      continue;
    }
    if (c == ']') {
      in_name = false;
      continue;
    }
    if (c == '!' && !quoted) {
      if (range) std::strcpy(range, p + 1);
      break;
    }
    if (in_name) {
      if (filename) filename[f] = c;
      ++f;
    } else {
      if (auxname) auxname[a] = c;
      ++a;
    }
  }
  if (filename) filename[f] = '\0';
  if (auxname) auxname[a] = '\0';
}

int FileSpec::fullsize(const char* filename, const char* auxname, const char* range) {
  size_t n = filename ? std::strlen(filename) : 0;
  if (auxname && *auxname) n += std::strlen(auxname) + 4;
  if (range && *range) n += std::strlen(range) + 1;
  return static_cast<int>(n);
}

int FileSpec::construct(const char* filename, const char* auxname, const char* range,
                        char* fullname) {
  if (!filename) filename = "";
  bool aux = auxname && *auxname;
  bool rng = range && *range;
  if (!aux) {
    std::strcpy(fullname, filename);
  } else {
    dl_filename_t parts;
    dl_disassemble_filename(filename, &parts);
    size_t plen = std::strlen(filename) - std::strlen(parts.filename);
    char* out = fullname;
    *out++ = '\'';
    std::memcpy(out, filename, plen);
    out += plen;
    *out++ = '[';
    out = stpcpy(out, parts.filename);
    *out++ = ']';
    out = stpcpy(out, auxname);
    *out++ = '\'';
    *out = '\0';
  }
  if (rng) {
    std::strcat(fullname, "!");
    std::strcat(fullname, range);
  }
  return static_cast<int>(std::strlen(fullname));
}

void FileSpec::release() {
  free_data(fullname);
  free_data(filename);
  free_data(auxname);
  free_data(range);
}

// ------------------------------------------------------------ FileService

FileService::FileService() {}

FileService::~FileService() { free_names(); }

void FileService::free_names() {
  free_data(qvl_filename);
  if (specs) {
    dl_mem_idelete_array(DL_MEM_DATA_HANDLE, specs, __FILE__, __LINE__);
    specs = nullptr;
  }
  num_specs = 0;
  spec.release();
  filename = nullptr;
}

// Fills entry i of the file-set entries with copies of its parts.
int FileService::set_entry(int i, const char* name, const char* aux, const char* range,
                           Status* status) {
  FileSpec& e = specs[i];
  char full[kWork * 2 + 8];
  FileSpec::construct(name, aux, range, full);
  bool first = i == 0;
  if (!set_text(&e.filename, name, first ? "this->specs[0].filename" : "this->specs[i].filename",
                status) ||
      !set_text(&e.fullname, full, first ? "this->specs[0].fullname" : "this->specs[i].fullname",
                status))
    return status->error;
  if (aux && *aux &&
      !set_text(&e.auxname, aux, first ? "this->specs[0].auxname" : "this->specs[i].auxname",
                status))
    return status->error;
  if (range && *range &&
      !set_text(&e.range, range, first ? "this->specs[0].range" : "this->specs[i].range", status))
    return status->error;
  return 0;
}

int FileService::single_file(const char* name, const char* suffix, bool force, bool auxnames,
                             bool create, Status* status) {
  size_t in_len = std::strlen(name);
  if (in_len > kMaxInput) return too_long(status, name, in_len, kMaxInput);
  char work[kWork];
  if (translate(name, work, "TRANSLATE MULTIFILE=OFF", 0, status)) return status->error;
  char aux[kWork] = "";
  char range[kWork] = "";
  if (auxnames && split_aux(work, aux, range, status)) return status->error;
  size_t slen = suffix ? std::strlen(suffix) : 0;
  char file[kWork];
  std::strcpy(file, work);
  if (!slen) {
    dl_status_text(root, work);
  } else if (suffix[0] != '.') {
    size_t wlen = std::strlen(work);
    dl_filename_t parts;
    dl_disassemble_filename(work, &parts);
    if (wlen >= slen && !strcasecmp(work + wlen - slen, suffix) &&
        strcasecmp(parts.filename, suffix)) {
      std::memcpy(root, work, wlen - slen);
      root[wlen - slen] = '\0';
    } else {
      if (in_len > DL_FFL_NAME_MAX - slen) return too_long(status, name, in_len, DL_FFL_NAME_MAX - static_cast<int>(slen));
      if (wlen + slen > DL_FFL_NAME_MAX) return too_long(status, work, wlen + slen, DL_FFL_NAME_MAX);
      dl_status_text(root, work);
      std::strcat(file, suffix);
    }
  } else {
    dl_filename_t parts;
    dl_disassemble_filename(work, &parts);
    bool keep_whole = force && strcasecmp(parts.extension, suffix) != 0;
    size_t rlen = std::strlen(work) - (keep_whole ? 0 : std::strlen(parts.extension));
    if (rlen > DL_FFL_NAME_MAX) return too_long(status, work, rlen, DL_FFL_NAME_MAX);
    std::memcpy(root, work, rlen);
    root[rlen] = '\0';
    if (apply_suffix(file, suffix, force, create, 0, status)) return status->error;
  }
  size_t flen = std::strlen(file);
  if (flen > DL_FFL_NAME_MAX) return too_long(status, file, flen, DL_FFL_NAME_MAX);
  spec.filename = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, 256, 0, __FILE__, __LINE__));
  if (!spec.filename)
    return dl_ffl_nomem(status, "this->spec.filename", 256, __FILE__, kFilesNames, __LINE__);
  std::memcpy(spec.filename, file, flen + 1);
  if (aux[0] && !set_text(&spec.auxname, aux, "this->spec.auxname", status)) return status->error;
  if (range[0] && !set_text(&spec.range, range, "this->spec.range", status)) return status->error;
  size_t full = static_cast<size_t>(FileSpec::fullsize(file, aux, range)) + 1;
  spec.fullname = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, full, 0, __FILE__, __LINE__));
  if (!spec.fullname)
    return dl_ffl_nomem(status, "this->spec.fullname", full, __FILE__, kFilesNames, __LINE__);
  FileSpec::construct(file, aux, range, spec.fullname);
  specs = dl_mem_inew_array<FileSpec>(DL_MEM_DATA_HANDLE, 1, __FILE__, __LINE__);
  num_specs = 1;
  if (set_entry(0, file, aux, range, status)) return status->error;
  if (!no_qvl) {
    size_t qlen = flen + 5;
    qvl_filename = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, qlen, 0, __FILE__, __LINE__));
    if (!qvl_filename)
      return dl_ffl_nomem(status, "this->qvl_filename", qlen, __FILE__, kFilesNames, __LINE__);
    std::memcpy(qvl_filename, file, flen);
    std::memcpy(qvl_filename + flen, ".qvl", 5);
  }
  return 0;
}

// Joins the entries' names (file names, or full names) with commas.
static char* join_entries(const FileSpec* specs, int n, bool full) {
  size_t total = 1;
  for (int i = 0; i < n; ++i) total += std::strlen(full ? specs[i].fullname : specs[i].filename) + 1;
  char* out = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, total, 0, __FILE__, __LINE__));
  if (!out) return nullptr;
  char* p = out;
  for (int i = 0; i < n; ++i) {
    if (i) *p++ = ',';
    p = stpcpy(p, full ? specs[i].fullname : specs[i].filename);
  }
  *p = '\0';
  return out;
}

int FileService::file_set(const char* name, const char* suffix, bool force, bool auxnames,
                          bool create, int debug, Status* status) {
  char** names = nullptr;
  int count = 0;
  int wild = 0;
  if (dl_parse_fileset(name, 1, 1, &names, &count, &wild, debug, status)) {
    if (names) dl_scandir_free(names);
    return status->error;
  }
  wildcards = wild != 0;
  size_t slen = suffix ? std::strlen(suffix) : 0;
  char aux[kWork];
  char range[kWork];
  // The root: the first element, translated, its wildcards made "_".
  char work[kWork];
  const char* comma = std::strchr(name, ',');
  size_t first_len = comma ? static_cast<size_t>(comma - name) : std::strlen(name);
  if (first_len > DL_FFL_NAME_MAX) {
    dl_scandir_free(names);
    return too_long(status, name, first_len, DL_FFL_NAME_MAX - static_cast<int>(slen));
  }
  char first[256];
  std::memcpy(first, name, first_len);
  first[first_len] = '\0';
  int rc = translate(first, work, "TRANSLATE", 0, status);
  if (!rc && auxnames) rc = split_aux(work, aux, range, status);
  if (rc) {
    dl_scandir_free(names);
    return status->error;
  }
  dl_filename_t parts;
  dl_disassemble_filename(work, &parts);
  size_t comp = std::strlen(work) - std::strlen(parts.filename);
  for (char* p = work + comp; *p; ++p)
    if (*p == '*' || *p == '?') *p = '_';
  if (slen && parts.extension[0] && !(force && strcasecmp(parts.extension, suffix)))
    work[std::strlen(work) - std::strlen(parts.extension)] = '\0';
  size_t rlen = std::strlen(work);
  if (rlen > DL_FFL_NAME_MAX - slen) {
    dl_scandir_free(names);
    return too_long(status, work, rlen, DL_FFL_NAME_MAX - static_cast<int>(slen));
  }
  std::memcpy(root, work, rlen + 1);

  if (count == 0) {
    dl_scandir_free(names);
    aux[0] = range[0] = '\0';
    size_t nlen = std::strlen(name);
    bool split = auxnames && nlen < kWork;
    if (split) {
      std::memcpy(work, name, nlen + 1);
      if (split_aux(work, aux, range, status)) return status->error;
    }
    if (!set_text(&spec.fullname, name, "this->spec.fullname", status) ||
        !set_text(&spec.filename, split ? work : name, "this->spec.filename", status))
      return status->error;
    if (aux[0] && !set_text(&spec.auxname, aux, "this->spec.auxname", status)) return status->error;
    if (range[0] && !set_text(&spec.range, range, "this->spec.range", status)) return status->error;
    return 0;
  }

  specs = dl_mem_inew_array<FileSpec>(DL_MEM_DATA_HANDLE, static_cast<size_t>(count), __FILE__,
                                      __LINE__);
  num_specs = count;
  for (int i = 0; i < count; ++i) {
    aux[0] = range[0] = '\0';
    rc = translate(names[i], work, "TRANSLATE", 0, status);
    if (!rc && auxnames) rc = split_aux(work, aux, range, status);
    if (!rc && slen) rc = apply_suffix(work, suffix, force, create, debug, status);
    if (rc) break;
    size_t flen = std::strlen(work);
    if (flen > DL_FFL_NAME_MAX) {
      too_long(status, work, flen, DL_FFL_NAME_MAX);
      break;
    }
    if (set_entry(i, work, aux, range, status)) break;
  }
  dl_scandir_free(names);
  if (status->error) return status->error;
  spec.filename = join_entries(specs, count, false);
  if (!spec.filename)
    return dl_ffl_nomem(status, "this->spec.filename", 0, __FILE__, kFilesNames, __LINE__);
  spec.fullname = join_entries(specs, count, true);
  if (!spec.fullname)
    return dl_ffl_nomem(status, "this->spec.fullname", 0, __FILE__, kFilesNames, __LINE__);
  if (count == 1) {
    if (specs[0].auxname && !set_text(&spec.auxname, specs[0].auxname, "this->spec.auxname", status))
      return status->error;
    if (specs[0].range && !set_text(&spec.range, specs[0].range, "this->spec.range", status))
      return status->error;
  }
  if (no_qvl) return 0;
  const char* base = nullptr;
  if (count == 1 && !wildcards) base = specs[0].filename;
  else if (single_qvl) base = root;
  if (!base) return 0;
  size_t blen = std::strlen(base);
  qvl_filename = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, blen + 5, 0, __FILE__, __LINE__));
  if (!qvl_filename)
    return dl_ffl_nomem(status, "this->qvl_filename", blen + 5, __FILE__, kFilesNames, __LINE__);
  std::memcpy(qvl_filename, base, blen);
  std::memcpy(qvl_filename + blen, ".qvl", 5);
  return 0;
}

void FileService::trace_names(const char* r) const {
  dl_trace_msg("   %s: root:         %s", r, root);
  dl_trace_msg("   %s: filename:     %s", r, spec.filename ? spec.filename : "");
  if (spec.auxname) {
    dl_trace_msg("   %s: auxname:      %s", r, spec.auxname);
    if (spec.range) dl_trace_msg("   %s: range:        %s", r, spec.range);
    dl_trace_msg("   %s: fullname:     %s", r, spec.fullname ? spec.fullname : "");
  } else if (spec.range) {
    dl_trace_msg("   %s: range:        %s", r, spec.range);
    dl_trace_msg("   %s: fullname:     %s", r, spec.fullname ? spec.fullname : "");
  }
  if (qvl_filename) dl_trace_msg("   %s: qvl_filename: %s", r, qvl_filename);
  dl_trace_msg("   %s: wildcards:    %s", r, wildcards ? "yes" : "no");
  for (int i = 0; i < num_specs; ++i) {
    const FileSpec& e = specs[i];
    dl_trace_msg("   %s: filename[%02d]: %s", r, i, e.filename ? e.filename : "");
    if (e.auxname) dl_trace_msg("   %s: auxname[%02d]:  %s", r, i, e.auxname);
    if (e.range) dl_trace_msg("   %s: range[%02d]:    %s", r, i, e.range);
    dl_trace_msg("   %s: fullname[%02d]: %s", r, i, e.fullname ? e.fullname : "");
  }
}

int FileService::files_names(const char* name, const char* option_list, const char* suffix,
                             bool force_suffix, char* remaining_options, int debug,
                             Status* status) {
  status->clear();
  free_names();
  char own_remaining[257];
  char* rest = remaining_options ? remaining_options : own_remaining;
  rest[0] = '\0';
  wildcards = no_qvl = single_qvl = false;
  root[0] = '\0';
  if (!name) return DL_NULL_ARG(status, "filename");
  dl_options_t rows[kRows];
  std::memcpy(rows, kTemplate, sizeof rows);
  char copy[257];
  if (dl_ffl_copy_list(option_list, copy, "option_list", __FILE__, kFilesNames, __LINE__, status))
    return status->error;
  Status local(0);
  if (dl_partial_options_n(copy, rows, kRows, &local, rest, 257, 0) < 0)
    return dl_ffl_option_fail(status, &local, __FILE__, kFilesNames, __LINE__);
  bool single = rows[MULTIFILE].state && rows[MULTIFILE].data &&
                !strcasecmp(rows[MULTIFILE].data, "OFF");
  no_qvl = rows[NO_QVL].state != 0;
  single_qvl = !no_qvl && (rows[SINGLE_QVL].state || single);
  bool auxnames = rows[AUXNAMES].state != 0;
  bool create = rows[CREATE].state != 0;
  if (create) {
    size_t n = std::strlen(rest);
    if (n + 7 < 257) std::strcpy(rest + n, n ? " CREATE" : "CREATE");
  }
  if (single) single_file(name, suffix, force_suffix, auxnames, create, status);
  else file_set(name, suffix, force_suffix, auxnames, create, debug, status);
  if (status->error) return status->error;
  filename = spec.filename;
  if (debug) trace_names(kFilesNames);
  dl_vinfo_t vi;
  if (dl_vinfo(root, "", &vi, debug, status)) return status->error;
  volume_type = vi.type;
  return 0;
}

// The option lists of removal and renaming: EXCLUSIVE unless SHARED; the
// index files' list adds IF_EXISTS.
static void removal_lists(const char* option_list, char* list, char* qvl_list) {
  std::strcpy(list, option_list ? option_list : "");
  if (!dl_extract_option(list, nullptr, "SHARED")) std::strcat(list, " EXCLUSIVE");
  std::strcpy(qvl_list, list);
  std::strcat(qvl_list, " IF_EXISTS");
}

int FileService::files_remove(const char* option_list, int debug, Status* status) {
  status->clear();
  if (option_list && std::strlen(option_list) > 256)
    return dl_ffl_copy_list(option_list, nullptr, "option_list", __FILE__,
                            "FileService::files_remove", __LINE__, status);
  char list[300];
  char qvl_list[300];
  removal_lists(option_list, list, qvl_list);
  if (single_qvl && qvl_filename && Ofx::remove(qvl_filename, qvl_list, status))
    return status->error;
  for (int i = 0; i < num_specs; ++i) {
    if (!no_qvl && !single_qvl && Ofx::remove(specs[i].filename, qvl_list, status))
      return status->error;
    if (dl_remove(specs[i].filename, list, debug, status)) return status->error;
  }
  return 0;
}

int FileService::files_rename(const FileService* target, const char* option_list, int debug,
                              Status* status) {
  status->clear();
  if (option_list && std::strlen(option_list) > 256)
    return dl_ffl_copy_list(option_list, nullptr, "option_list", __FILE__,
                            "FileService::files_rename", __LINE__, status);
  if (!target) return DL_NULL_ARG(status, "target");
  if (num_specs != 1 || target->num_specs != 1) {
    const char* who = num_specs != 1 ? filename : target->filename;
    dl_status_fail(status, DL_INVALID_ARGUMENT, __FILE__, "FileService::files_rename", __LINE__);
    status->info = EINVAL;
    dl_error_msg_r(EINVAL, status->native_error, sizeof status->native_error);
    dl_status_file_args(status, who ? who : "");
    return status->error;
  }
  char list[300];
  char qvl_list[300];
  removal_lists(option_list, list, qvl_list);
  if (qvl_filename &&
      Ofx::rename(qvl_filename, target->qvl_filename ? target->qvl_filename : target->filename,
                  qvl_list, status))
    return status->error;
  return dl_rename(filename, target->filename, list, debug, status);
}

int FileService::files_size(off64_t* size, const char* option_list, int debug, Status* status) {
  status->clear();
  if (!size) return DL_NULL_ARG(status, "size");
  *size = 0;
  auto index_size = [&](const char* name) {
    off64_t q = 0;
    if (Ofx::filesize(name, option_list, &q, status)) {
      if (status->error != DL_FILE_NOT_FOUND) return status->error;
      status->clear();
      return 0;
    }
    *size += q;
    return 0;
  };
  for (int i = 0; i < num_specs; ++i) {
    struct stat sb;
    if (dl_stat(specs[i].filename, &sb)) {
      int err = errno;
      if (debug)
        dl_trace_msg("   %s: dl_stat against %s failed: %s", "FileService::files_size",
                     specs[i].filename, std::strerror(err));
      return dl_file_syserr(status, err, specs[i].filename, __FILE__, "FileService::files_size",
                            __LINE__);
    }
    *size += sb.st_size;
    if (!no_qvl && !single_qvl && index_size(specs[i].filename)) return status->error;
  }
  if (single_qvl && qvl_filename && index_size(qvl_filename)) return status->error;
  return 0;
}

}  // namespace dl
