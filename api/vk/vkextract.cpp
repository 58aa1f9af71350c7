// Built-in text extractors that an external parsing configuration can name:
// the bytes of a plain file, the text of an HTML file without its markup,
// and the refusal of word-processor files.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlfile.h"
#include "dllocale.h"
#include "dloption.h"
#include "dlutstr.h"
#include "vkmaint.h"

namespace {

constexpr int kNameMax = 255;
constexpr int kTagNameMax = 20;  // a tag name this long or longer is never dropped

// Names of the tags the HTML extractor drops, in ascending byte order.
const char* const HTMLTags[] = {
    "a",       "acronym", "address", "au",      "b",          "b",        "base",    "basefont",
    "big",     "blink",   "blockquote", "body", "border",     "bq",       "br",      "bt",
    "caption", "center",  "cite",    "code",    "credit",     "dd",       "del",     "dfn",
    "dir",     "div",     "dl",      "dt",      "em",         "fig",      "font",    "footer",
    "form",    "h1",      "h2",      "h3",      "h4",         "h5",       "h6",      "head",
    "hr",      "href",    "html",    "i",       "img",        "input",    "ins",     "isindex",
    "kbd",     "lang",    "li",      "link",    "list",       "listing",  "math",    "menu",
    "meta",    "name",    "nextid",  "nobr",    "ol",         "option",   "overlay", "p",
    "person",  "pre",     "q",       "samp",    "section",    "select",   "smaller", "sqrl",
    "strong",  "style",   "sub",     "sup",     "t",          "tab",      "table",   "td",
    "textarea", "th",     "title",   "tr",      "tt",         "ul",       "var",     "wbr",
    "xmp"};
constexpr size_t kTagCount = sizeof HTMLTags / sizeof HTMLTags[0];
static_assert(kTagCount == 89, "89 tag names");

// What the common start of the extractors worked out.
struct Request {
  char name[kNameMax + 1] = {0};
  long start = -1;   // -1: not given
  long bytes = QVL_EXT_TEXT_MAX;
  int debug = 0;
};

// Parses the options, checks START and STOP and forms the file name and the
// number of bytes to read. 0 or the status code (stored in Status word 0).
int common_start(const char* file, int length, const char* options, qvl_ext_status_t* Status,
                 int* ReturnLength, Request* r) {
  Status[0] = Status[1] = Status[2] = 0;
  dl_options_t table[] = {
      {0, "START", 0, 0, 2, nullptr, 0},          {0, "STOP", 0, 0, 2, nullptr, 0},
      {0, "RECORD_OFFSETS", 0, 0, 2, nullptr, 0}, {0, "COMPRESS_BUFFER", 0, 0, 2, nullptr, 0},
      {0, "POSIX", 0, 0, 2, nullptr, 0},          {0, "DEBUG", 0, 0, 2, nullptr, 0},
  };
  char copy[QVL_EXT_OPTIONS_MAX + 1];
  dl_strncpy(copy, options ? options : "", sizeof copy);
  dl::Status st;
  if (dl_process_options(copy, table, 6, &st) < 0) {
    Status[0] = st.error ? st.error : -1;
    return Status[0];
  }
  long stop = -1;
  if (table[0].state && table[0].data) r->start = std::strtol(table[0].data, nullptr, 10);
  if (table[0].state && !table[0].data) r->start = 0;
  if (table[1].state && table[1].data) stop = std::strtol(table[1].data, nullptr, 10);
  if (table[5].state && table[5].data) r->debug = std::atoi(table[5].data);
  if (r->start < -1) r->start = 0;
  if (stop >= 0 && r->start > stop) {
    Status[0] = QVL_EXT_START_AFTER_STOP;
    return Status[0];
  }
  int n = std::max(0, std::min(length, kNameMax));
  if (file) std::memcpy(r->name, file, static_cast<size_t>(n));
  while (n > 0 && r->name[n - 1] == ' ') --n;
  r->name[n] = '\0';
  if (stop >= 0) r->bytes = std::min<long>(stop - std::max(0L, r->start) + 1, QVL_EXT_TEXT_MAX);
  // The caller's room: never more than it said it has.
  if (ReturnLength && *ReturnLength > 0 && *ReturnLength < r->bytes) r->bytes = *ReturnLength;
  if (ReturnLength) *ReturnLength = 0;
  return 0;
}

}  // namespace

extern "C" {

int qvl_strnicmp(const char* s1, const char* s2, int n) {
  if (n <= 0 || (!s1 && !s2)) return 0;
  if (!s1) return -1;
  if (!s2) return 1;
  for (int i = 0; i < n; ++i) {
    auto a = static_cast<unsigned char>(s1[i]);
    auto b = static_cast<unsigned char>(s2[i]);
    if (std::tolower(a) != std::tolower(b)) return a - b;
    if (a == 0) return 0;
  }
  return 0;
}

int qvl_stristr(const char* s1, const char* s2) {
  int len1 = static_cast<int>(std::strlen(s1));
  int len2 = static_cast<int>(std::strlen(s2));
  for (int i = 0; i + len2 <= len1; ++i)
    if (qvl_strnicmp(s1 + i, s2, len2) == 0) return i;
  return len1;
}

int Compare(const void* key, const void* element) {
  return std::strcmp(static_cast<const char*>(key), *static_cast<const char* const*>(element));
}

int IsTag(const char* tag) {
  if (!tag) return 0;
  char lower[kTagNameMax + 1];
  size_t n = std::strlen(tag);
  if (n > kTagNameMax) return 0;
  for (size_t i = 0; i <= n; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i])));
  return std::bsearch(lower, HTMLTags, kTagCount, sizeof HTMLTags[0], Compare) != nullptr;
}

int AppendText(char* out, const char* in, int iOutSize, int* piOutOffset, int iInSize,
               int* piInOffset) {
  if (iInSize <= 0) return 1;
  int at = *piOutOffset;
  int sep = at > 0 && !dl_locale_isspace(static_cast<unsigned char>(out[at - 1])) ? 1 : 0;
  if (static_cast<long>(at) + sep + iInSize > iOutSize) return 0;
  if (sep) out[at++] = ' ';
  std::memcpy(out + at, in + *piInOffset, static_cast<size_t>(iInSize));
  *piOutOffset = at + iInSize;
  *piInOffset += iInSize;
  return 1;
}

int qvlexternal_ASCII(char* ExternalFile, int ValueLength, char* ParsingOptions,
                      qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                      short* DbName, char* TableName, char* ColumnName, int* NumUserFields,
                      char* UserData) {
  Request r;
  int rc = common_start(ExternalFile, ValueLength, ParsingOptions, Status, ReturnLength, &r);
  if (rc) return rc;
  dl::Status st;
  int h = dl_iopen(r.name, O_RDONLY, "", r.debug, &st, __FILE__, __LINE__);
  if (h < 0) {
    Status[1] = st.error;
    return Status[0] = QVL_EXT_OPEN_FAILED;
  }
  if (r.start > 0 && dl_seek(h, r.start, SEEK_SET, r.debug, &st) < 0) {
    Status[1] = st.error;
    dl::Status ignored;
    dl_iclose(h, r.debug, &ignored, __FILE__, __LINE__);
    return Status[0] = QVL_EXT_SEEK_FAILED;
  }
  long got = 0;
  int read_error = 0;
  while (got < r.bytes) {
    int n = dl_read(h, ReturnBuffer + got, static_cast<int>(r.bytes - got), r.debug, &st);
    if (n < 0) {
      read_error = st.error ? st.error : -1;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  dl::Status cst;
  if (dl_iclose(h, r.debug, &cst, __FILE__, __LINE__)) Status[1] = cst.error;
  if (read_error) {
    Status[1] = read_error;
    return Status[0] = QVL_EXT_READ_FAILED;
  }
  *ReturnLength = static_cast<int>(got);
  return 0;
}

int qvlexternal_HTML(char* ExternalFile, int ValueLength, char* ParsingOptions,
                     qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                     short* DbName, char* TableName, char* ColumnName, int* NumUserFields,
                     char* UserData) {
  Request r;
  int room = ReturnLength && *ReturnLength > 0 ? std::min(*ReturnLength, QVL_EXT_TEXT_MAX)
                                               : QVL_EXT_TEXT_MAX;
  int rc = common_start(ExternalFile, ValueLength, ParsingOptions, Status, ReturnLength, &r);
  if (rc) return rc;
  r.bytes = std::min<long>(r.bytes, QVL_EXT_TEXT_MAX);
  FILE* f = dl_posix_fopen(r.name, "re");
  if (!f) return Status[0] = QVL_EXT_OPEN_FAILED;
  if (r.start > 0 && std::fseek(f, r.start, SEEK_SET) != 0) {
    std::fclose(f);
    return Status[0] = QVL_EXT_SEEK_FAILED;
  }
  char* data = static_cast<char*>(VK_MALLOC(QVL_EXT_TEXT_MAX + 1));
  if (!data) {
    std::fclose(f);
    return Status[0] = QVL_EXT_READ_FAILED;
  }
  size_t got = std::fread(data, 1, static_cast<size_t>(r.bytes), f);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    VK_FREE(data);
    return Status[0] = QVL_EXT_READ_FAILED;
  }
  data[got] = '\0';
  int p = 0, out = 0;
  while (data[p]) {
    int q = p;
    while (data[q] && data[q] != '<') ++q;
    if (!AppendText(ReturnBuffer, data, room, &out, q - p, &p)) break;
    if (!data[p]) break;
    int t = p;
    while (data[t] && data[t] != '>') ++t;
    if (!data[t]) {  // no closing bracket: the rest is text
      AppendText(ReturnBuffer, data, room, &out, t - p, &p);
      break;
    }
    if (qvl_strnicmp(data + p, "<script>", 8) == 0) {
      p += qvl_stristr(data + p, "</script>");
      if (data[p]) p += 9;
      continue;
    }
    int s = p + 1;
    if (data[s] == '/') ++s;
    int e = s;
    while (e < t && data[e] != ' ' && data[e] != '\t') ++e;
    if (e - s < kTagNameMax) {
      char name[kTagNameMax + 1];
      std::memcpy(name, data + s, static_cast<size_t>(e - s));
      name[e - s] = '\0';
      if (IsTag(name)) {
        p = t + 1;
        continue;
      }
    }
    if (!AppendText(ReturnBuffer, data, room, &out, t - p, &p)) break;
  }
  VK_FREE(data);
  *ReturnLength = out;
  return 0;
}

int qvlexternal_MSWORD(char* ExternalFile, int ValueLength, char* ParsingOptions,
                       qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                       short* DbName, char* TableName, char* ColumnName, int* NumUserFields,
                       char* UserData) {
  Status[0] = Status[1] = Status[2] = 0;
  Status[0] = QVL_EXT_UNSUPPORTED;
  return QVL_EXT_UNSUPPORTED;
}

}  // extern "C"
