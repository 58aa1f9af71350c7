// Kernel status texts: dbierror turns a failed call's status array into one
// line from the kernel message file (QVLERROR), dbiexplain prints it, and
// vk_cnvt shows a value in key form as text.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dlutenv.h"
#include "vkconv.h"
#include "vkkw.h"
#include "vktrace.h"

namespace {

constexpr int kTextRoom = 1024;   // composed text before it is cut to the caller's room
constexpr int kLineRoom = 256;    // lines of the message file: up to 255 characters
constexpr int kKeyLen = 5;
constexpr int kTextFrom = 5;      // column 6
constexpr int kTextTo = 77;       // up to column 77

FILE* msg_file = nullptr;
char msg_name[512];

const char* message_file_name() {
  const char* env = dl_getenv("QVLERROR");
  if (env && env[0]) return env;
  return "qvlerror";
}

// Reads the rest of an over-long line.
void skip_rest(FILE* f) {
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
  }
}

// Looks `key` up; fills `text` and returns true when a result was made
// (found, or one of the message-file texts); false when no line matched.
bool lookup(const char* key, char* text) {
  if (!msg_file) {
    std::snprintf(msg_name, sizeof msg_name, "%s", message_file_name());
    msg_file = std::fopen(msg_name, "re");
    if (!msg_file) {
      std::snprintf(text, kTextRoom, "Cannot open error file '%s'", msg_name);
      return true;
    }
  }
  std::rewind(msg_file);
  char line[kLineRoom + 1];
  bool any = false;
  while (std::fgets(line, sizeof line, msg_file)) {
    any = true;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
      line[--n] = '\0';
    } else if (n == sizeof line - 1) {
      skip_rest(msg_file);
    }
    if (n < kKeyLen || std::memcmp(line, key, kKeyLen) != 0) continue;
    size_t end = n < static_cast<size_t>(kTextTo) ? n : static_cast<size_t>(kTextTo);
    while (end > static_cast<size_t>(kTextFrom) &&
           static_cast<unsigned char>(line[end - 1]) <= 0x20)
      --end;
    size_t len = end > static_cast<size_t>(kTextFrom) ? end - kTextFrom : 0;
    std::memcpy(text, line + kTextFrom, len);
    text[len] = '\0';
    return true;
  }
  if (!any) {
    std::snprintf(text, kTextRoom, "%s is empty", msg_name);
    std::fclose(msg_file);
    msg_file = nullptr;
    return true;
  }
  return false;
}

enum Family { kNone, kKernel, kRaw, kFind };

Family family_of(const short* status, int* errnum) {
  int w0 = status[VK_ST_COND];
  if (w0 < -4000) {
    *errnum = w0 + 4000;
    return kKernel;
  }
  if ((w0 >= -4000 && w0 <= -3000) || w0 == 3217) {
    *errnum = w0 + 3000;
    return kRaw;
  }
  if (w0 > 3000) {
    *errnum = w0 - 3000;
    return kKernel;
  }
  if (w0 == VK_FAIL) {
    *errnum = status[VK_ST_CODE];
    return kKernel;
  }
  if (w0 == VKF_FAIL) {
    *errnum = status[VK_ST_CODE];
    return kFind;
  }
  return kNone;
}

// Texts of the find engine that come from its last criterion; true when
// one was made.
bool find_text(int errnum, char* text) {
  vk_lcb* l = vk_lcb_of(vk::c_ilcb);
  if (!l) return false;
  const uint16_t* wc = l->word_copy;
  int type = wc[0] >> 12;
  int len = wc[1];
  const auto* value = reinterpret_cast<const uint8_t*>(wc + 2) + 4;
  int room = static_cast<int>(sizeof l->word_copy) - 8;
  if (len < 0 || len > room) len = room;
  if (errnum == 217) {
    if (wc[0] & VKF_W_RANGE) {
      std::snprintf(text, kTextRoom, "No entries in the specified range");
      return true;
    }
    int n = std::snprintf(text, kTextRoom, "No entries contain: ");
    char* end = vk_cnvt(value, type, -len, text + n);
    *end = '\0';
    return true;
  }
  if (errnum == -201) {
    std::snprintf(text, kTextRoom, "%.*s is an excluded word", len,
                  reinterpret_cast<const char*>(value));
    return true;
  }
  return false;
}

void compose(const short* status, char* text) {
  int errnum = 0;
  Family fam = family_of(status, &errnum);
  if (fam == kRaw) {
    char key[16];
    std::snprintf(key, sizeof key, "%5d", status[VK_ST_COND]);
    if (!lookup(key, text)) std::snprintf(text, kTextRoom, "Kresp Error %d", errnum);
    return;
  }
  if (errnum > 0 && errnum % 100 == 97) {
    std::snprintf(text, kTextRoom, "Bad base ID, or data base not opened using DBIOPEN");
    return;
  }
  if (fam == kFind && find_text(errnum, text)) return;
  bool file_op = errnum > 0 && errnum % 100 >= 50;
  bool made = false;
  if (!file_op) {
    char key[16];
    std::snprintf(key, sizeof key, "%c%4d", fam == kFind ? 'V' : 'K', errnum);
    made = lookup(key, text);
    if (made) return;
  }
  int saved = errno;
  std::snprintf(text, kTextRoom, "%s Error %d", fam == kFind ? "Vorqual" : "Kresp", errnum);
  if (file_op) {
    size_t n = std::strlen(text);
    std::snprintf(text + n, kTextRoom - n, ": %s", std::strerror(saved));
  }
}

}  // namespace

void vkerror_close_file(void) {
  VK_ENTRY_LOCK();
  if (msg_file) std::fclose(msg_file);
  msg_file = nullptr;
}

int dbierror(short* status, char* buffer, short* length) {
  VK_ENTRY_LOCK();
  if (Vk_dbg) dbierror_entrance(status, buffer, length);
  if (status && buffer && length) {
    int room = *length;
    int errnum = 0;
    if (family_of(status, &errnum) == kNone) {
      dberror(status, buffer, length);
      if (room >= 0) buffer[0] = '\0';
      *length = 0;
    } else {
      char text[kTextRoom];
      text[0] = '\0';
      compose(status, text);
      int n = static_cast<int>(std::strlen(text));
      if (n > room) n = room > 0 ? room : 0;
      if (room >= 0) {
        std::memcpy(buffer, text, static_cast<size_t>(n));
        buffer[n] = '\0';
      }
      *length = static_cast<short>(n);
      errno = 0;
    }
  }
  if (Vk_dbg) dbierror_exit(status, buffer, length);
  return 0;
}

int dbiexplain(short* status, short* parm) {
  VK_ENTRY_LOCK();
  if (Vk_dbg) dbiexplain_entrance(status, parm);
  if (status) {
    int w0 = status[VK_ST_COND];
    if (w0 == VK_FAIL || w0 == VKF_FAIL || w0 > 3000 || w0 < -3000) {
      status[8] = -99;
      char text[kTextRoom];
      short len = kTextRoom - 1;
      dbierror(status, text, &len);
      std::fprintf(stderr, "%s\n\n", text);
    } else {
      dbexplain(status);
      if (status[VK_ST_CODE]) std::fprintf(stderr, "Intrinsic Error %d\n", status[VK_ST_CODE]);
    }
  }
  int program = parm ? *parm : 0;
  if (program) {
    std::fprintf(stderr, "Program Error %d\n\n", program);
    if (program < 0) {
      std::fflush(stderr);
      std::exit(program);
    }
  }
  if (Vk_dbg) dbiexplain_exit(status, parm);
  return 0;
}

// ---- value texts

namespace {

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Key form of a float back to its host value: a set top bit is cleared,
// else every byte is inverted; then the bytes are reversed.
void float_of_key(const uint8_t* data, int len, uint8_t* out) {
  uint8_t be[8];
  std::memcpy(be, data, static_cast<size_t>(len));
  if (be[0] & 0x80) {
    be[0] &= 0x7f;
  } else {
    for (int i = 0; i < len; ++i) be[i] = static_cast<uint8_t>(~be[i]);
  }
  for (int i = 0; i < len; ++i) out[i] = be[len - 1 - i];
}

}  // namespace

char* vk_cnvt(const uint8_t* data, int type, int length, char* target) {
  int len = length < 0 ? -length : length;
  if (!data || !target) return target;
  char* t = target;
  if ((type & 7) == 0) {
    std::memcpy(t, data, static_cast<size_t>(len));
    t += len;
  } else if (type == VK_TYPE_RAW) {
    for (int i = 0; i < len; ++i) {
      *t++ = static_cast<char>('0' + (data[i] >> 4));
      *t++ = static_cast<char>('0' + (data[i] & 0xf));
    }
  } else if (len == 1) {
    int v = type == VK_TYPE_INT ? data[0] - 128 : data[0];
    t += std::sprintf(t, "%d", v);
  } else if (len == 2) {
    int v = (data[0] << 8) | data[1];
    if (type == VK_TYPE_INT) v -= 32768;
    t += std::sprintf(t, "%d", v);
  } else if (type == VK_TYPE_FLOAT && (len == 4 || len == 8)) {
    uint8_t host[8];
    float_of_key(data, len, host);
    t += from_IEEE_(host, length, t);
  } else if (len == 4) {
    uint32_t v = be32(data);
    if (type == VK_TYPE_INT)
      t += std::sprintf(t, "%d", static_cast<int32_t>(v ^ 0x80000000u));
    else
      t += std::sprintf(t, "%u", v);
  } else if (len == 8) {
    int64_t v;
    if (type > 16) {
      std::memcpy(&v, data, sizeof v);
    } else {
      uint64_t u = (static_cast<uint64_t>(be32(data)) << 32) | be32(data + 4);
      v = static_cast<int64_t>(u ^ 0x8000000000000000ull);
    }
    t += std::sprintf(t, "%" PRId64, v);
  } else {
    // Other binary lengths: the bytes in hexadecimal.
    for (int i = 0; i < len; ++i) t += std::sprintf(t, "%02X", data[i]);
  }
  *t = '\0';
  return t;
}
