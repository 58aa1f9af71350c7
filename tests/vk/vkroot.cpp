// Test-only builder of index bases.
#include "vk/vkroot.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "vkbase.h"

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

std::vector<uint8_t> write_base(const std::string& base, const RootSpec& spec) {
  int trees = static_cast<int>(spec.longest_key.size());
  size_t needed = 2 * (kTreeTable + trees) + 16;
  if (spec.find_part) needed = std::max(needed, static_cast<size_t>(spec.find_part) * 256 + 256);
  size_t len = std::max<size_t>(512, (needed + 255) / 256 * 256);
  std::vector<uint8_t> root(len, 0);
  put16(root, 0, spec.version);
  root[2] = spec.kind;
  put16(root, 4, spec.length_word >= 0 ? spec.length_word : static_cast<int>(len / 256));
  put16(root, 5, spec.find_part);
  put16(root, 12, kTreeTable);
  put16(root, 13, kTreeTable + trees);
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
