// Test-only builder of index bases: writes a root file and empty tree files
// in the root-file format the kernel reads, with knobs to damage them. Never
// shipped; the indexing utility makes real bases.
#ifndef VORQUAL_TESTS_VKROOT_H
#define VORQUAL_TESTS_VKROOT_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vktest {

// ---- tables and keys (root table list, name directories)

struct KeySpec {
  int external = 1;   // word 0: number in the external numbering
  int local = 1;      // word 1
  int tree = 1;       // word 2
  int flags = 0;      // word 3: type in bits 12-15, 0x40 untranslated, 0x10 padded, 0x04 SI
  // Components: byte offset in the row, then type (bits 12-15) and length.
  std::vector<std::pair<int, int>> components;
  std::string name;   // key-name directory entry under `external` ("" = none)
};

// A key entry in one line: its three numbers, components, name and word 3.
inline KeySpec key_spec(int external, int local, int tree,
                        std::vector<std::pair<int, int>> components, std::string name = "",
                        int flags = 0) {
  KeySpec k;
  k.external = external;
  k.local = local;
  k.tree = tree;
  k.flags = flags;
  k.components = std::move(components);
  k.name = std::move(name);
  return k;
}

struct TableSpec {
  int number = 1;
  int flags = 0;      // word 0 bits 0-3
  int rid_offset = 0; // word 2
  int si_len = 0;     // word 3 low byte
  int rid_word = 0;   // word 4: bits 0-5 row-identifier length (0 = 4)
  std::string name;   // table-name directory entry ("" = none)
  std::vector<KeySpec> keys;
};

// ---- the find part

struct FieldItemSpec {
  int global = 1;
  int local = 1;      // above 1024: composite (pairs below)
  int flags = 0;
  int group = 0;      // fixed prefix byte
  int repeat = 0;     // simple items: repeat count
  int offset = 0;     // simple items: byte offset in the row
  int type = 0;       // simple items
  int length = 32;    // simple items
  std::vector<std::pair<int, int>> pairs;  // composite: offset, type << 12 | length
};

struct SiSpec {
  int domain = 1;
  int kind_flags = 1;  // bits 0-3 of the kind word
  int level = 0;       // bits 8-15
  std::vector<std::array<int, 3>> components;  // field, offset, type << 12 | length
  std::vector<FieldItemSpec> items;
  int raw_kind = -1;   // when >= 0 the whole kind word (4 or 5: no components)
};

struct FindTableSpec {
  int number = 1;
  int flags = 0;          // word 0 bits 0-3 (0x02: child tables)
  int prefix_shift = 0;   // high byte of word 2 (0 means 11)
  int highwater = 0;      // word 3: bitmap capacity in units of 65536 ids
  int ridlen = 0;         // word 4
  std::vector<SiSpec> si;
};

struct TableFileSpec {
  int table = 1;
  int tree = 1;
  int idfile = 0;
};

struct FindSpec {
  std::vector<FindTableSpec> tables;
  std::vector<TableFileSpec> files;
  std::vector<std::string> excluded;  // words; 11 characters or more go by their first 11
  bool excluded_area = true;          // write the excluded-word area when words are given
};

struct RootSpec {
  int16_t version = 600;
  uint8_t kind = 1;             // byte 2: 1 = index base root
  int16_t domain = 0;           // word 27
  uint32_t flags = 0;           // words 18-19
  std::vector<int> longest_key = {64};  // one entry per tree
  int find_part = 0;            // word 5 (units of 256 bytes); the root grows to hold it
  int16_t length_word = -1;     // word 4; -1 = the true length in units of 256
  long truncate_to = -1;        // cut the root file to this many bytes; -1 = no
  bool write_trees = true;      // empty tree files (one zero block 0 each)
  int16_t free_words[4] = {0, 0, 0, 0};  // words 28-31
  std::vector<TableSpec> tables;          // the table list and its directories
  std::vector<std::string> composites;    // composite-key name list (5000 + k)
  FindSpec find;                          // written when it has tables (find_part 0: placed)
};

// Word offsets the builder chose, for tests that damage a region.
struct RootLayout {
  int table_list = 0, composite = 0, key_dir = 0, table_dir = 0, find_part = 0;
};

// The default translation table: b -> b when (b & 0x7f) > 32 else blank,
// a-z upper-cased, 255 -> 254.
std::vector<uint8_t> default_translation();

// Writes base + "0000" and, when asked, base + "%04d" for each tree. Returns
// the root file's bytes as written (before any truncation).
std::vector<uint8_t> write_base(const std::string& base, const RootSpec& spec,
                                RootLayout* layout = nullptr);

// The find base most find tests share: two trees (1 keyword and domain
// keys, 2 ordinary keys and the SI records); table 1 "DOCS" with key 1
// "CODE" (type 0, tree 2) and keyword key 2 "TITLE" (type 1, tree 1); its
// find-part entry (bitmap capacity `highwater` x 65536 ids) has one SI entry
// of domain 1 with field items 1 (text, prefix 1) and 2 (proximity, prefix
// 2); the table-file list maps table 1 to trees 1 and 2; the excluded words
// are "THE", "AND" and "INTERNATIONAL".
RootSpec find_base_spec(int highwater = 0);

// Opens a written base stand-alone (mode 6401) under `id`; 0 or the status
// word 10 of the open. Table and field names are 16 bytes unless `names32`
// (the open sets qvl_cntl bit 0 for every later call).
int open_base(const std::string& base, int id, bool names32 = false);

// A text keyword key: prefix, the word blank-padded to 32 bytes, the 4-byte
// id and an optional 4-byte suffix (CID, record number or position).
std::vector<uint8_t> kw_key(uint16_t prefix, const std::string& word, uint32_t id,
                            const uint32_t* suffix = nullptr);
// An all-ids key of a domain (code 0 free, 1 next-id mark, 2 used).
std::vector<uint8_t> allids_key(int code, uint32_t id);
// A parent-link key.
std::vector<uint8_t> plink_key(int level, uint32_t parent, uint32_t child);

// Inserts keys into tree `tree` of open base `id` through putkey, as index
// maintenance would; 0 or the first putkey code.
int put_keys(int id, int tree, const std::vector<std::vector<uint8_t>>& keys);

// The base parameter of the kernel calls: word 0 the id, then the name and a
// terminating blank.
std::vector<short> base_param(int id, const std::string& name);

// Word offset of tree t's (1-based) control block as the root's tree table says.
int tcb_word(const std::vector<uint8_t>& root, int t);

// Closes every base still open, newest first, so that a test leaves the
// open-base table as it found it.
void close_open_bases();

}  // namespace vktest

#endif
