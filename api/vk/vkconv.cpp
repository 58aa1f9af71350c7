// Key value conversions: translation of text, binary key forms, phonetic
// keyword keys and character classes.
#include "vkconv.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dllocale.h"
#include "dlphon.h"
#include "vkbase.h"

namespace {

// Members of the word-mode sets; a zero byte counts as a member of both.
bool in_set(unsigned char c, const char* set) { return c == 0 || std::strchr(set, c) != nullptr; }

void reverse(char* data, int length) { std::reverse(data, data + length); }

}  // namespace

extern "C" {

char* translate(const char* in, char* out, int count, const char* root) {
  if (!in || !out || !root) return nullptr;
  const auto* table = reinterpret_cast<const unsigned char*>(root) + VK_ROOT_XLATE;
  bool word = count < 0;
  int n = word ? -count : count;
  bool quote = false, raw = false;
  for (int i = 0; i < n; ++i) {
    auto inb = static_cast<unsigned char>(in[i]);
    unsigned char t = table[inb];
    out[i] = static_cast<char>(t);
    if (!word) continue;
    if (raw) {
      // A file name ends the criteria like any word: at a blank, a control
      // byte or ";" (the raw copy never reads past the caller's text).
      if (inb <= 0x20 || inb == ';') return out + i;
      if (t == '+' || t == ',')
        raw = false;
      else
        out[i] = in[i];
    } else if (t == '"') {
      quote = !quote;
    } else if (t <= 0x20 || t == ';') {
      if (!quote || inb == 0) return out + i;
    }
    auto o = static_cast<unsigned char>(out[i]);
    if (!raw && (i == 0 || in_set(static_cast<unsigned char>(out[i - 1]), "+,-/|")) &&
        in_set(o, "$&"))
      raw = true;
  }
  return word ? nullptr : out + n;
}

int bin_internal(char* data, int type, int length) {
  if (type == VK_TYPE_TEXT || type == VK_TYPE_RAW || length <= 0) return length;
  if (type == VK_TYPE_CSTRING) {
    char* z = static_cast<char*>(std::memchr(data, 0, static_cast<size_t>(length)));
    if (!z) return length;
    int at = static_cast<int>(z - data);
    std::memset(z, 0, static_cast<size_t>(length - at));
    return at;
  }
  reverse(data, length);
  auto* b = reinterpret_cast<unsigned char*>(data);
  if (type == VK_TYPE_INT) {
    b[0] = static_cast<unsigned char>(b[0] - 0x80);
  } else if (type == VK_TYPE_FLOAT) {
    if (!(b[0] & 0x80))
      b[0] |= 0x80;
    else
      for (int i = 0; i < length; ++i) b[i] = static_cast<unsigned char>(~b[i]);
  }
  return length;
}

int bin_native(char* data, int type, int length) {
  if (type == VK_TYPE_TEXT || type == VK_TYPE_RAW || length <= 0) return 0;
  auto* b = reinterpret_cast<unsigned char*>(data);
  if (type == VK_TYPE_CSTRING) {
    for (int i = length - 1; i >= 0 && b[i] <= 0x20; --i) b[i] = 0;
    return 0;
  }
  if (type == VK_TYPE_INT) {
    b[0] = static_cast<unsigned char>(b[0] - 0x80);
  } else if (type == VK_TYPE_FLOAT) {
    if (b[0] & 0x80)
      b[0] &= 0x7f;
    else
      for (int i = 0; i < length; ++i) b[i] = static_cast<unsigned char>(~b[i]);
  }
  reverse(data, length);
  return 0;
}

int numeric(int c) {
  auto s = static_cast<signed char>(c);
  return s >= '0' && s <= '9' ? 1 : 0;
}

int special(int c) {
  int v = c & 0xff;
  if (v > 127) return 0;
  return std::isalnum(v) ? 0 : 1;
}

int qvlsoundex(char* in, char* out, int option) {
  VK_ENTRY_LOCK();
  if (!in || !out) return 0;
  dl::Status status(1);
  auto in0 = static_cast<unsigned char>(in[0]);
  // The identifier and suffix after the word: only the key's own bytes.
  char suffix[8] = {0};
  size_t tail = in0 > VK_KW_SUFFIX ? std::min<size_t>(sizeof suffix, in0 - VK_KW_SUFFIX) : 0;
  std::memcpy(suffix, in + VK_KW_SUFFIX, tail);
  char saved = in[VK_KW_SUFFIX];
  in[VK_KW_SUFFIX] = '\0';
  char word[VK_KW_WORD_LEN + 1];
  std::memcpy(word, in + VK_KW_WORD, sizeof word);  // bytes 4-36, NUL at 32
  int wlen = static_cast<int>(std::strlen(word));
  if (wlen < 3) {
    in[VK_KW_SUFFIX] = saved;
    return 0;
  }
  out[2] = in[2];
  out[3] = in[3];
  char code[128] = "";
  char alt[128];
  int rc = 1;
  switch (option) {
    case 1: {
      // The word is upper-cased where it stands (the caller's word when the
      // output is another buffer); the consonant key works on a scratch copy.
      char* target = in == out ? word : in + VK_KW_WORD;
      dl_locale_memupr(target, static_cast<size_t>(wlen));
      if (in == out) std::memcpy(in + VK_KW_WORD, word, static_cast<size_t>(wlen));
      char scratch[VK_KW_WORD_LEN + 1];
      std::memcpy(scratch, target, static_cast<size_t>(wlen));
      scratch[wlen] = '\0';
      rc = dl_soundex(scratch, code, sizeof code, &status);
      break;
    }
    case 2:
      rc = dl_metaphone(word, code, sizeof code, &status);
      break;
    case 3:
      rc = dl_double_metaphone(word, code, sizeof code, alt, sizeof alt, &status);
      break;
    default:
      break;
  }
  if (rc != 0) code[0] = '\0';
  in[VK_KW_SUFFIX] = saved;
  int clen = static_cast<int>(std::strlen(code));
  int end = VK_KW_WORD + clen;
  end = (end + 3) / 4 * 4;
  if (end > VK_KW_CODE_END) end = VK_KW_CODE_END;
  int copy = std::min(clen, end - VK_KW_WORD);
  std::memcpy(out + VK_KW_WORD, code, static_cast<size_t>(copy));
  std::memset(out + VK_KW_WORD + copy, ' ', static_cast<size_t>(end - VK_KW_WORD - copy));
  std::memcpy(out + end, suffix, tail);
  out[1] = static_cast<char>(end);
  out[0] = static_cast<char>(end + in0 - VK_KW_SUFFIX);
  return clen;
}

}  // extern "C"
