// Test-only builder of index bases.
#include "vk/vkroot.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>

#include "vkbtree.h"

namespace vktest {

namespace {

constexpr int kTreeTable = 160;  // word offset the indexing utility uses

void put16(std::vector<uint8_t>& b, size_t word, int v) {
  uint16_t u = static_cast<uint16_t>(v);
  std::memcpy(&b[2 * word], &u, 2);
}

void write_bytes(const std::string& path, const uint8_t* data, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

std::vector<uint8_t> default_translation() {
  std::vector<uint8_t> t(256);
  for (int b = 0; b < 255; ++b) t[b] = (b & 0x7f) > 32 ? static_cast<uint8_t>(b) : ' ';
  for (int b = 'a'; b <= 'z'; ++b) t[b] = static_cast<uint8_t>(b - 'a' + 'A');
  t[255] = 254;
  return t;
}

namespace {

using Words = std::vector<uint16_t>;

void put_bytes(Words& w, const std::string& bytes) {
  size_t at = w.size();
  w.resize(at + (bytes.size() + 1) / 2, 0);
  std::memcpy(&w[at], bytes.data(), bytes.size());
}

Words table_list(const std::vector<TableSpec>& tables) {
  Words w;
  for (const TableSpec& t : tables) {
    size_t at = w.size();
    w.insert(w.end(), {static_cast<uint16_t>(t.number << 4 | (t.flags & 0xf)), 0,
                       static_cast<uint16_t>(t.rid_offset), static_cast<uint16_t>(t.si_len),
                       static_cast<uint16_t>(t.rid_word), static_cast<uint16_t>(t.keys.size())});
    for (const KeySpec& k : t.keys) {
      w.insert(w.end(), {static_cast<uint16_t>(k.external), static_cast<uint16_t>(k.local),
                         static_cast<uint16_t>(k.tree), static_cast<uint16_t>(k.flags),
                         static_cast<uint16_t>(k.components.size())});
      for (auto c : k.components)
        w.insert(w.end(), {static_cast<uint16_t>(c.first), static_cast<uint16_t>(c.second)});
    }
    w[at + 1] = static_cast<uint16_t>(w.size() - at);
  }
  return w;
}

Words composite_list(const std::vector<std::string>& names) {
  Words w{static_cast<uint16_t>(names.size())};
  std::string bytes;
  for (const std::string& n : names) {
    bytes += static_cast<char>(n.size());
    bytes += n;
  }
  put_bytes(w, bytes);
  return w;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (static_cast<uint8_t>(c) > 0x60) c = static_cast<char>(c - 0x20);
  return s;
}

// A name directory: buckets, then from byte 256 the offset table of entries
// 1..N and the names, each followed by the big-endian next entry number.
Words name_directory(const std::vector<std::pair<int, std::string>>& names) {
  int n = 0;
  for (auto& e : names) n = std::max(n, e.first);
  std::vector<std::string> by_number(static_cast<size_t>(n) + 1);
  for (auto& e : names) by_number[static_cast<size_t>(e.first)] = upper(e.second);
  Words w(128, 0);
  std::vector<uint8_t> area(2 * (static_cast<size_t>(n) + 1), 0);
  std::vector<size_t> chain_at(static_cast<size_t>(n) + 1, 0);
  auto put_off = [&](int b, size_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    std::memcpy(&area[2 * static_cast<size_t>(b)], &u, 2);
  };
  put_off(0, area.size());
  for (int b = 1; b <= n; ++b) {
    const std::string& name = by_number[static_cast<size_t>(b)];
    area.insert(area.end(), name.begin(), name.end());
    area.push_back(0);
    area.push_back(0);
    chain_at[static_cast<size_t>(b)] = area.size() - 2;
    put_off(b, area.size());
  }
  for (int b = n; b >= 1; --b) {
    const std::string& name = by_number[static_cast<size_t>(b)];
    if (name.empty()) continue;
    char z[33] = {0};
    std::memcpy(z, name.data(), std::min<size_t>(name.size(), 32));
    int h = hash_(z);
    size_t c = chain_at[static_cast<size_t>(b)];
    area[c] = static_cast<uint8_t>(w[static_cast<size_t>(h)] >> 8);
    area[c + 1] = static_cast<uint8_t>(w[static_cast<size_t>(h)]);
    w[static_cast<size_t>(h)] = static_cast<uint16_t>(b);
  }
  if (area.size() % 2) area.push_back(0);
  size_t at = w.size();
  w.resize(at + area.size() / 2);
  std::memcpy(&w[at], area.data(), area.size());
  return w;
}

Words field_item(const FieldItemSpec& f) {
  Words w{static_cast<uint16_t>(f.global), static_cast<uint16_t>(f.local),
          static_cast<uint16_t>(f.flags), 0};
  if (f.local <= 1024) {
    w[3] = static_cast<uint16_t>(f.group << 8 | (f.repeat & 0xff));
    w.insert(w.end(), {static_cast<uint16_t>(f.offset),
                       static_cast<uint16_t>(f.type << 12 | (f.length & 0xfff))});
  } else {
    w[3] = static_cast<uint16_t>(f.group << 8 | (f.pairs.size() & 0xff));
    for (auto p : f.pairs)
      w.insert(w.end(), {static_cast<uint16_t>(p.first), static_cast<uint16_t>(p.second)});
    // A composite item is (pairs + 2) x 2 words long.
    w.resize((f.pairs.size() + 2) * 2, 0);
  }
  return w;
}

Words find_table(const FindTableSpec& t) {
  Words w{static_cast<uint16_t>(t.number << 4 | (t.flags & 0xf)), 0,
          static_cast<uint16_t>((t.prefix_shift << 8) | (t.si.size() & 0x1f)),
          static_cast<uint16_t>(t.highwater), static_cast<uint16_t>(t.ridlen)};
  std::vector<size_t> si_at;
  for (const SiSpec& si : t.si) {
    si_at.push_back(w.size());
    int kind = si.raw_kind >= 0
                   ? si.raw_kind
                   : (si.kind_flags & 0xf) | (static_cast<int>(si.components.size()) << 4) |
                         (si.level << 8);
    w.insert(w.end(), {static_cast<uint16_t>(si.domain), static_cast<uint16_t>(kind),
                       static_cast<uint16_t>(si.items.size()), 0});
    for (auto c : si.components)
      w.insert(w.end(), {static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]),
                         static_cast<uint16_t>(c[2])});
  }
  for (size_t i = 0; i < t.si.size(); ++i) {
    w[si_at[i] + 3] = static_cast<uint16_t>(w.size() - si_at[i]);
    for (const FieldItemSpec& f : t.si[i].items) {
      Words item = field_item(f);
      w.insert(w.end(), item.begin(), item.end());
    }
  }
  w[1] = static_cast<uint16_t>(w.size());
  return w;
}

Words find_part(const FindSpec& f) {
  Words w(16, 0);
  w[3] = static_cast<uint16_t>(f.files.size());
  w[4] = static_cast<uint16_t>(f.tables.size());
  for (const TableFileSpec& e : f.files)
    w.insert(w.end(), {static_cast<uint16_t>(e.table), static_cast<uint16_t>(e.tree),
                       static_cast<uint16_t>(e.idfile)});
  w[0] = static_cast<uint16_t>(w.size());
  for (const FindTableSpec& t : f.tables) {
    Words e = find_table(t);
    w.insert(w.end(), e.begin(), e.end());
  }
  if (!f.excluded.empty() && f.excluded_area) {
    w[2] = static_cast<uint16_t>(w.size());
    w.push_back(0);
    for (size_t len = 1; len <= 11; ++len) {
      std::string bytes;
      for (const std::string& x : f.excluded) {
        size_t l = std::min<size_t>(x.size(), 11);
        if (l == len) bytes += x.substr(0, l);
      }
      w.push_back(static_cast<uint16_t>(bytes.size()));
      put_bytes(w, bytes);
    }
  }
  return w;
}

}  // namespace

std::vector<uint8_t> write_base(const std::string& base, const RootSpec& spec,
                                RootLayout* layout) {
  int trees = static_cast<int>(spec.longest_key.size());
  // Bases without tables keep the bare layout of the kernel-core tests.
  bool described = !spec.tables.empty() || !spec.composites.empty();
  Words tl = table_list(spec.tables);
  Words cl = described ? composite_list(spec.composites) : Words();
  std::vector<std::pair<int, std::string>> tnames, knames;
  for (const TableSpec& t : spec.tables) {
    if (!t.name.empty()) tnames.emplace_back(t.number, t.name);
    for (const KeySpec& k : t.keys)
      if (!k.name.empty()) knames.emplace_back(k.external, k.name);
  }
  Words kd = described ? name_directory(knames) : Words();
  Words td = described ? name_directory(tnames) : Words();
  RootLayout lay;
  lay.table_list = kTreeTable + trees;
  lay.composite = lay.table_list + static_cast<int>(tl.size());
  lay.key_dir = lay.composite + static_cast<int>(cl.size());
  lay.table_dir = lay.key_dir + static_cast<int>(kd.size());
  int end_words = lay.table_dir + static_cast<int>(td.size());
  Words fp;
  int find_unit = spec.find_part;
  if (!spec.find.tables.empty()) {
    fp = find_part(spec.find);
    if (find_unit == 0) find_unit = (end_words + 127) / 128;
    lay.find_part = find_unit * 128;
    end_words = std::max(end_words, lay.find_part + static_cast<int>(fp.size()));
  }
  size_t needed = 2 * static_cast<size_t>(end_words) + 16;
  if (find_unit) needed = std::max(needed, static_cast<size_t>(find_unit) * 256 + 256);
  size_t len = std::max<size_t>(512, (needed + 255) / 256 * 256);
  std::vector<uint8_t> root(len, 0);
  put16(root, 0, spec.version);
  root[2] = spec.kind;
  put16(root, 4, spec.length_word >= 0 ? spec.length_word : static_cast<int>(len / 256));
  put16(root, 5, find_unit);
  if (described) {
    put16(root, 6, lay.key_dir);
    put16(root, 8, lay.table_dir);
    put16(root, 14, lay.composite);
  }
  put16(root, 12, kTreeTable);
  put16(root, 13, lay.table_list);
  put16(root, 15, static_cast<int>(spec.tables.size()));
  put16(root, 16, trees);
  std::memcpy(&root[36], &spec.flags, 4);
  put16(root, 27, spec.domain);
  for (int i = 0; i < 4; ++i) put16(root, 28 + i, spec.free_words[i]);
  std::vector<uint8_t> xl = default_translation();
  std::memcpy(&root[64], xl.data(), xl.size());
  int entry = 154, total = 0;
  for (int t = 0; t < trees; ++t) {
    put16(root, kTreeTable + t, entry);
    int words = 8 + 2 * ((spec.longest_key[t] + 3) / 4);
    entry += words;
    total += words;
  }
  put16(root, 17, total);
  auto place = [&](int word, const Words& w) {
    if (!w.empty()) std::memcpy(&root[2 * static_cast<size_t>(word)], w.data(), 2 * w.size());
  };
  place(lay.table_list, tl);
  place(lay.composite, cl);
  place(lay.key_dir, kd);
  place(lay.table_dir, td);
  if (!fp.empty()) place(lay.find_part, fp);
  if (layout) *layout = lay;
  std::string rootname = base + "0000";
  write_bytes(rootname, root.data(), root.size());
  if (spec.truncate_to >= 0 && truncate(rootname.c_str(), spec.truncate_to) != 0)
    std::perror("truncate");
  if (spec.write_trees) {
    std::vector<uint8_t> block0(4096, 0);
    for (int t = 1; t <= trees; ++t) {
      char name[512];
      std::snprintf(name, sizeof name, "%s%04d", base.c_str(), t);
      write_bytes(name, block0.data(), block0.size());
    }
  }
  return root;
}

RootSpec find_base_spec(int highwater) {
  RootSpec spec;
  spec.longest_key = {64, 64};
  TableSpec t;
  t.number = 1;
  t.name = "DOCS";
  t.keys = {key_spec(1, 1, 2, {{0, 8}}, "CODE"), key_spec(2, 2, 1, {{8, 32}}, "TITLE", 1 << 12)};
  spec.tables = {t};
  FindTableSpec ft;
  ft.number = 1;
  ft.highwater = highwater;
  SiSpec si;
  si.domain = 1;
  FieldItemSpec text;
  text.global = 2;
  text.local = 1;
  FieldItemSpec prox;
  prox.global = 3;
  prox.local = 2;
  prox.flags = 0x0004;
  si.items = {text, prox};
  ft.si = {si};
  spec.find.tables = {ft};
  spec.find.files = {{1, 1, 2}};
  spec.find.excluded = {"THE", "AND", "INTERNATIONAL"};
  return spec;
}

int open_base(const std::string& base, int id, bool names32) {
  std::vector<short> bp = base_param(id, base);
  short mode = 6401, st[16] = {0};
  if (!names32) st[2] = 0x7fff;
  dbiopen(bp.data(), nullptr, &mode, st);
  return st[0] ? (st[10] ? st[10] : st[0]) : 0;
}

std::vector<uint8_t> kw_key(uint16_t prefix, const std::string& word, uint32_t id,
                            const uint32_t* suffix) {
  std::vector<uint8_t> k(suffix ? 44 : 40, 0);
  k[0] = static_cast<uint8_t>(k.size());
  k[1] = 36;
  k[2] = static_cast<uint8_t>(prefix >> 8);
  k[3] = static_cast<uint8_t>(prefix);
  std::memset(&k[4], ' ', 32);
  std::memcpy(&k[4], word.data(), std::min<size_t>(word.size(), 32));
  vk_put_be32(&k[36], id);
  if (suffix) vk_put_be32(&k[40], *suffix);
  return k;
}

std::vector<uint8_t> allids_key(int code, uint32_t id) {
  std::vector<uint8_t> k = {8, 4, 0xff, static_cast<uint8_t>(code), 0, 0, 0, 0};
  vk_put_be32(&k[4], id);
  return k;
}

std::vector<uint8_t> plink_key(int level, uint32_t parent, uint32_t child) {
  std::vector<uint8_t> k = {12, 4, 0xff, static_cast<uint8_t>(level), 0, 0, 0, 0, 0, 0, 0, 0};
  vk_put_be32(&k[4], parent);
  vk_put_be32(&k[8], child);
  return k;
}

int put_keys(int id, int tree_no, const std::vector<std::vector<uint8_t>>& keys) {
  if (!ilcb_link(static_cast<short>(id))) return 397;
  vk::_vorqual = 0;
  if (open_tree(tree_no)) return 257;
  for (const auto& k : keys) {
    int rc = putkey(k.data());
    if (rc) return rc;
  }
  return 0;
}

std::vector<short> base_param(int id, const std::string& name) {
  std::vector<short> p(2 + (name.size() + 2) / 2, 0);
  p[0] = static_cast<short>(id);
  auto* bytes = reinterpret_cast<char*>(p.data()) + 2;
  std::memcpy(bytes, name.data(), name.size());
  bytes[name.size()] = ' ';
  return p;
}

int tcb_word(const std::vector<uint8_t>& root, int t) {
  uint16_t tt, e;
  std::memcpy(&tt, &root[24], 2);
  std::memcpy(&e, &root[2 * (tt + t - 1)], 2);
  return e;
}

void close_open_bases() {
  while (vk::open_dbs > 0) {
    short base[2] = {vk::base_id[vk::open_dbs - 1], 0};
    short mode = 201, st[16] = {0};
    dbiclose(base, nullptr, &mode, st);
  }
}

}  // namespace vktest
