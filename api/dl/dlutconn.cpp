// Connection strings. Every part is expanded in restricted mode (the text
// may come from a client): no commands, only VORQUAL_*, PWD and CWD. The
// password never reaches a status field unmasked.

#include "dlfile.h"
#include "dlutconn.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dllocale.h"
#include "dlmask.h"
#include "dlmem.h"
#include "dlutstr.h"
#include "dlutxpand.h"


namespace {

constexpr size_t kRawMax = 255;         // a part's text before expansion
constexpr size_t kNameMax = 64;         // user, password, host and node, expanded
constexpr size_t kOptionsMax = 256;     // options, raw
constexpr size_t kFileMax = 255;        // file name into the record
constexpr size_t kFileAllocMax = 32768; // file name into an allocated block
constexpr size_t kHostPortMax = 1808;   // a lone server address

bool conn_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A part of the working copy: [begin, end).
struct Part {
  const char* begin;
  size_t len;
};

// 10035 with the whole string, its password masked, in the buffer.
int conn_bad(dl_status_t* status, const char* string) {
  DL_FAIL(status, DL_CONN_BAD_STRING);
  size_t len = std::strlen(string);
  size_t need = dl_mask_secrets(string, len, nullptr, 0) + 1;
  auto* masked = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, need, 0, __FILE__, __LINE__));
  if (masked && dl_mask_secrets(string, len, masked, need) < need)
    dl_status_text(status->buffer, masked);
  else
    dl_status_text(status->buffer, DL_MASK_TEXT);
  if (masked) dl_mem_ifree(DL_MEM_DATA_HANDLE, masked, __FILE__, __LINE__);
  return status->error;
}

// A failure that concerns the password shows only the mask.
int conn_mask_status(dl_status_t* status) {
  dl_status_text(status->buffer, DL_MASK_TEXT);
  dl_status_text(status->msgs[0], DL_MASK_TEXT);
  dl_status_text(status->msgs[1], DL_MASK_TEXT);
  return status->error;
}

int conn_part_fail(dl_status_t* status, int error, Part part, bool secret) {
  DL_FAIL(status, error);
  if (secret) return conn_mask_status(status);
  char text[KT_STATUS_TEXT];
  size_t n = part.len < sizeof text - 1 ? part.len : sizeof text - 1;
  std::memcpy(text, part.begin, n);
  text[n] = '\0';
  dl_status_text(status->buffer, text);
  return status->error;
}

// The expansion mode of a part for a role; -1 expands nothing.
int conn_mode(int role, bool address) {
  if (role == DL_CONN_CLIENT) return (address ? 1 : 3) | DL_TRANSLATE_RESTRICTED;
  if (role == DL_CONN_SERVER) return 2 | DL_TRANSLATE_RESTRICTED;
  return -1;
}

// Copies a raw part (at most kRawMax characters, else `error`), expands it
// and stores it in field (at most max characters, else `error`).
int conn_expand_part(Part part, int mode, size_t max, int error, bool secret, char* field,
                     dl_status_t* status) {
  if (part.len > kRawMax) return conn_part_fail(status, error, part, secret);
  char work[DL_TRANSLATE_SIZE];
  std::memcpy(work, part.begin, part.len);
  work[part.len] = '\0';
  if (mode >= 0 && dl_translate(work, sizeof work, mode, status))
    return secret ? conn_mask_status(status) : status->error;
  if (std::strlen(work) > max) return conn_part_fail(status, error, part, secret);
  std::memcpy(field, work, std::strlen(work) + 1);
  return 0;
}

// Removes one pair of enclosing double quotes from a credentials part; a
// part that opens a quote must end with its closing quote.
bool conn_unquote(Part* part) {
  while (part->len && conn_space(*part->begin)) {
    ++part->begin;
    --part->len;
  }
  if (!part->len || *part->begin != '"') return true;
  const char* close = static_cast<const char*>(std::memchr(part->begin + 1, '"', part->len - 1));
  if (!close || close != part->begin + part->len - 1) return false;
  ++part->begin;
  part->len -= 2;
  return true;
}

// Scans for credentials; returns the index after '@', or 0 when there are none.
size_t conn_find_credentials(const char* s, size_t* colon) {
  char quote = 0;
  *colon = 0;
  bool have_colon = false;
  for (size_t i = 0; s[i]; ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '&') {
      return 0;
    } else if (c == ':') {
      *colon = i;
      have_colon = true;
    } else if (c == '@') {
      if (!have_colon) *colon = SIZE_MAX;
      return i + 1;
    }
  }
  return 0;
}

int conn_credentials(const char* s, const char* string, size_t* pos, dl_connection_t* conn,
                     int role, dl_status_t* status) {
  size_t colon = 0;
  size_t after = conn_find_credentials(s, &colon);
  if (!after) return 0;
  size_t at = after - 1;
  Part user{s, 0};
  Part password{s, at};
  if (colon != SIZE_MAX) {
    user.len = colon;
    password = Part{s + colon + 1, at - colon - 1};
  }
  if (!conn_unquote(&user) || !conn_unquote(&password)) return conn_bad(status, string);
  int mode = conn_mode(role, false);
  if (conn_expand_part(user, mode, kNameMax, DL_PART_TOO_LONG, false, conn->user, status))
    return status->error;
  if (conn_expand_part(password, mode, kNameMax, DL_PART_TOO_LONG, true, conn->password, status))
    return status->error;
  *pos = after;
  return 0;
}

// A possibly double-quoted field that ends at one of stops; on return *pos
// is at the stop character. false when a quote or a stop is missing.
bool conn_field(const char* s, size_t* pos, const char* stops, Part* part) {
  size_t p = *pos;
  while (conn_space(s[p])) ++p;
  if (s[p] == '"') {
    const char* close = std::strchr(s + p + 1, '"');
    if (!close || !close[1] || !std::strchr(stops, close[1])) return false;
    *part = Part{s + p + 1, static_cast<size_t>(close - s - p - 1)};
    *pos = static_cast<size_t>(close - s) + 1;
    return true;
  }
  size_t end = p + std::strcspn(s + p, stops);
  if (!s[end]) return false;
  *part = Part{s + p, end - p};
  *pos = end;
  return true;
}

// An empty port leaves *port unchanged; a port must begin with a digit
// and be at least 1.
int conn_port(Part raw, int mode, int* port, dl_status_t* status) {
  if (raw.len > kRawMax) return conn_part_fail(status, DL_PART_TOO_LONG, raw, false);
  char work[DL_TRANSLATE_SIZE];
  std::memcpy(work, raw.begin, raw.len);
  work[raw.len] = '\0';
  if (mode >= 0 && dl_translate(work, sizeof work, mode, status)) return status->error;
  if (!work[0]) return 0;
  int value = work[0] >= '0' && work[0] <= '9' ? dl_locale_atoi(work) : 0;
  if (value < 1) return conn_part_fail(status, DL_CONN_BAD_PORT, raw, false);
  *port = value;
  return 0;
}

int conn_server(const char* s, const char* string, size_t* pos, dl_connection_t* conn, int role,
                dl_status_t* status) {
  size_t p = *pos;
  while (conn_space(s[p])) ++p;
  if (s[p] != '[') return 0;
  conn->brackets = true;
  ++p;
  Part host;
  if (!conn_field(s, &p, ":]", &host)) return conn_bad(status, string);
  if (role == DL_CONN_SERVER) return conn_part_fail(status, DL_CONN_SERVER_NOT_ALLOWED, host, false);
  int mode = conn_mode(role, true);
  if (conn_expand_part(host, mode, kNameMax, DL_PART_TOO_LONG, false, conn->host, status))
    return status->error;
  if (s[p] == ':') {
    ++p;
    Part port;
    if (!conn_field(s, &p, ":]", &port)) return conn_bad(status, string);
    if (conn_port(port, mode, &conn->port, status)) return status->error;
    if (s[p] != ']') return conn_bad(status, string);
  }
  *pos = p + 1;
  return 0;
}

// Locates the file name. A double-quoted name loses its quotes; a
// single-quoted one keeps them. The name ends at the first '[' or '&'
// outside its quotes (options may themselves hold brackets).
bool conn_locate_file(const char* s, size_t* pos, Part* part) {
  size_t p = *pos;
  while (conn_space(s[p])) ++p;
  if (s[p] == '"') {
    const char* close = std::strchr(s + p + 1, '"');
    if (!close) return false;
    size_t after = static_cast<size_t>(close - s) + 1;
    size_t q = after;
    while (conn_space(s[q])) ++q;
    if (s[q] && s[q] != '[' && s[q] != '&') return false;
    *part = Part{s + p + 1, after - p - 2};
    *pos = after;
    return true;
  }
  size_t from = p;
  if (s[p] == '\'') {
    const char* close = std::strchr(s + p + 1, '\'');
    if (!close) return false;
    from = static_cast<size_t>(close - s) + 1;
  }
  size_t end = from + std::strcspn(s + from, "[&");
  size_t trimmed = end;
  while (trimmed > p && conn_space(s[trimmed - 1])) --trimmed;
  *part = Part{s + p, trimmed - p};
  *pos = end;
  return true;
}

// Expands and normalises a file name in place in name (size bytes): the
// expansion is restricted; a list of names goes through the file layer's
// list processing, a single name loses one pair of enclosing single quotes.
int conn_process_file(char* name, int size, int role, dl_status_t* status) {
  int mode = conn_mode(role, false);
  if (mode < 0) return 0;
  if (dl_translate(name, size, mode, status)) return status->error;
  if (dl_would_translate(name)) return 0;  // kept for the server
  if (std::strchr(name, ',')) return dl_file_name(name, size, "PARSE", 0, status);
  dl_strip_quotes(name, '\'');
  return 0;
}

int conn_file_too_long(Part part, size_t limit, dl_status_t* status) {
  conn_part_fail(status, DL_NAME_TOO_LONG, part, false);
  status->info = ENAMETOOLONG;
  status->data[0] = static_cast<int32_t>(part.len > INT32_MAX ? INT32_MAX : part.len);
  status->data[1] = static_cast<int32_t>(limit);
  return status->error;
}

int conn_file(Part part, dl_connection_t* conn, char** filename, int role, dl_status_t* status,
              const char* file, int line) {
  if (!filename) {
    if (part.len > kFileMax) return conn_file_too_long(part, kFileMax, status);
    std::memcpy(conn->filename, part.begin, part.len);
    conn->filename[part.len] = '\0';
    return conn_process_file(conn->filename, sizeof conn->filename, role, status);
  }
  if (part.len > kFileAllocMax) return conn_file_too_long(part, kFileAllocMax, status);
  constexpr size_t kWork = kFileAllocMax + 1;
  auto* work = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, kWork, 0, __FILE__, __LINE__));
  if (!work) return DL_NOMEM(status, "filename", kWork);
  std::memcpy(work, part.begin, part.len);
  work[part.len] = '\0';
  if (conn_process_file(work, static_cast<int>(kWork), role, status)) {
    dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
    return status->error;
  }
  size_t len = std::strlen(work);
  auto* result = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 5, 0, file, line));
  if (!result) {
    dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
    return DL_NOMEM(status, "filename", len + 5);
  }
  std::memcpy(result, work, len + 1);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, work, __FILE__, __LINE__);
  *filename = result;
  return 0;
}

int conn_node(const char* s, const char* string, size_t* pos, dl_connection_t* conn, int role,
              dl_status_t* status) {
  size_t p = *pos;
  while (conn_space(s[p])) ++p;
  if (s[p] != '[') return 0;
  ++p;
  Part node;
  if (!conn_field(s, &p, "]", &node)) return conn_bad(status, string);
  if (conn_expand_part(node, conn_mode(role, false), kNameMax, DL_CONN_NODE_TOO_LONG, false,
                       conn->node, status))
    return status->error;
  *pos = p + 1;
  return 0;
}

int conn_options(const char* s, const char* string, size_t* pos, dl_connection_t* conn, int role,
                 dl_status_t* status) {
  size_t p = *pos;
  while (conn_space(s[p])) ++p;
  if (s[p] != '&') return 0;
  ++p;
  while (conn_space(s[p])) ++p;
  Part options{s + p, std::strlen(s + p)};
  size_t end = p + options.len;
  if (s[p] == '"') {
    const char* close = std::strchr(s + p + 1, '"');
    if (!close) return conn_bad(status, string);
    options = Part{s + p + 1, static_cast<size_t>(close - s - p - 1)};
    end = static_cast<size_t>(close - s) + 1;
  }
  if (options.len > kOptionsMax) return conn_part_fail(status, DL_PART_TOO_LONG, options, false);
  std::memcpy(conn->options, options.begin, options.len);
  conn->options[options.len] = '\0';
  int mode = conn_mode(role, false);
  if (mode >= 0 && dl_translate(conn->options, sizeof conn->options, mode, status))
    return status->error;
  *pos = end;
  return 0;
}

int conn_parse(const char* s, const char* string, dl_connection_t* conn, char** filename,
               int role, dl_status_t* status, const char* file, int line) {
  size_t p = 0;
  if (conn_credentials(s, string, &p, conn, role, status)) return status->error;
  if (conn_server(s, string, &p, conn, role, status)) return status->error;
  Part name;
  if (!conn_locate_file(s, &p, &name)) return conn_bad(status, string);
  if (conn_file(name, conn, filename, role, status, file, line)) return status->error;
  if (conn_node(s, string, &p, conn, role, status)) return status->error;
  if (conn_options(s, string, &p, conn, role, status)) return status->error;
  while (conn_space(s[p])) ++p;
  if (s[p]) return conn_bad(status, string);
  return 0;
}

// Formatting --------------------------------------------------------------

struct Writer {
  char* out;
  void text(const char* s, size_t n) {
    std::memcpy(out, s, n);
    out += n;
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  void ch(char c) { *out++ = c; }
  // n characters of s, in double quotes when they hold any of specials.
  void quoted(const char* s, size_t n, const char* specials) {
    bool quote = false;
    for (size_t i = 0; i < n && !quote; ++i) quote = std::strchr(specials, s[i]) != nullptr;
    if (quote) ch('"');
    text(s, n);
    if (quote) ch('"');
  }
};

template <size_t N>
size_t conn_field_len(const char (&field)[N]) {
  return strnlen(field, N - 1);
}

constexpr const char* kCredentialSpecials = "@:[]& ";
constexpr const char* kHostSpecials = ":[] ";
constexpr const char* kNameSpecials = "@[]& ";

void conn_format(const dl_connection_t* conn, const char* filename, bool local, const char* delim,
                 char* string) {
  Writer w{string};
  const char* d = delim ? delim : "";
  size_t user = conn_field_len(conn->user), password = conn_field_len(conn->password);
  if (user || password) {
    w.quoted(conn->user, user, kCredentialSpecials);
    w.text(d);
    // A lone user keeps its ':' so that it reads back as the user.
    w.ch(':');
    w.quoted(conn->password, password, kCredentialSpecials);
    w.text(d);
    w.ch('@');
  }
  size_t host = local ? 0 : conn_field_len(conn->host);
  int port = local ? 0 : conn->port;
  if ((!local && conn->brackets) || host || port) {
    w.ch('[');
    w.quoted(conn->host, host, kHostSpecials);
    w.text(d);
    if (port) {
      char digits[16];
      int n = std::snprintf(digits, sizeof digits, ":%d", port);
      w.text(digits, static_cast<size_t>(n));
    }
    w.ch(']');
    w.text(d);
  }
  if (!filename) filename = conn->filename;
  size_t file = filename == conn->filename ? conn_field_len(conn->filename) : std::strlen(filename);
  if (file) {
    w.quoted(filename, file, kNameSpecials);
    w.text(d);
  }
  size_t node = conn_field_len(conn->node);
  if (node) {
    w.ch('[');
    w.quoted(conn->node, node, kNameSpecials);
    w.ch(']');
    w.text(d);
  }
  size_t options = conn_field_len(conn->options);
  if (options) {
    w.ch('&');
    bool quote = !std::memchr(conn->options, '"', options) &&
                 (std::memchr(conn->options, ' ', options) || std::memchr(conn->options, '\'', options));
    if (quote) w.ch('"');
    w.text(conn->options, options);
    if (quote) w.ch('"');
    w.text(d);
  }
  size_t dlen = std::strlen(d);
  if (dlen && static_cast<size_t>(w.out - string) >= dlen &&
      !std::memcmp(w.out - dlen, d, dlen))
    w.out -= dlen;
  *w.out = '\0';
}

}  // namespace

extern "C" int dl_iparse_connection_string_alloc(const char* string, dl_connection_t* conn,
                                                 char** filename, int role, dl_status_t* status,
                                                 const char* file, int line) {
  status->clear();
  if (!string) return DL_NULL_ARG(status, "string");
  if (!conn) return DL_NULL_ARG(status, "conn");
  std::memset(conn, 0, sizeof *conn);
  if (filename) *filename = nullptr;
  if (!string[0]) {
    DL_FAIL(status, DL_CONN_BAD_STRING);
    dl_status_text(status->buffer, "<empty>");
    return status->error;
  }
  size_t len = std::strlen(string);
  auto* copy = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, len + 1, 0, __FILE__, __LINE__));
  if (!copy) return DL_NOMEM(status, "buffer", len + 1);
  std::memcpy(copy, string, len + 1);
  dl_strip_quotes(copy, 0);
  int rc = conn_parse(copy, string, conn, filename, role, status, file, line);
  dl_mem_ifree(DL_MEM_DATA_HANDLE, copy, __FILE__, __LINE__);
  if (!rc) return 0;
  // A failure after the file name was allocated leaves the caller nothing
  // to free.
  if (filename && *filename) {
    dl_mem_ifree(DL_MEM_DATA_HANDLE, *filename, file, line);
    *filename = nullptr;
  }
  return status->error;
}

extern "C" int dl_parse_connection_string(const char* string, dl_connection_t* conn, int role,
                                          dl_status_t* status) {
  return dl_iparse_connection_string_alloc(string, conn, nullptr, role, status, __FILE__,
                                           __LINE__);
}

extern "C" int dl_parse_host_port(const char* string, char* host, int* port,
                                  dl_status_t* status) {
  status->clear();
  if (!string) return DL_NULL_ARG(status, "string");
  if (!host) return DL_NULL_ARG(status, "host");
  if (!port) return DL_NULL_ARG(status, "port");
  host[0] = '\0';
  *port = 0;
  size_t len = std::strlen(string);
  if (len > kHostPortMax) {
    DL_FAIL(status, DL_ARG_LIST_TOO_LONG);
    status->data[0] = static_cast<int32_t>(len > INT32_MAX ? INT32_MAX : len);
    status->data[1] = static_cast<int32_t>(kHostPortMax);
    dl_status_text(status->msgs[0], "connection string");
    return status->error;
  }
  char text[kHostPortMax + 1];
  std::memcpy(text, string, len + 1);
  if (len >= 2 && text[0] == '[' && text[len - 1] == ']') {
    std::memmove(text, text + 1, len - 2);
    text[len - 2] = '\0';
  }
  const int mode = 1 | DL_TRANSLATE_RESTRICTED;
  char* colon = std::strchr(text, ':');
  Part port_part{text, std::strlen(text)};
  if (colon) {
    Part host_part{text, static_cast<size_t>(colon - text)};
    if (conn_expand_part(host_part, mode, kNameMax, DL_PART_TOO_LONG, false, host, status))
      return status->error;
    port_part = Part{colon + 1, std::strlen(colon + 1)};
  }
  if (conn_port(port_part, mode, port, status)) return status->error;
  if (*port < 1) return conn_part_fail(status, DL_CONN_BAD_PORT, port_part, false);
  return 0;
}

extern "C" char* dl_fmt_connection_string(const dl_connection_t* conn, char* string) {
  return dl_fmt_connection_string_ex(conn, string, false, "");
}

extern "C" char* dl_fmt_connection_string_ex(const dl_connection_t* conn, char* string,
                                             bool local, const char* delim) {
  if (!string) return string;
  string[0] = '\0';
  if (conn) conn_format(conn, nullptr, local, delim, string);
  return string;
}

extern "C" int dl_ifmt_connection_string_alloc(const dl_connection_t* conn, const char* filename,
                                               char** string, bool local, dl_status_t* status,
                                               const char* file, int line) {
  status->clear();
  if (!conn) return DL_NULL_ARG(status, "conn");
  if (!filename) return DL_NULL_ARG(status, "filename");
  if (!string) return DL_NULL_ARG(status, "string");
  size_t size = std::strlen(filename) + DL_CONN_FMT_SIZE;
  auto* block = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, size, 0, file, line));
  if (!block) return DL_NOMEM(status, "string", size);
  conn_format(conn, filename, local, "", block);
  *string = block;
  return 0;
}

extern "C" char* dl_fmt_env_node(char* string, const char* environment, const char* node) {
  if (!string) return string;
  Writer w{string};
  constexpr const char* kSpecials = "[]& ";
  if (environment) w.quoted(environment, std::strlen(environment), kSpecials);
  if (node && node[0]) {
    w.ch('[');
    w.quoted(node, std::strlen(node), kSpecials);
    w.ch(']');
  }
  *w.out = '\0';
  return string;
}
