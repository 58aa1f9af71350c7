// The table model: in-memory descriptions of tables, columns, keys,
// constraints, indexes and databases; their record layout, checksums, the
// binary definition header stored in table files, option lists, text forms,
// comparisons and trace dumps. Any library may call these.
// A description belongs to one thread at a time while it changes; the
// class-wide header sizes and layout checksums are computed once per process.
#ifndef VORQUAL_DLTBL_H
#define VORQUAL_DLTBL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "dlcommon.h"
#include "dldata.h"
#include "dlmem.h"

// Detail levels of checksums and comparisons; 0 means everything.
enum {
  DL_TBL_LEVEL_DB = 0x001,      // the database name (with DL_TBL_LEVEL_NAMES)
  DL_TBL_LEVEL_TBL = 0x002,     // table-wide properties; a database's tables
  DL_TBL_LEVEL_COLS = 0x004,    // columns (and, with TBL, data_reclen)
  DL_TBL_LEVEL_KEYS = 0x008,
  DL_TBL_LEVEL_CONSTS = 0x010,
  DL_TBL_LEVEL_IDXS = 0x020,
  DL_TBL_LEVEL_NAMES = 0x040,   // table, column and index names
  DL_TBL_LEVEL_CARD = 0x080,    // cardinalities
  DL_TBL_LEVEL_OPTS = 0x100,    // storage options (with TBL)
};

// Bits of dl::Tbl::compression.
enum {
  DL_TBL_COMPRESSION_OFF = 1,
  DL_TBL_COMPRESSION_ALWAYS = 2,
  DL_TBL_COMPRESSION_TRAILING = 4,
  DL_TBL_COMPRESSION_REPEAT = 8,
};

// dl::Tbl::endian values.
enum { DL_TBL_BIG_ENDIAN = 1, DL_TBL_LITTLE_ENDIAN = 2 };

// dl::Constr::type.
enum { DL_TBL_CONSTR_PRIMARY = 1 };

// dl::Idx::type.
enum {
  DL_TBL_IDX_NATIVE = 1,
  DL_TBL_IDX_VORQUAL = 2,
  DL_TBL_IDX_VEDUVADOD = 3,
  DL_TBL_IDX_FULLTEXT = 4,
  DL_TBL_IDX_CUSTOM = 5,
  DL_TBL_IDX_ASK = 6,
};

// Null indicators of a record image: bit c of the indicator bytes; set means
// NULL. The drivers decide how they use the area.
#define DL_TBL_GET_NI(ni, c) ((((const unsigned char*)(ni))[(c) / 8] >> ((c) % 8)) & 1)
#define DL_TBL_SET_NI(ni, c) (((unsigned char*)(ni))[(c) / 8] |= (unsigned char)(1u << ((c) % 8)))

// Records of other layers that the builders read (dlstandin.h until their
// owners land, include/vorqual/ktstmt.h).
struct dl_base_tbl_def;
struct ktselect_list;
struct kttbl;
struct ktdb;

// Flags of dl::Tbl::from_kttbl.
enum {
  DL_TBL_KTTBL_NATIVE_IDXS = 0x01,  // indexes of methods other than 5 and 6
  DL_TBL_KTTBL_QVL_IDXS = 0x02,     // the system's own indexes (methods 5 and 6)
  DL_TBL_KTTBL_USER_PSEUDO = 0x08,  // keep user pseudocolumns
  DL_TBL_KTTBL_QVLID = 0x20,        // keep the "$QVLID" index
  DL_TBL_KTTBL_PHYSICAL = 0x40,     // copy the physical name
};

// Flag of dl::Tbl::from_base_tbl: candidate keys become keys.
enum { DL_TBL_BASE_KEYS = 0x04 };

namespace dl {

class Col {
 public:
  Col() {}
  void copy(const Col* c) { *this = *c; }
  unsigned int checksum() const;

  int ordinal = -1;             // derived: position from 0
  char name[65] = "";           // upper-cased by calculate_derived
  char physical[256] = "";
  char usage[33] = "";          // usage token; "UNKNOWN" is invalid
  int datatype = 0;
  int length = 0;               // bytes of one value
  int occurrences = 1;
  unsigned int cardinality = 0;
  int offset = 0;               // derived: first value in the stored record
  uint32_t options = 0;         // conversion option bits
  dl_data_qvl_dt_fmt_t format = {};
  uint8_t century_threshold = 0;
};

// A sort or primary key component.
class Key {
 public:
  Key() {}
  Col* col = nullptr;           // into the same description's columns
  int col_num = 0;
  char direction = 0;
  uint32_t dlcm_options = 0;
};

class Constrc {
 public:
  Constrc() {}
  Col* col = nullptr;
  int col_num = 0;
};

class Constr {
 public:
  Constr() {}
  int match(const Constr* x, int level, Status* status) const;

  uint8_t type = 0;             // DL_TBL_CONSTR_PRIMARY
  int num_constcs = 0;
  Constrc* constcs = nullptr;
};

class Idxc {
 public:
  Idxc() {}
  Col* col = nullptr;
  int col_num = 0;
  int offset = 0;               // first byte within the column value
  int length = 0;
};

class Idx {
 public:
  Idx() {}
  int match(const Idx* x, int level, Status* status) const;

  char name[65] = "";
  char owner[65] = "";          // parent table when defined on another table
  char options[257] = "";
  uint8_t type = 0;             // DL_TBL_IDX_*; 0 unset
  bool unique = false;
  int data_length = 0;          // derived: sum of the component lengths
  int num_idxcs = 0;
  Idxc* idxcs = nullptr;
};

// One table. It owns `physical`, its four arrays and the component arrays of
// its constraints and indexes, registered on the memory handle given to the
// operation that built them (0 means the data handle 2); `release` with the
// same handle frees them. There is no destructor: the owner releases.
class Tbl {
 public:
  Tbl() {}
  Tbl(const Tbl&) = delete;
  Tbl& operator=(const Tbl&) = delete;

  // ---- model
  void release(int mem_handle);
  int copy(const Tbl* t, int mem_handle, Status* status);
  int rename(const Tbl* t, int mem_handle, Status* status);
  unsigned int checksum(int level) const;
  void calculate_derived();
  int validate(Status* status) const;
  int fix_dup_columns(Status* status);
  static int alloc_nis(int*** nis, int mem_handle, int num_cols, unsigned num_rows,
                       Status* status);
  static void free_nis(int*** nis, int mem_handle);
  static void flip_memcpy(void* to, const void* from, size_t size);
  static void flip_offsets(unsigned num_rows, long* offsets);
  void flip_rows(const void* from, void* to, unsigned num_rows) const;
  void encrypt_rows(const void* from, void* to, unsigned num_rows) const;
  void decrypt_rows(const void* from, void* to, unsigned num_rows) const;

  // ---- definition header
  int header_size() const;
  // `h` holds at least header_size() bytes.
  void to_header(char* h) const;
  // Rebuilds the description from the block at `h` of `length` bytes; every
  // count and offset is checked against `length` (12100 when the block is
  // shorter than it claims).
  int from_header(const char* h, size_t length, int mem_handle, Status* status);

  // ---- options and text forms
  // `remaining_options` (may be null) holds at least 257 bytes.
  int process_options(int type, const char* option_list, char* remaining_options,
                      Status* status);
  // At most 256 characters and the NUL; never shows the encryption key.
  int print_options(char* option_list) const;
  int match_options(int type, const Tbl* t, Status* status) const;
  // Return the text length; the buffer must hold the column names written.
  int consts_to_string(char* buffer) const;
  int idxs_to_string(char* buffer) const;
  int consts_from_string(const char* buffer, int mem_handle, Status* status);
  int idxs_from_string(const char* buffer, int mem_handle, Status* status);

  // ---- matching and dumps
  int match(int type, const Tbl* t, int level, Status* status) const;
  void dump(const char* option_list) const;

  // ---- builders: each releases the description first and registers what
  // it allocates on `mem_handle` (0 means 2); a failure leaves it partly
  // built for the caller to release.
  int from_base_tbl(dl_base_tbl_def* def, int flags, int mem_handle, Status* status);
  int from_select_list(int num_sel, const ::ktselect_list* sel, bool fetchkeys, int mem_handle,
                       Status* status);
  // `tbl` is the answer of the table-information call, `length` the bytes
  // the caller holds of it: every section is checked against `length`
  // before it is read (10157 naming the section).
  int from_kttbl(const ::kttbl* tbl, size_t length, int mem_handle, int flags,
                 char* remaining_options, Status* status);
  int from_ost(const char* filename, int mem_handle, Status* status);

  char name[65] = "";
  char options[257] = "";
  char* physical = nullptr;
  uint8_t endian = DL_TBL_LITTLE_ENDIAN;
  // 1: records go through the row cipher whole, with the key number below
  // (0 none; ENCIPHER alone takes the installation's VORQUAL_ENCRYPTION_KEY).
  // The cipher obfuscates stored rows; it is not a protection against a
  // reader who knows the key number, which the header stores.
  uint8_t encryption = 0;
  int encryption_key = 0;
  bool deletes = false;
  uint8_t compression = 0;      // DL_TBL_COMPRESSION_* bits
  int reclen_length = 0;
  int rowid_length = 0;
  bool null_indicators = false;
  uint16_t null_ind_offset = 0; // derived
  uint16_t null_ind_length = 0;
  uint16_t header_reclen = 0;   // derived
  int data_reclen = 0;          // derived
  int total_reclen = 0;         // derived
  unsigned int cardinality = 0;
  int num_cols = 0;
  Col* cols = nullptr;
  int num_keys = 0;
  Key* keys = nullptr;
  int num_consts = 0;
  Constr* consts = nullptr;
  int num_idxs = 0;
  Idx* idxs = nullptr;

  // Date format handed to the cipher in whole-record mode; stays all zero.
  static dl_data_qvl_dt_fmt_t fmt;
  // Entry sizes of the definition header and its layout checksum; 0 until
  // the first header_size() of the process.
  static int header_tbl_sz;
  static int header_col_sz;
  static int header_key_sz;
  static int header_const_sz;
  static int header_constc_sz;
  static int header_idx_sz;
  static int header_idxc_sz;
  static unsigned int header_cksum;
};

// The tables of one database; owns its table array.
class Db {
 public:
  Db() {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void release(int mem_handle);
  int copy(const Db* d, int mem_handle, Status* status);
  unsigned int checksum(int level) const;

  int header_size() const;
  void to_header(char* h) const;
  // As Tbl::from_header; 12200 for a bad database block.
  int from_header(const char* h, size_t length, int mem_handle, Status* status);

  int match(const Db* d, int level, Status* status) const;
  void dump(const char* option_list) const;

  // Empty tables named nowhere yet; the caller fills each one.
  int from_ktdb(const ::ktdb* db, int mem_handle, Status* status);

  char name[65] = "";
  int num_tbls = 0;
  Tbl* tbls = nullptr;

  static int header_db_sz;
  static unsigned int header_cksum;
};

}  // namespace dl

// ---- helpers of the table-model units

// Handle 0 given by a caller means the data handle.
inline int dl_tbl_hid(int mem_handle) { return mem_handle ? mem_handle : DL_MEM_DATA_HANDLE; }

// An array made with a non-throwing new[] and registered on `hid` (under a
// typed tracker unless it is the data handle without memory debugging); null
// with errno ENOMEM on failure or for 0 elements. Released with
// dl_mem_idelete_array on the same handle.
template <typename T>
T* dl_tbl_new_array(int hid, size_t num, const char* file, int line) {
  T* p = nullptr;
  if (num > 0 && num <= 0x7fffffffu / sizeof(T)) p = new (std::nothrow) T[num];
  if (p && (hid != DL_MEM_DATA_HANDLE || dl_mem_debug_on())) {
    auto* tracker = new (std::nothrow) dl::MemArrayTracker<T>(p);
    if (tracker) {
      dl_mem_iregister(hid, DL_MEM_REG_ARRAY, tracker, num, sizeof(T), file, line);
      return p;
    }
    delete[] p;
    p = nullptr;
  } else if (p) {
    dl_mem_iregister(hid, DL_MEM_REG_ARRAY, p, num, sizeof(T), file, line);
    return p;
  }
  errno = ENOMEM;
  return nullptr;
}

#endif  // VORQUAL_DLTBL_H
