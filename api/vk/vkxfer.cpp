// Transfers: a qualified list written to a file as raw ids (QVLID) or as
// the values qvlget returns, whole records or one field of every qualified
// record (dbitransfer), and the text forms of floating-point values.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dlfile.h"
#include "dllocale.h"
#include "dlsignal.h"
#include "vkkw.h"
#include "vktrace.h"

namespace {

constexpr int kPiece = 32768;        // bytes per batch and per write
constexpr int kQvlid = 201;
constexpr int kModeBad = -800;
constexpr int kOpenFailed = 851;
constexpr int kShortWrite = 852;
constexpr int kCloseFailed = 853;
constexpr int kInterrupted = 201;
constexpr mode_t kFileMode = 0644;   // the umask applies

// Output of a transfer: created 0644 under the umask, truncated or appended
// to, never through a symbolic link. The descriptor, or -1.
int open_output(const char* name, bool append) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return dl_iposix_open(name, flags, kFileMode, 0, __FILE__, __LINE__);
}


// The decoded mode word of qvltransfer.
struct XferMode {
  int value = 0;        // as passed to qvlget for every batch
  bool append = false;
  bool watch = true;    // watch the interrupt key
  bool nothing = false; // 101, 102
};

// 0 or -800.
int decode_mode(int mode, XferMode* m) {
  if (mode >= 1600) {
    mode -= 1600;
    m->watch = false;
  }
  if (mode >= 400) mode -= 400;
  if (mode == 101 || mode == 102) {
    m->nothing = true;
    return 0;
  }
  if (mode > 0 && mode % 2 == 0) {
    mode -= 1;
    m->append = true;
  }
  m->value = mode;
  if (mode == kQvlid) return m->append ? kModeBad : 0;
  if (mode == 1 || (mode >= 11 && mode <= 29)) return 0;
  return kModeBad;
}

bool interrupt_pending(bool armed) {
  if (vk::qvl_interrupt) return true;
  return armed && dl_sys_poll_interrupt(0) > 0;
}

// The list in batches of at most kPiece bytes; 0 or a code (a qvlget
// failure leaves its status in `status` and returns -1).
int write_batches(short* base, int fd, const XferMode& m, int32_t n, int elen, int entry,
                  bool armed, short* status, std::vector<char>& buf) {
  int per = std::min(kPiece / elen, kPiece / entry);
  short qmode = static_cast<short>(m.value == kQvlid ? QVLGET_DISCRETE : m.value);
  for (int32_t done = 0; done < n;) {
    if (interrupt_pending(armed)) return kInterrupted;
    int count = static_cast<int>(std::min<int32_t>(per, n - done));
    short st[16] = {0};
    qvlget(base, &qmode, st, buf.data(), &count);
    if (st[0]) {
      std::memcpy(status, st, sizeof st);
      return -1;
    }
    int32_t got = vkf_get_i32(st, VKF_ST_QCOUNT);
    if (got <= 0 || got > count) got = count;
    if (!vkkw_write_all(fd, buf.data(), static_cast<size_t>(got) * static_cast<size_t>(elen)))
      return kShortWrite;
    done += got;
  }
  if (m.value == kQvlid && entry == 8) {
    const char pad = 0;  // closes an RS transfer: its odd size tells the form
    if (!vkkw_write_all(fd, &pad, 1)) return kShortWrite;
  }
  return 0;
}

// QVLID of a bitmap list: qvlget copies the bitmap's bytes to the file.
int write_bitmap(short* base, int fd, short* status) {
  short qmode = QVLGET_DISCRETE;
  short st[16] = {0};
  char target[8] = {0};
  short d = static_cast<short>(fd);
  std::memcpy(target, &d, sizeof d);
  int count = -1;
  qvlget(base, &qmode, st, target, &count);
  if (st[0]) {
    std::memcpy(status, st, sizeof st);
    return -1;
  }
  const char two[2] = {0, 0};
  return vkkw_write_all(fd, two, 2) ? 0 : kShortWrite;
}

void finish_code(short* status, int code) {
  status[0] = VKF_FAIL;
  status[VK_ST_CODE] = static_cast<short>(code);
}

// Steps after a successful mode check: 0, a code, or -1 (status already set).
int transfer(short* base, short* status, const char* fname, const XferMode& m) {
  short reset = QVLGET_RESET;
  int zero = 0;
  qvlget(base, &reset, status, nullptr, &zero);
  if (status[0]) return -1;
  int32_t n = vkf_get_i32(status, VKF_ST_QCOUNT);
  int32_t form = vkf_get_i32(status, VKF_ST_FORM);
  int entry = status[15] ? 8 : 4;
  int vlen = status[13];
  int elen = entry;
  if (m.value != kQvlid) {
    int tens = m.value / 10;
    elen = tens == 0 ? vlen : tens == 1 ? 4 : vlen + 4;
  }
  int code = 0;
  int fd = open_output(fname, m.append);
  if (fd < 0) {
    open_error(fname);
    code = kOpenFailed;
  } else {
    bool armed = m.watch && dl_sys_arm_interrupt() == 0;
    if (n > 0 && elen > 0) {
      if (m.value == kQvlid && form < 0) {
        code = write_bitmap(base, fd, status);
      } else {
        std::vector<char> buf(static_cast<size_t>(kPiece) + 64);
        code = write_batches(base, fd, m, n, elen, entry, armed, status, buf);
      }
    }
    if (dl_iposix_close(fd, __FILE__, __LINE__) != 0) {
      close_error(fd);
      if (code == 0) code = kCloseFailed;
    }
    if (armed) dl_sys_disarm_interrupt();
  }
  vkf_put_i32(status, VKF_ST_QCOUNT2, n);
  return code;
}

}  // namespace

void qvltransfer(short* base, short* omode, short* status, char* fname, short* xoptions) {
  VK_ENTRY_LOCK();
  vk::qvl_interrupt = 0;
  if (!status) return;
  if (Vk_dbg) qvltransfer_entrance(base, omode, status, fname, xoptions);
  XferMode m;
  int code = decode_mode(omode ? omode[0] : 0, &m);
  if (!code && !m.nothing) {
    if (!fname || !fname[0]) {
      std::memset(status, 0, 16 * sizeof(short));
      code = kOpenFailed;
    } else {
      code = transfer(base, status, fname, m);
    }
  }
  if (code > 0 || code < -1) finish_code(status, code);
  if (Vk_dbg) qvltransfer_exit(base, omode, status, fname, xoptions);
}

// ---- float texts

int from_IEEE_(const void* value, int length, char* text) {
  if (!value || !text) return 0;
  bool is_float = length == 4 || length == -4;
  double v;
  if (is_float) {
    float f;
    std::memcpy(&f, value, sizeof f);
    v = f;
  } else {
    std::memcpy(&v, value, sizeof v);
  }
  // Lengths other than 4 and 8 take the double's format: their precision
  // (|length| / 2) could overrun the 24-byte text.
  double limit = is_float ? 1e5 : 1e14;
  bool exp = v > limit || v < -limit;
  int prec = exp ? (is_float ? 7 : 16) : (is_float ? 2 : 4);
  char fmt[16];
  if (length < 0)
    std::snprintf(fmt, sizeof fmt, "%%.%d%c", prec, exp ? 'g' : 'f');
  else
    std::snprintf(fmt, sizeof fmt, "%%%d.%d%c", is_float ? 12 : 22, prec, exp ? 'g' : 'f');
  return dl_locale_sprintf(text, fmt, v);
}

int to_IEEE_(const char* text, int length, void* value) {
  if (!text || !value) return 0;
  if (length == 4) return std::sscanf(text, "%12f", static_cast<float*>(value));
  return std::sscanf(text, "%22lf", static_cast<double*>(value));
}

bool vkkw_write_all(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
