// Paged table files (".ost"): the file header, page header and row-entry
// format, the page object, and the engine `dl::Pages` that the paged
// result-table driver and the query cache derive from. Drivers supply page
// input and output, locking and opening; the engine reads and writes rows.
// A `dl::Pages` object and its page objects serve one thread at a time;
// `hash_tbl_factor` is process-wide, set once, read without a lock.
#ifndef VORQUAL_DLPAGE_H
#define VORQUAL_DLPAGE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dlcommon.h"
#include "dldatacr.h"
#include "dlffl.h"
#include "dltbl.h"

// ---- format constants

#define DL_PAGE_SENTINEL "PAG"  // first bytes of every page, with the zero
#define DL_PAGES_SENTINEL "OST" // first bytes of the files of dl::Ost and dl::Hdc

enum {
  DL_PAGE_SENTINEL_SIZE = 4,
  DL_PAGE_NUM_CACHED_PAGE_HDRS = 16,   // page-header cache entries in the file header
  DL_PAGE_NUM_MAP_ROWS = 32,           // rows of a page reached through the row map
  DL_PAGE_MAX_IDXS = 4,                // hash tables a file can hold
  DL_PAGE_MIN_PAGE_SIZE = 4096,        // page sizes are multiples of this
  DL_PAGE_MAX_PAGE_SIZE = 0x200000,    // largest standard page
  DL_PAGE_MAX_LOB_PAGE_SIZE = 0x1600000,
  DL_PAGE_MIN_LOB_SIZE = 0x20000,      // varying columns this long go to LOB pages
  DL_PAGE_LOB_DATALENGTH = 4,          // length prefix of a large-object value
  DL_PAGE_DEF_ROWS_PER_PAGE = 32,      // rows the default page size is computed for
  DL_PAGE_DEF_HASH_TBL_FACTOR = 4,     // rows per hash bucket
  DL_PAGE_DATA_LENGTH_UNKNOWN = -2,    // a data length that was not given
  DL_PAGE_VERSION = 50000,             // format version in the file header
  DL_PAGES_HEADER_SIZE = 432,
  DL_PAGE_HEADER_SIZE = 56,
};

// Page types (the page header's `page_type`). Types other than 'D' and 'L'
// are laid out like a blank page; 'S', 'R' and 'F' are reserved.
enum : unsigned char {
  DL_PAGE_TYPE_DATA = 'D',
  DL_PAGE_TYPE_LOB = 'L',
  DL_PAGE_TYPE_BLANK = 'B',
  DL_PAGE_TYPE_SECONDARY = 'S',
  DL_PAGE_TYPE_ROOT = 'R',
  DL_PAGE_TYPE_FATHER = 'F',
};

// The end of rows (sequential fetch, keyed chain). The catalogue holds the
// number under the name of its first user.
enum { DL_PAGE_NO_MORE_ROWS = DL_RAND_EXHAUSTED };

namespace dl {

class Page;
class Pages;

// One entry of the page-header cache in the file header; -1 everywhere in
// a new file, `page_no` -1 marks a free entry. Fields in the file's order.
struct PageHeaderCache {
  int32_t page_no;
  int32_t update_counter;
  int32_t page_type;
  int32_t free_space;  // page_size - eop of that page
};
static_assert(sizeof(PageHeaderCache) == 16, "page-header cache entry is 16 bytes");

// The file header at offset 0 (432 bytes). Every multi-byte field is in the
// file's byte order (`endian`); enciphered files have all 432 bytes
// enciphered (byte by byte, so single fields translate in place).
struct PagesHeader {
  // Converts every integer field to the other byte order into `to` (which
  // may be this header); switches `endian` 1 <-> 2. Padding stays.
  void flip(PagesHeader* to) const;

  char sentinel[4];       // "OST" and a zero byte
  bool locked;            // the driver's exclusive update lock is held
  uint8_t endian;         // 1 big-endian, 2 little-endian
  uint8_t pad[2];
  int32_t version;        // DL_PAGE_VERSION
  uint8_t align1[4];
  int64_t timestamp_sec;  // last change
  int32_t timestamp_usec;
  uint32_t rowid_counter; // last rowid handed out
  uint32_t num_rows;      // live rows
  uint32_t num_deleted;   // deleted entries still taking space
  int32_t page_counter;   // page units allocated: the next new page's number
  int32_t num_pages;      // pages initialised
  int32_t page_size;      // standard page size
  int32_t lob_page_size;  // large-object page size, 0 without LOB columns
  uint32_t hash_tbl_size; // buckets of each hash table
  int32_t data_offset;    // file offset of page unit 0
  int32_t tbl_offset;     // table definition, 0 when none
  int32_t tbl_length;
  int32_t comments_offset;
  int32_t comments_length;
  int64_t hash_offsets[DL_PAGE_MAX_IDXS];
  int64_t hash_lengths[DL_PAGE_MAX_IDXS];
  int64_t hash_length;    // sum of hash_lengths
  int32_t cur_page_header; // cache entry replaced next; -1 in a new file
  PageHeaderCache page_headers[DL_PAGE_NUM_CACHED_PAGE_HDRS];
  uint8_t align2[4];
  int64_t wastage;        // sum of the pages' wastage
  uint8_t reserved[8];
};
static_assert(sizeof(PagesHeader) == 432, "file header is 432 bytes");
static_assert(offsetof(PagesHeader, version) == 8, "version at 8");
static_assert(offsetof(PagesHeader, timestamp_sec) == 16, "timestamp_sec at 16");
static_assert(offsetof(PagesHeader, rowid_counter) == 28, "rowid_counter at 28");
static_assert(offsetof(PagesHeader, page_counter) == 40, "page_counter at 40");
static_assert(offsetof(PagesHeader, hash_tbl_size) == 56, "hash_tbl_size at 56");
static_assert(offsetof(PagesHeader, data_offset) == 60, "data_offset at 60");
static_assert(offsetof(PagesHeader, comments_length) == 76, "comments_length at 76");
static_assert(offsetof(PagesHeader, hash_offsets) == 80, "hash_offsets at 80");
static_assert(offsetof(PagesHeader, hash_lengths) == 112, "hash_lengths at 112");
static_assert(offsetof(PagesHeader, hash_length) == 144, "hash_length at 144");
static_assert(offsetof(PagesHeader, cur_page_header) == 152, "cur_page_header at 152");
static_assert(offsetof(PagesHeader, page_headers) == 156, "page_headers at 156");
static_assert(offsetof(PagesHeader, wastage) == 416, "wastage at 416");
static_assert(offsetof(PagesHeader, reserved) == 424, "reserved at 424");

// The header at the start of every page (56 bytes). In memory it is always
// in the machine's order; on disk in the order of its own `endian`. The row
// map (32 entries of `offset_length` bytes) follows it when present.
struct PageHeader {
  // Converts the header and its row map to the other byte order into `to`
  // (the start of a page buffer; may be this page).
  void flip(PageHeader* to) const;
  // Encipher or decipher the 56 header bytes and the row map into `to`
  // with the table's cipher; `to` may be this page.
  void encrypt(PageHeader* to, const Tbl* tbl) const;
  void decrypt(PageHeader* to, const Tbl* tbl) const;

  char sentinel[4];       // "PAG" and a zero byte
  int32_t page_no;        // unit number
  int32_t page_size;      // this page's size in bytes
  uint8_t page_type;
  uint8_t endian;         // byte order of this header
  uint8_t pad[2];         // 0xFF
  int32_t reclen_length;  // length field width: 0, 1, 2 or 4
  int32_t offset_length;  // row-map entry width: 0 (no map), 2 or 4
  int32_t num_rows;       // entries, deleted ones included
  int32_t num_deleted;
  int32_t eop;            // end of the used part
  int32_t row_map_offset; // 56 with a row map, else 0
  int32_t data_offset;    // first entry
  int32_t update_counter; // -1 on a new page; the driver counts writes
  int64_t wastage;        // bytes holding no live data
};
static_assert(sizeof(PageHeader) == 56, "page header is 56 bytes");
static_assert(offsetof(PageHeader, page_type) == 12, "page_type at 12");
static_assert(offsetof(PageHeader, reclen_length) == 16, "reclen_length at 16");
static_assert(offsetof(PageHeader, eop) == 32, "eop at 32");
static_assert(offsetof(PageHeader, update_counter) == 44, "update_counter at 44");
static_assert(offsetof(PageHeader, wastage) == 48, "wastage at 48");

// A row address: page unit and entry number. Packed: (page << bits) + row,
// bits = floor(log2(page_size)).
struct PageRow {
  unsigned compress(int bits) const {
    return (static_cast<unsigned>(page) << bits) + static_cast<unsigned>(row);
  }
  void uncompress(unsigned pr, int bits) {
    page = static_cast<int32_t>(pr >> bits);
    row = static_cast<int32_t>(pr & ((1u << bits) - 1u));
  }

  int32_t page;
  int32_t row;
};

// One entry of a rowid hash table; a 4-byte key offset follows it in the
// file when the index's key_offsets entry is 4. Fields are translated
// values (file order and cipher).
struct PageHash {
  uint32_t page_row;       // packed row address
  int32_t next_position;   // next entry of the chain, -1 at its end
};
static_assert(sizeof(PageHash) == 8, "hash entry is 8 bytes");

// Enciphers (or deciphers) `length` bytes with the table's value cipher,
// method 1 (each byte mapped on its own, so fields translate in place).
// The cipher is an obfuscation of stored bytes, not a protection: the key
// number lives in the table definition. Nothing when the table is not
// enciphered (`encryption` other than 1) and from != to: a plain copy.
void dl_page_encrypt(const Tbl* tbl, const void* from, void* to, int length);
void dl_page_decrypt(const Tbl* tbl, const void* from, void* to, int length);

// One page held in memory. Does not own `header` or `data`; `header` is
// the first 56 bytes of `data`, in the machine's order.
class Page {
 public:
  Page() {}
  virtual ~Page() {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Signed length of the entry at `offset` (negative: deleted).
  virtual int get_row_length(int offset) const;
  virtual void set_row_length(int offset, int length);
  // The stored rowid, or the position-derived one without stored rowids.
  virtual unsigned get_row_rowid(int row, int offset) const;
  virtual void set_row_rowid(int offset, unsigned rowid);

  void set_header(PageHeader* header_in, void* data_in, const Tbl* tbl_in);
  int get_map_offset(int row) const;
  void set_map_offset(int row, int offset);
  // Page-relative offset of entry `row`; 2006 outside 0 .. num_rows - 1,
  // 10157 when the row map or a length walked does not lie inside the page.
  int get_row_offset(int row, int* offset, Status* status);
  // Offset and signed length of entry `row`, both checked against `eop`
  // (10157 naming "row length").
  int get_row_entry(int row, int* offset, int* length, Status* status);
  int copy_row(const Page* from, int offset, int length, int row, Status* status);
  int validate(Status* status);

  PageHeader* header = nullptr;
  void* data = nullptr;
  const Tbl* tbl = nullptr;
  bool dirty = false;
  int cached_row = -1;
  int cached_offset = -1;

 protected:
  unsigned char* bytes() const { return static_cast<unsigned char*>(data); }
};

// The paged-file engine. Abstract: the drivers open and close files and
// supply new_page, read_page and write_page.
class Pages : public Ffl {
 public:
  Pages();
  ~Pages() override;

  // ---- object (module setting, options, pages, close, table evaluation)
  static int init(Status* status);
  int config(const char* option_list, int debug, Status* status);
  int get_page_offset(int page_no, int64_t* offset, Status* status) const;
  void update_page_cache(Page* page, int debug);
  int get_num_rows(unsigned int* num_rows, Status* status) override;
  virtual int close(int debug, Status* status);
  int eval_tbl(Status* status) override;

  // Page input and output, supplied by the drivers (after Ffl's slots).
  virtual int new_page(Page* page, Status* status) = 0;
  virtual int read_page(Page* page, int page_no, int debug, Status* status) = 0;
  virtual int write_page(Page* page, int debug, Status* status) = 0;

  // Checks of what a file says, for the drivers' open and read_page: every
  // field of the header against the file's size (12119 for pages past the
  // end of the file, else 10157 naming the field), and a page header just
  // read against the page it should be and the table's widths.
  int check_header(int64_t file_size, Status* status) const;
  int check_page(const Page* page, int page_no, Status* status) const;

  // ---- format helpers
  int page_flip(Page* page, Status* status);
  unsigned get_col_int(const void* p, int width) const;
  void set_col_int(void* p, unsigned value, int width) const;

  // Header fields in their stored form: deciphered, then converted from the
  // file's order (get); converted to it, then enciphered (set).
  template <typename T>
  T get_translated_value(T value) const {
    static_assert(std::is_integral<T>::value, "integer fields only");
    if (tbl && tbl->encryption == 1) dl_page_decrypt(tbl, &value, &value, sizeof(T));
    if (endian != DL_TBL_LITTLE_ENDIAN) value = reverse(value);
    return value;
  }
  template <typename T>
  T set_translated_value(T value) const {
    static_assert(std::is_integral<T>::value, "integer fields only");
    if (endian != DL_TBL_LITTLE_ENDIAN) value = reverse(value);
    if (tbl && tbl->encryption == 1) dl_page_encrypt(tbl, &value, &value, sizeof(T));
    return value;
  }
  template <typename T>
  T get_value(T value) const {
    return translate_values ? get_translated_value(value) : value;
  }
  template <typename T>
  T set_value(T value) const {
    return translate_values ? set_translated_value(value) : value;
  }
  template <typename T>
  static T reverse(T value) {
    T out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(&value);
    unsigned char* d = reinterpret_cast<unsigned char*>(&out);
    for (size_t i = 0; i < sizeof(T); ++i) d[i] = s[sizeof(T) - 1 - i];
    return out;
  }

  // ---- fetch and large objects
  int seek(const PageRow* page_row, int debug, Status* status);
  int increment_current_location(int debug, Status* status);
  int fetch_seq(unsigned int num_rows, void* buffer, int debug, Status* status) override;
  int fetch_row(const PageRow* page_row, void* buffer, int debug, Status* status);
  int page_fetch(int row, void* buffer, unsigned row_of_fetch, bool match_key, bool* matched,
                 int debug, Status* status);
  int page_data_length(void* value, int datatype, int length, unsigned char value_endian,
                       int* data_length, Status* status);
  // Large-object entries are [length field][4-byte prefix][value]. In an
  // enciphered table the prefix and the value are enciphered on the page
  // like any column data (lob_insert enciphers each field in place);
  // lob_fetch then hands out a deciphered copy instead of the page bytes.
  int lob_fetch(unsigned pr, int col, void** buffer, int* length, int debug, Status* status);
  int alloc_temp_buffer(size_t size, Status* status);

  // ---- insert, update, delete and hash tables
  // Hash tables.
  int build_hashes(int debug, Status* status);
  int page_hash(Status* status);
  int prepare_idx(const Idx* idx, const void* value, int mode, int debug, Status* status);
  int fetch_idx(void* buffer, int mode, int debug, Status* status) override;
  int flip_hashes(int debug, Status* status);
  int validate_hashes(Status* status);
  // Insert and page allocation.
  int insert(unsigned int num_rows, const void* buffer, PageRow* page_rows, int debug,
             Status* status);
  int page_insert(const void* buffer, unsigned row_of_insert, int* new_row, int debug,
                  Status* status);
  int next_rowid(unsigned* rowid, Status* status);
  int get_insert_page(Page* page, unsigned char type, int length, int* page_no, int debug,
                      Status* status);
  int page_new(Page* page, int page_no, unsigned char type, int size, Status* status);
  int use_dummy_page(Status* status);
  bool page_data_is_blank(void* value, int datatype, int length, unsigned char value_endian,
                          int data_length, Status* status);
  int lob_insert(int col, int length, const void* buffer, unsigned* pr, int debug,
                 Status* status);
  // Update and delete.
  int update(const void* buffer, const PageRow* page_row, PageRow* new_page_row, int debug,
             Status* status);
  int page_update(int row, const void* buffer, int* const* nis_in, void* const* data_in,
                  const bool* req_cols_in, bool* successful, int* new_row, int debug,
                  Status* status);
  int delet(const PageRow* page_row, int debug, Status* status);
  int page_delete(Page* p, int row, int debug, Status* status);
  int lob_delete(unsigned pr, int debug, Status* status);

 private:
  // Failure fills of the row routines: `fmt` (may be null) fills context
  // and buffer; page type and entry failures name the page (and row).
  static int row_fail(Status* status, int error, const char* routine, int line, const char* fmt,
                      ...) __attribute__((format(printf, 5, 6)));
  static int not_page_type(Status* status, const Page* page, const char* what,
                           const char* routine, int line);
  static int entry_fail(Status* status, int error, const Page* page, int row, const char* routine,
                        int line);
  static int row_nomem(Status* status, const char* what, size_t bytes, const char* routine,
                       int line);
  // Page choice: a page object holds a page of the file (or a new one).
  static bool holds(const Page* page);
  int page_units(const Page* page) const;
  int new_page_no() const;
  bool page_addressable(int page_no) const;
  bool entries_left(const Page* page) const;
  bool room_for(const Page* page, unsigned char type, int length) const;
  int hold_page(Page* page, int page_no, unsigned char type, int size, int debug, Status* status);
  int write_held(Page* page, int debug, Status* status);
  int copy_from_dummy(int row, int debug, PageRow* where, int* length, Status* status);
  int place_from_dummy(int row, int debug, PageRow* where, Status* status);
  void stamp_header();
  // Row encoder.
  int given_length(int k, unsigned row_of_insert) const;
  int decide_null(int c, int k, const unsigned char* value, unsigned row_of_insert, bool* is_null,
                  Status* status);
  int check_length(int c, int given, int low, int high, Status* status);
  int lob_value(int c, const unsigned char* src, int given, unsigned char** scratch,
                const unsigned char** value, int* length, Status* status);
  int encode_value(int c, const unsigned char* src, int given, bool is_null, unsigned char* out,
                   int* size, int debug, Status* status);
  int encode_compressed(const unsigned char* row, unsigned row_of_insert, unsigned char* ni,
                        unsigned char* out, int* size, int debug, Status* status);
  int encode_fixed(const unsigned char* row, unsigned row_of_insert, unsigned char* ni,
                   unsigned char* out, Status* status);
  // Update and delete.
  int delete_entry_lobs(Page* p, int offset, int length, int debug, Status* status);
  int update_compressed(int row, int* const* nis_in, void* const* data_in,
                        const bool* req_cols_in, bool* successful, int* new_row, int debug,
                        Status* status);
  int update_fixed(int row, int* const* nis_in, void* const* data_in, const bool* req_cols_in,
                   int* new_row, Status* status);
  int move_row(const PageRow* from, int dummy_row, PageRow* to, int debug, Status* status);
  // Hash tables.
  int64_t hash_entry_size(int i) const;
  int32_t* hash_table(int i) const;
  PageHash* hash_entry(const int32_t* table, int64_t number, int i) const;
  bool hash_number_ok(int64_t number, int i) const;
  int64_t stored_size(int c, const unsigned char* v, const unsigned char* end) const;
  int key_part_of_row(int c, const unsigned char* v, int64_t size, int* at, int debug,
                      Status* status);
  int row_key(int offset, int length, bool* has_key, int* key_length, int* key_offset, int debug,
              Status* status);
  int write_hash_table(int i, int debug, Status* status);
  int build_one_hash(int i, unsigned num_rows, int debug, Status* status);
  int not_found(Status* status);
  int key_part_of_value(int m, const unsigned char* src, int given, int* at, bool* found,
                        Status* status);
  int find_index(const Idx* idx, Status* status);
  void flip_hash_field(int32_t* field) const;

  int32_t* hash_work = nullptr;        // the work table while building; only grows
  int64_t hash_work_size = 0;
  int32_t* hash_tails = nullptr;       // last entry of each bucket's chain while building
  unsigned char* hash_plain = nullptr; // deciphered row while building
  size_t hash_plain_size = 0;
  bool key_prepared = false;           // prepare_idx ran since the last build

 public:
  // ---- end of insert, update, delete and hash tables

  // The table-file slots the drivers implement keep their names visible
  // beside the engine's forms above.
  using Ffl::close;
  using Ffl::config;
  using Ffl::delet;
  using Ffl::fetch_idx;
  using Ffl::fetch_row;
  using Ffl::fetch_seq;
  using Ffl::insert;
  using Ffl::prepare_idx;
  using Ffl::seek;
  using Ffl::update;

  // Rows per hash bucket, from DL_PAGE_HASH_TBL_FACTOR (a value that is not
  // a positive integer gives the default); 0 until init.
  static std::atomic<int> hash_tbl_factor;

  bool mapped = true;
  PagesHeader* header = nullptr;
  int32_t* hashes = nullptr;
  char* datalength_cols = nullptr;
  bool* comp_cols = nullptr;
  bool* flip_cols = nullptr;
  bool* lob_cols = nullptr;
  int* key_offsets = nullptr;
  bool norowids = false;
  bool blank_to_null = false;
  bool translate_values = false;
  bool lob_present = false;
  PageRow current_location = {0, 0};
  bool current_location_eof = false;
  Page* current_page = nullptr;
  Page* dummy_page = nullptr;
  Page* lob_page = nullptr;
  int page_header_size = 0;
  int lob_page_header_size = 0;
  int row_bits = 0;
  int max_key_length = 0;
  uint8_t endian = DL_TBL_LITTLE_ENDIAN;
  int page_size = 0;
  int lob_page_size = 0;
  unsigned hash_tbl_size = 0;
  int data_offset = 0;
  int64_t hash_offsets[DL_PAGE_MAX_IDXS] = {};
  int64_t hash_lengths[DL_PAGE_MAX_IDXS] = {};
  int64_t hash_length = 0;
  const Idx* cur_ext_idx = nullptr;
  Idx* cur_idx = nullptr;
  int cur_idx_no = -1;
  int32_t* cur_hash_tbl = nullptr;
  unsigned char* cur_key = nullptr;
  int* cur_key_offsets = nullptr;
  int* cur_key_lengths = nullptr;
  int cur_key_length = 0;
  PageHash* cur_hash = nullptr;

 protected:
  // Memory handle of the object's arrays (0 means the data handle).
  int hid() const { return mem_handle > 0 ? mem_handle : DL_MEM_DATA_HANDLE; }
  // The stored size and kind of column c: 'W' whole, 'Z' zero-terminated,
  // 'P' prefixed, 'L' large-object reference, 'N' varying without stored
  // form. Decided by eval_tbl.
  char col_form(int c) const;
  int column_pass(Status* status);
  int eval_keys(Status* status);
  // Key-match mode of page_fetch: the stored value of column c (`size`
  // bytes at `value`, its stored form) against key part `part`.
  int fetch_key_check(int c, const unsigned char* value, int size, int part, bool* matched,
                      Status* status);
  // Pieces of page_fetch: the stored size of a value (-1 with the status
  // filled when the entry cannot hold it), the trailing-compressed and the
  // fixed decoders, and the placing of one value in the caller's buffer.
  int stored_size(int c, const unsigned char* v, int room, int row, Status* status);
  int fetch_trailing(const unsigned char* v, int body, const unsigned char* ni, unsigned char* out,
                     int row, unsigned row_of_fetch, bool match_key, bool* matched, int debug,
                     Status* status);
  int fetch_fixed(const unsigned char* q, int body, const unsigned char* ni, unsigned char* out,
                  int row, unsigned row_of_fetch, bool match_key, bool* matched, Status* status);
  int fetch_value(int c, const unsigned char* v, int size, bool null, unsigned char* out,
                  int32_t* dlen, int row, int debug, Status* status);
  // Grows a scratch buffer of the object (never shrinks; on the object's
  // memory handle); 10021 with `what` as context.
  int grow(unsigned char** buf, size_t* size, size_t need, const char* what, Status* status);
  // Deciphered large-object values (lob_fetch) and values converted for
  // their data length (page_data_length), apart from b1 and b2 so that a
  // row can be decoded into b2.
  unsigned char* lob_buf = nullptr;
  size_t lob_buf_size = 0;
  unsigned char* len_buf = nullptr;
  size_t len_buf_size = 0;
};

}  // namespace dl

#endif  // VORQUAL_DLPAGE_H
