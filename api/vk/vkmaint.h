// Index maintenance: dbiput, dbidelete and dbiupdate keep a row's keys,
// compact identifiers, SI records, domain, parent-link and keyword entries in
// step with the row; qvlexternal and the built-in text extractors turn
// document columns into keyword text through routines loaded by name.
// Process-wide and unguarded like the rest of the kernel: the exported calls
// take the kernel lock, so one maintenance call runs at a time.
#ifndef VORQUAL_VKMAINT_H
#define VORQUAL_VKMAINT_H

#include <cstdint>
#include <cstring>

#include "vkfind.h"

// ---- status array of the maintenance modes (20 words)

constexpr int VK_MST_WORDS = 20;
constexpr int VK_MST_RECNO = 2;      // words 2-3: the row's 32-bit record number
constexpr int VK_MST_ROWID = 4;      // words 4-7: address of the row identifier
constexpr int VK_MST_FB_ID = 8;      // words 8-9: fast build record number / identifier
constexpr int VK_MST_PSHIFT = 11;    // fast build of domain entries: prefix shift
constexpr int VK_MST_IMAGE = 12;     // words 12-15: address of the (old) row image
constexpr int VK_MST_HPSTAT = 12;    // words 12-13 after a failure: saved errno
constexpr int VK_MST_LEVEL = 15;     // level of the last parent-link entry
constexpr int VK_MST_NEW_IMAGE = 16; // words 16-19: address of the new row image

// Modes of dbiput.
constexpr int VK_PUT_DB = 101;       // data-base put only
constexpr int VK_PUT_ROW = 301;      // maintain one row
constexpr int VK_PUT_DOMAIN = 401;   // one domain of a find-part table
constexpr int VK_PUT_FAST = 500;     // fast build: n = mode - 500
constexpr int VK_PUT_KEYONLY = 601;  // format one key

// Pointer and 32-bit fields of the status array and of table words: raw
// words like those of a base control block.
inline void* vk_words_ptr(const int16_t* w, int at) { return vk_bcb_ptr(w, at); }
inline void vk_words_set_ptr(int16_t* w, int at, const void* p) { vk_bcb_set_ptr(w, at, p); }
inline uint32_t vk_words_u32(const int16_t* w, int at) { return vk_bcb_u32(w, at); }
inline void vk_words_set_u32(int16_t* w, int at, uint32_t v) { vk_bcb_set_u32(w, at, v); }

// Slots of the fast-build pointer block.
constexpr int VK_FB_AREA = 0;        // + i: free position of requested key i's area
constexpr int VK_FB_LIST = 128;      // + i: key list: 32-bit count, then key addresses
constexpr int VK_FB_SIWORK = 256;    // SI work buffer
constexpr int VK_FB_PREV_IDSI = 257; // ID:SI key of the previous row
constexpr int VK_FB_REQUESTED = 258; // requested key numbers, 16-bit words ended by 0
constexpr int VK_FB_IDSI_AREA = 3;   // domain part: ID:SI keys
constexpr int VK_FB_PLINK_AREA = 0;  // domain part: parent-link keys

extern "C" {

int dbiput(short* base, short* table, short* mode, short* status, short* columns,
           short* buffer);
int dbidelete(short* base, short* table, short* mode, short* status);
int dbiupdate(short* base, short* table, short* mode, short* status, short* list,
              short* buffer);

// Test hook: the next `n` identifier-file locks of the maintenance fail
// (0 switches it off).
void vk_maint_test_fail_locks(int n);

}  // extern "C"

// Compact identifiers. `length` bytes of `rowid`; 0 when none (get) or when
// none could be made (put). put_cid's identifier-file lock failure is a
// failure (*code = 163); *code receives the kernel code of any failure.
uint32_t get_cid(int table, const vk_fpart& fp, const uint8_t* rowid, int length);
uint32_t put_cid(int table, const vk_fpart& fp, const uint8_t* rowid, int length, int* code);
// The CID of a row's parent through the table's own SI entry; 0 when none.
uint32_t get_mlh_cid(const vk_fpart& fp, const int16_t* tentry, const uint8_t* row,
                     uint8_t* const* fieldmap);
// Deletes a key and its phonetic twin (field item, may be null); a missing
// key is tolerated. 0 success, 1 failure.
int deletekey_fail(const uint8_t* key, const int16_t* fielditem);

// The process-wide key buffer of get_cid and put_cid: the RID:ID key last
// built or found (72 bytes).
namespace vk {
extern uint8_t cid_key[72];
}

// ---- the domain part (vkdomain.cpp), called by dbiput after the keys

// One call's view of the row and its context, shared by the key part and
// the domain part.
struct vk_put_call {
  int16_t* bcb = nullptr;
  short* base = nullptr;
  short* table = nullptr;       // table words (mode 401: table, domain, CID)
  int16_t* status = nullptr;
  int mode = 0;
  int fast = 0;                 // fast-build number n (0: none)
  bool del = false, upd = false;
  int tablenum = 0;
  const int16_t* tentry = nullptr;   // root table entry, null when none
  const int16_t* ftentry = nullptr;  // find-part table entry, null when none
  vk_fpart fp;
  int si_count = 0, pshift = VK_PREFIX_SHIFT;
  const uint8_t* old_row = nullptr;  // the image to delete (delete, update)
  const uint8_t* new_row = nullptr;  // the image to add (add, update)
  uint8_t* const* fieldmap = nullptr;
  void** fb = nullptr;               // fast-build pointer block
  uint32_t si_id = 0;                // identifier established by the SI key
  bool si_id_known = false;
  uint32_t cid = 0;                  // CID of the row, 0 unknown
  uint32_t last_id = 0;              // the identifier used last
  bool id_reserved = false;          // an identifier was reserved (recorded) by this call
  uint32_t reserved_id = 0;          // the last identifier reserved by this call
  short* columns = nullptr;
  const char* table_name = nullptr;  // for the parsing routines
};

// Maintains the domain entries of the call's find-part table; 0 or a code.
int vk_domain_part(vk_put_call* c);
// Mode 401 entry: one domain, the CID in and out through table words 2-3.
int vk_domain_mode401(vk_put_call* c);

// Shared helpers of the key and domain parts.
// The row identifier of the call (status words 4-7 or the record number).
int vk_row_id(const vk_put_call* c, const int16_t* tentry_or_null, int ridlen, uint8_t* out);
// Takes a new identifier of the current tree and records it as used, under
// one hold of the tree lock; 0 with *id set, or a code.
int vk_take_id(uint32_t* id);
// Writes `len` bytes at slot (id - 1) x len of identifier file `tree` under
// its lock; 0 or a code (163 lock, 165 open, 166 write).
int vk_write_slot(int tree, uint32_t id, const uint8_t* data, int len, int slot_len);

// ---- external parsing (vkparse.cpp, vkextract.cpp)

typedef int qvl_ext_status_t;

// A parsing routine: file name and length, options, status (11 ints),
// return buffer and length (in: room, out: length), base parameter, table,
// column, user fields (always null). 0 on success.
typedef int (*qvl_ext_routine_t)(char* ExternalFile, int ValueLength, char* ParsingOptions,
                                 qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                                 short* DbName, char* TableName, char* ColumnName,
                                 int* NumUserFields, char* UserData);

constexpr int QVL_EXT_TEXT_MAX = 64000;        // bytes a routine is told
constexpr int QVL_EXT_BUFFER_SIZE = 72192;     // the shared keyword buffer
constexpr int QVL_EXT_OPTIONS_MAX = 256;       // characters of a routine's options
constexpr int QVL_EXT_STATUS_WORDS = 11;

// Status codes of the built-in extractors.
constexpr int QVL_EXT_OPEN_FAILED = -8601;
constexpr int QVL_EXT_READ_FAILED = -8602;
constexpr int QVL_EXT_START_AFTER_STOP = -8603;
constexpr int QVL_EXT_SEEK_FAILED = -8604;
constexpr int QVL_EXT_UNSUPPORTED = -8605;

// Fields of the access layer's table-information answer that the KTCONNECT
// style reads (byte offsets).
constexpr int VK_KTTBL_SIZE = 2024;
constexpr int VK_KTTBL_TOTAL_SIZE = 1820;
constexpr int VK_KTTBL_NUM_COLS = 1872;
constexpr int VK_KTTBL_COLS_OFFSET = 1876;
constexpr int VK_KTBASIC_COL_SIZE = 768;
constexpr int VK_KTBASIC_COL_NAME = 4;       // char[68]
constexpr int VK_KTBASIC_COL_DATATYPE = 224;
constexpr int VK_KTBASIC_COL_LENGTH = 264;

extern "C" {

// The built-in extractors, loadable by name from libqvlvk.
int qvlexternal_ASCII(char* ExternalFile, int ValueLength, char* ParsingOptions,
                      qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                      short* DbName, char* TableName, char* ColumnName, int* NumUserFields,
                      char* UserData);
int qvlexternal_HTML(char* ExternalFile, int ValueLength, char* ParsingOptions,
                     qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                     short* DbName, char* TableName, char* ColumnName, int* NumUserFields,
                     char* UserData);
int qvlexternal_MSWORD(char* ExternalFile, int ValueLength, char* ParsingOptions,
                       qvl_ext_status_t* Status, char* ReturnBuffer, int* ReturnLength,
                       short* DbName, char* TableName, char* ColumnName, int* NumUserFields,
                       char* UserData);

int AppendText(char* out, const char* in, int iOutSize, int* piOutOffset, int iInSize,
               int* piInOffset);
int IsTag(const char* tag);
int Compare(const void* key, const void* element);
int qvl_strnicmp(const char* s1, const char* s2, int n);
int qvl_stristr(const char* s1, const char* s2);

}  // extern "C"

#endif
