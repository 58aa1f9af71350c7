// Keyword retrieval: qvlgetword hands out, one per call, the keywords of the
// list a kind 10 ("IDX_CNT") find left on a base, in key order, with the
// number of records each qualifies.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dlsignal.h"
#include "vkcrit.h"
#include "vkkw.h"
#include "vktrace.h"

namespace {

constexpr int kKeywd = 1;
constexpr int kKwdCount = 2;
constexpr int kKwdCountNoReread = 202;
constexpr int kBinary = 400;
constexpr int kTextMin = 32;  // formatted keywords are blank-padded to this
constexpr int kScanBatch = 4096;

// Text bytes of a keyword key: the key less its id and the 4-byte head.
int text_len(const vkf_kwlist& k, const uint8_t* key) {
  int n = key[0] - k.idlen - 4;
  return std::max(0, std::min<int>(n, k.kwlgth));
}

bool accepted(const vkf_kwlist& k, const uint8_t* key) {
  switch (k.kind) {
    case VKF_KWL_PATTERN:
      return vkc::pattern_match(std::string(k.pattern, static_cast<size_t>(k.patlen)), key + 4,
                                k.kwlgth);
    case VKF_KWL_NUMERIC:
      return vkc::number_lgth(key + 4, k.kwlgth) == k.digits &&
             (k.digits == k.kwlgth || key[4 + k.digits] < '0');
    case VKF_KWL_BELOW:
      return std::memcmp(key + 4, k.self, static_cast<size_t>(k.kwlgth)) != 0;
    default:
      return true;
  }
}

// Moves the list to its next accepted keyword (the current one first when
// it has not been returned yet). 0, 314 at the end, or a code.
int next_keyword(vkf_kwlist& k, bool armed) {
  for (;;) {
    if (armed && dl_sys_poll_interrupt(0) > 0) return 201;
    if (k.step) {
      uint8_t next[VK_KEYBUF_SIZE + 8];
      int rc = getkey(2, k.kwlgth + 4, k.cur, next);
      if (rc == 311 || rc == -312 || rc == 312) return 314;
      if (rc) return rc;
      std::memcpy(k.cur, next, std::min<size_t>(next[0], VK_KEYBUF_SIZE));
      k.step = 0;
    }
    if (std::memcmp(k.cur + 2, k.stop + 2, 2) != 0) return 314;  // another field
    if (k.stoplen > 0 && std::memcmp(k.cur, k.stop, static_cast<size_t>(k.stoplen)) > 0) return 314;
    if (accepted(k, k.cur)) return 0;
    k.step = 1;
  }
}

// Ids of the current keyword (and, for 8-byte ids, their distinct parents).
int count_ids(const vkf_kwlist& k, int32_t* count, int32_t* second) {
  std::vector<uint8_t> buf(static_cast<size_t>(kScanBatch) * 8);
  uint8_t s[VK_KEYBUF_SIZE], e[VK_KEYBUF_SIZE];
  std::memcpy(s, k.cur, VK_KEYBUF_SIZE);
  std::memcpy(e, k.cur, VK_KEYBUF_SIZE);
  const int len = k.kwlgth + 4;
  int slen = len;
  int32_t n = 0, parents = 0;
  uint32_t last_parent = 0;
  bool rs = k.idlen == 8;
  for (;;) {
    vk::_vorqual = 3;
    vk::qvl_status[0] = static_cast<int16_t>(rs ? 1 : 0);
    int got = kScanBatch;
    int rc = getkeys(slen, s, len, e, buf.data(), &got);
    if (rc == 311 || rc == 312 || rc == 313) break;
    if (rc) return rc;
    bool end = vk::ostatus[1] != 0;
    for (int i = 0; i < got && rs; ++i) {
      uint64_t v;
      std::memcpy(&v, buf.data() + 8 * i, 8);
      auto p = static_cast<uint32_t>(v >> 32);
      if (parents == 0 || p != last_parent) ++parents;
      last_parent = p;
    }
    n += got;
    if (end || got < kScanBatch) break;
    slen = -3;
  }
  *count = n;
  *second = parents;
  return 0;
}

// The keyword as stored, or formatted (typed field without BINARY).
int write_keyword(const vkf_kwlist& k, bool binary, char* target) {
  int n = text_len(k, k.cur);
  if (binary || (k.f_type & 7) == 0) {
    std::memcpy(target, k.cur + 4, static_cast<size_t>(n));
    target[n] = '\0';
    return n;
  }
  char* end = vk_cnvt(k.cur + 4, k.f_type, k.f_len, target);
  *end++ = ' ';
  while (end - target < kTextMin) *end++ = ' ';
  *end = '\0';
  return static_cast<int>(end - target);
}

int get_word(short* base, int mode, short* status, char* target, bool binary) {
  int16_t* bcb = base ? ilcb_link(base[0]) : nullptr;
  if (!bcb) return 397;
  vk_lcb* l = vk_lcb_of(bcb);
  if (!l) return -314;
  if (mode != kKeywd && mode != kKwdCount && mode != kKwdCountNoReread) return -300;
  if (l->keyword_tree == 0) return -302;
  vkf_kwlist& k = *vkf_kwlist_of(l);
  if (k.kind < 0) return -302;
  int saved = vk::_vorqual;
  vk::_vorqual = 6;
  int tree = l->keyword_tree < 0 ? -l->keyword_tree : l->keyword_tree;
  if (open_tree(tree)) {
    vk::_vorqual = saved;
    return 352;
  }
  bool armed = dl_sys_arm_interrupt() == 0;
  vkf_kwlist was = k;
  int rc = next_keyword(k, armed);
  int32_t count = 0, second = 0;
  if (!rc && mode != kKeywd) rc = count_ids(k, &count, &second);
  if (!rc) {
    status[1] = static_cast<short>(write_keyword(k, binary, target));
    vkf_put_i32(status, VKF_ST_QCOUNT, count);
    vkf_put_i32(status, VKF_ST_QCOUNT2, count);
    if (k.idlen == 8) {
      status[15] = 1;
      vkf_put_i32(status, VKF_ST_FORM, second);
    }
    k.step = 1;
  } else {
    k = was;  // a failure leaves the list where it was
  }
  if (armed) dl_sys_disarm_interrupt();
  vk::_vorqual = saved;
  return rc;
}

}  // namespace

void qvlgetword(short* base, short* omode, short* status, char* target) {
  VK_ENTRY_LOCK();
  if (!status) return;
  std::memset(status, 0, 16 * sizeof(short));
  if (Vk_dbg) qvlgetword_entrance(base, omode, status, target);
  int mode = omode ? omode[0] : 0;
  bool binary = false;
  if (mode > kBinary) {
    mode -= kBinary;
    binary = true;
  }
  int rc = target ? get_word(base, mode, status, target, binary) : -300;
  if (rc) {
    if (rc == -312) rc = 314;
    status[0] = VKF_FAIL;
    status[1] = 0;
    status[VK_ST_CODE] = static_cast<short>(rc);
  }
  if (Vk_dbg) qvlgetword_exit(base, omode, status, target);
}
