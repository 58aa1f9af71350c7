// Criteria of the find engine: the resolved find target, the parsed
// criterion words and the id sets they evaluate to, shared by the word
// grammar (vkword.cpp), the combination and posting (vkcomb.cpp) and the
// criteria driver (vkcrit.cpp). Internal to the find engine; like all find
// state it is process-wide and used by one find call at a time (callers hold
// the kernel lock).
#ifndef VORQUAL_VKCRIT_H
#define VORQUAL_VKCRIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "vkbtree.h"

namespace vkc {

constexpr uint32_t kNoCapacity = 0xFFFFFFFFu;  // no bitmap capacity: never a bitmap

// Flags of a criterion word.
enum : uint16_t {
  W_OR = 0x01,       // OR with the next word
  W_NOT = 0x02,      // subtracted
  W_GENERIC = 0x04,  // prefix word ("AB@")
  W_PATTERN = 0x08,  // wildcard pattern
  W_MULTI = 0x10,    // values from a value file
  W_NUMERIC = 0x20,  // numeric range on a text field
  W_RANGE = 0x40,    // start of a range (stop in the same word here)
  W_BITMAP = 0x80,   // group evaluated as a bitmap
  W_BELOW = 0x100,   // "<" on text: the stop keyword itself is left out
};

// Source of a word's ids.
enum Source { SRC_KEYS = 0, SRC_ALL = 1, SRC_IDFILE = 2, SRC_BITMAP = 3 };

// The find target resolved from the root's find part.
struct Target {
  const uint8_t* root = nullptr;   // root image (its translation table)
  int tablenum = 0;                // negative when record-specific
  int pshift = 11;
  int pathnum = 0;
  int treenum = 0;
  int prefix = 0;
  int kwlgth = 32;
  int idlgth = 4;
  int f_type = 0;
  int item_flags = 0;
  bool proximity = false;
  bool rec_specific = false;
  int parent = 0;                  // flags word of the result
  uint32_t max_id = kNoCapacity;   // bitmap capacity in ids
  uint32_t bitmap_trig = kNoCapacity;
};

// One criterion word after parsing.
struct Word {
  uint16_t flags = 0;
  int length = 0;                 // significant length of the value
  int src = SRC_KEYS;
  uint8_t key[VK_KEYBUF_SIZE] = {};   // start key (kernel key form)
  uint8_t stop[VK_KEYBUF_SIZE] = {};  // stop key of a range
  int cmplen = 0;                 // compare length of the start key
  int stoplen = 0;                // compare length of the stop key
  std::string text;               // value as written (patterns, excluded words)
  int prox = 0;                   // proximity distance, 0 none
  bool has_prox = false;
  int fd = -1;                    // id file, bitmap file or value file
  long count = 0;                 // entries, or bytes of a bitmap
  int si_lgth = 0;                // value length of a value file
  bool rs_list = false;           // the file holds 8-byte entries
};

// Parsed criteria.
struct Criteria {
  bool count_only = false;   // "~"
  bool star = false;         // "*"
  bool star_alone = false;   // "*" and nothing else
  int kept_slot = 0;         // list chosen by "*n": 0 current, 1 previous, 2 before
  int samelist = 0;          // 0 none, 1 AND, 3 AND keeping RS, 4 OR, 8 AND NOT
  bool preserve_rs = false;  // "RS" or flag 16
  bool kept_operand = false; // the criteria are a kept list
  int operand_slot = 0;
  std::vector<Word> words;   // NOT words last
};

// A set of ids in ascending order: 4-byte record ids (held in 64 bits) or
// 8-byte entries (parent id high, child id or position low).
using Ids = std::vector<uint64_t>;

// ---- word grammar (vkword.cpp)

// Key form of a typed value; 0, -217, -227 or -228.
int bin_cnvt(uint8_t* out, const char* in, int flgth, int f_type, int slgth);
// Leading decimal digits among the first lgth bytes.
int number_lgth(const uint8_t* n, int lgth);
// Reads one word at text[*pos] into w; *pos moves past it. 0 or a code.
int get_length(const Target& t, const std::string& text, size_t* pos, Word* w);
// True when the keyword text (kwlgth bytes) matches the wildcard pattern.
bool pattern_match(const std::string& pattern, const uint8_t* kw, int kwlgth);
// Opens a named list or value file when it lies in a permitted directory:
// 0 with *fd set, or 270.
int open_criteria_file(const std::string& name, int* fd);
// Ids of one word, ascending and unique, 4- or 8-byte as t.idlgth says.
int word_ids(const Target& t, const Word& w, Ids* out);
// Number of distinct keywords a generic, pattern or range word covers; for
// a pattern `first` (8 bytes, may be null) receives the start of the first
// matching keyword's text.
int word_keywords(const Target& t, const Word& w, int* n, uint8_t* first);

// ---- combination (vkcomb.cpp)

Ids ids_union(const Ids& a, const Ids& b);
Ids ids_intersect(const Ids& a, const Ids& b);
Ids ids_minus(const Ids& a, const Ids& b);
// Reduces 8-byte entries to their distinct high halves.
Ids ids_parents(const Ids& a);
// Records of `rs` (8-byte) whose parent is in `rc`.
Ids ids_rs_of_parents(const Ids& rs, const Ids& rc);
// Proximity AND of two position lists with distance d (> 0 ordered, < 0
// either order): entries (record, start x 1000 + span).
Ids prox_join(const Ids& a, const Ids& b, int d);
// Reads a list kept in an id file: count entries (RS when rs), or a bitmap
// of -count bytes when count is negative. 0 or `fail_code`.
int read_list(int fd, long count, bool rs, int fail_code, Ids* out);
// Writes ids to fd as an RC list (4 bytes), an RS list (8), or a bitmap of
// max_id bits. 0 or `fail_code`.
int write_list(int fd, const Ids& ids, bool rs, int fail_code);
int write_bitmap(int fd, const Ids& ids, uint32_t max_id, long* bytes, int fail_code);
// Distinct high halves of 8-byte entries; sets *orphans when one is 0.
int count_parents(const Ids& rs, bool* orphans);

}  // namespace vkc

#endif
