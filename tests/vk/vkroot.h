// Test-only builder of index bases: writes a root file and empty tree files
// in the root-file format the kernel reads, with knobs to damage them. Never
// shipped; the indexing utility makes real bases.
#ifndef VORQUAL_TESTS_VKROOT_H
#define VORQUAL_TESTS_VKROOT_H

#include <cstdint>
#include <string>
#include <vector>

namespace vktest {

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
};

// The default translation table: b -> b when (b & 0x7f) > 32 else blank,
// a-z upper-cased, 255 -> 254.
std::vector<uint8_t> default_translation();

// Writes base + "0000" and, when asked, base + "%04d" for each tree. Returns
// the root file's bytes as written (before any truncation).
std::vector<uint8_t> write_base(const std::string& base, const RootSpec& spec);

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
