// Test fixture of the maintenance tests: a document base whose rows are
// maintained through dbiput, and the calls that add, delete and update one
// row. Test-only.
#ifndef VORQUAL_TESTS_VKMAINTBASE_H
#define VORQUAL_TESTS_VKMAINTBASE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vk/vkroot.h"
#include "vkmaint.h"

namespace vkmt {

// Row of the document table: CODE (unique, the SI value), TITLE (keyword
// field, also indexed with proximity), NUM (an ordinary key), BODY (a file
// name for the external parsing items).
constexpr int kCode = 0, kCodeLen = 8;
constexpr int kTitle = 8, kTitleLen = 40;
constexpr int kNum = 48;
constexpr int kBody = 52, kBodyLen = 60;
constexpr int kRowLen = 112;

// Trees: 1 domain keys (SI key, ID:SI, keywords, id keys), 2 SI records,
// 3 the NUM key, 4 and 5 the CID table's RID:ID tree and identifier file,
// 6 the CID table's own key.
inline vktest::RootSpec docs_spec(int body_flags = -1) {
  vktest::RootSpec spec;
  spec.longest_key = {64, 64, 64, 64, 64, 64};
  vktest::TableSpec t;
  t.number = 1;
  t.name = "DOCS";
  t.flags = 1;  // identifiers from the SI key
  using vktest::key_spec;
  t.keys = {
      key_spec(1, 1, 1, {{kCode, kCodeLen}}, "CODE", 0x04 | 0x02),  // SI key, unique, type 0
      key_spec(2, 2, 3, {{kNum, (1 << 12) | 4}}, "NUM"),
      // The keyword key of the BODY field: not maintained by dbiput (type
      // 2), it gives the field its name.
      key_spec(4, 3, 1, {{kBody, kBodyLen}}, "BODY", 2 << 12)};
  // The CID table: identifier kind 5, 8-byte row identifiers.
  vktest::TableSpec r;
  r.number = 2;
  r.name = "ROWS";
  r.flags = 5;
  r.rid_word = 8;
  r.keys = {key_spec(3, 1, 6, {{kCode, kCodeLen}}, "RKEY")};
  spec.tables = {t, r};

  vktest::FindTableSpec ft;
  ft.number = 1;
  ft.highwater = 1;
  vktest::SiSpec si;
  si.domain = 1;
  si.kind_flags = 1;
  si.components = {{{1, kCode, kCodeLen}}};
  vktest::FieldItemSpec title;
  title.global = 2;
  title.local = 1;
  title.offset = kTitle;
  title.length = kTitleLen;
  vktest::FieldItemSpec prox = title;
  prox.global = 3;
  prox.local = 2;
  prox.flags = 0x0004;
  si.items = {title, prox};
  if (body_flags >= 0) {
    vktest::FieldItemSpec body;
    body.global = 4;
    body.local = 3;
    body.flags = body_flags;
    body.offset = kBody;
    body.length = kBodyLen;
    si.items.push_back(body);
  }
  ft.si = {si};
  vktest::FindTableSpec fr;
  fr.number = 2;
  fr.flags = 0x01;
  fr.ridlen = 8;
  vktest::SiSpec rsi;
  rsi.domain = 2;
  rsi.raw_kind = 5;
  fr.si = {rsi};
  spec.find.tables = {ft, fr};
  spec.find.files = {{1, 1, 2}, {2, 4, 5}};
  spec.find.excluded = {"THE", "AND"};
  return spec;
}

struct Row {
  uint8_t b[kRowLen];
  Row(const std::string& code, const std::string& title, int32_t num = 0,
      const std::string& body = "") {
    std::memset(b, ' ', sizeof b);
    std::memcpy(b + kCode, code.data(), std::min<size_t>(code.size(), kCodeLen));
    std::memcpy(b + kTitle, title.data(), std::min<size_t>(title.size(), kTitleLen));
    std::memcpy(b + kNum, &num, 4);
    std::memcpy(b + kBody, body.data(), std::min<size_t>(body.size(), kBodyLen));
  }
};

struct Put {
  short status[VK_MST_WORDS] = {0};
  int result = 0;
  int cond() const { return status[0]; }
  int code() const { return status[VK_ST_CODE]; }
};

// dbiput in mode 301 on table `table`: add (tag 0), delete or update.
inline Put put_row(std::vector<short>& base, int table, const uint8_t* image,
                   const uint8_t* new_image = nullptr, int tag = 0, uint32_t recno = 0,
                   const void* rowid = nullptr) {
  Put p;
  if (tag) {
    p.status[0] = VK_TAG_COMMON;
    p.status[1] = static_cast<short>(tag);
  }
  vk_words_set_u32(p.status, VK_MST_RECNO, recno);
  vk_words_set_ptr(p.status, VK_MST_ROWID, rowid);
  vk_words_set_ptr(p.status, VK_MST_IMAGE, image);
  vk_words_set_ptr(p.status, VK_MST_NEW_IMAGE, new_image);
  short t[16] = {static_cast<short>(table)};
  short mode = VK_PUT_ROW;
  short z = 0;
  p.result = dbiput(base.data(), t, &mode, p.status, &z, nullptr);
  return p;
}

inline Put add(std::vector<short>& base, const Row& r, int table = 1, const void* rowid = nullptr) {
  return put_row(base, table, r.b, nullptr, 0, 0, rowid);
}
inline Put del(std::vector<short>& base, const Row& r, int table = 1, const void* rowid = nullptr) {
  return put_row(base, table, r.b, nullptr, VK_TAG_DELETE, 0, rowid);
}
inline Put upd(std::vector<short>& base, const Row& from, const Row& to, int table = 1) {
  return put_row(base, table, from.b, to.b, VK_TAG_UPDATE);
}

// Every key of tree `tree` of open base `id`, in order.
inline std::vector<std::vector<uint8_t>> tree_keys(int id, int tree_no) {
  std::vector<std::vector<uint8_t>> out;
  if (!ilcb_link(static_cast<short>(id))) return out;
  // Duplicate counting on: sequential reads cross key headers.
  vk::_vorqual = 1;
  if (open_tree(tree_no)) return out;
  uint8_t start[VK_KEYBUF_SIZE] = {5, 4, 0, 0, 0};
  uint8_t key[VK_KEYBUF_SIZE + 8];
  int rc = getkey(3, 5, start, key);
  while (rc == 0) {
    out.emplace_back(key, key + key[0]);
    for (int d = 0; d < key[key[0]]; ++d)
      out.emplace_back(key, key + key[0]);
    rc = getkey(10, 0, nullptr, key);
  }
  vk::_vorqual = 0;
  return out;
}

}  // namespace vkmt

#endif
