// Test driver of paged table files: a small driver derived from dl::Pages
// that creates, opens, reads, writes and closes ".ost" files through the
// file layer, plus helpers that build table descriptions for it. Used by
// the paged-file tests and by other units' tests that need such a file.
// One thread at a time per driver object.
#ifndef VORQUAL_TESTS_DLPAGEDRV_H
#define VORQUAL_TESTS_DLPAGEDRV_H

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>

#include "dlpage.h"

namespace dltest {

// File layout written by the driver: header at 0, table definition at 432,
// no comment, pages from `data_offset` = 432 + definition rounded up to a
// multiple of 4096, hash tables after the last page.
//
// Open options (besides those the file layer's dl_fcntl takes later):
//   CREATE          make (or replace) the file; `tbl` is required
//   READ_ONLY       open for reading only
//   NOROWIDS        trailing-compressed rows carry no rowid (CREATE)
//   BLANK_TO_NULL   blank values are stored as NULL
//   PAGESIZE=n      standard page size (CREATE; rounded up to 4096)
//   BIG_ENDIAN      the file header in big-endian order (CREATE); the
//                   rows follow the table's own `endian`
// An enciphered file (table `encryption` 1) is opened with the caller's
// table, whose key deciphers the header and the stored definition; other
// files take the stored definition when `tbl` is null.
class PageDrv : public dl::Pages {
 public:
  PageDrv();
  ~PageDrv() override;

  // Table-file slots. Row numbers count live rows from 1 in file order.
  int file_names(const char* filename, const char* option_list, dl::Status* status) override;
  int open(const char* filename, const char* option_list, const dl::Tbl* tbl,
           dl::Status* status) override;
  int config(const char* option_list, dl::Status* status) override;
  int seek(unsigned int row, dl::Status* status) override;
  int unlock(dl::Status* status) override;
  int fetch_row(unsigned int row, void* buffer, int lock, dl::Status* status) override;
  int prepare_idx(const dl::Idx* idx, const void* value, int mode, dl::Status* status) override;
  int insert(unsigned int num_rows, const void* buffer, dl::Status* status) override;
  int update(unsigned int row, const void* buffer, dl::Status* status) override;
  int delet(unsigned int row, dl::Status* status) override;
  int close(dl::Status* status) override;
  int filesize(off64_t* size, dl::Status* status) override;

  // Page input and output.
  int new_page(dl::Page* page, dl::Status* status) override;
  int read_page(dl::Page* page, int page_no, int debug, dl::Status* status) override;
  int write_page(dl::Page* page, int debug, dl::Status* status) override;
  // Builds the hash tables when pages were written in this open, then
  // closes the file.
  int close(int debug, dl::Status* status) override;

  using dl::Pages::config;
  using dl::Pages::delet;
  using dl::Pages::fetch_row;
  using dl::Pages::insert;
  using dl::Pages::prepare_idx;
  using dl::Pages::seek;
  using dl::Pages::update;

  // The table definition stored in `filename`, copied into `out` on memory
  // handle `mem_handle` (0: the data handle). `key_tbl` (may be null) gives
  // the cipher settings of an enciphered file.
  static int definition(const char* filename, const dl::Tbl* key_tbl, dl::Tbl* out,
                        int mem_handle, dl::Status* status);

  // Row number (from 1) to address: the n-th live data row in file order;
  // 2006 when there are fewer rows.
  int row_address(unsigned int row, dl::PageRow* page_row, dl::Status* status);

  // Test hooks.
  int fail_write_after = -1;  // page writes that succeed before one fails; -1 never
  int page_reads = 0;         // reads from the file
  int page_writes = 0;        // page writes to the file
  bool wrote = false;         // pages were written in this open
  bool read_only = false;
  bool is_open = false;

 private:
  int create_file(const char* name, const char* options, const dl::Tbl* tbl, dl::Status* status);
  int open_file(const char* name, const char* options, const dl::Tbl* tbl, dl::Status* status);
  int load_header(const dl::Tbl* key_tbl, dl::Status* status);
  int make_pages(dl::Status* status);
  int map_header(dl::Status* status);
  int map_hashes(dl::Status* status);
  int truncate_hashes(dl::Status* status);
  int write_at(int64_t offset, const void* bytes, int size, dl::Status* status);
  int read_at(int64_t offset, void* bytes, int size, dl::Status* status);
  int write_blank_pages(int from, int to, dl::Status* status);
  void record_in_cache(const dl::PageHeader* ph);

  unsigned char* page_bufs[3] = {nullptr, nullptr, nullptr};
  unsigned char* io_buf = nullptr;  // a page in the file's form
  int buf_size = 0;                 // bytes of each page buffer
  bool hashes_truncated = false;
  bool used = false;  // an object opens one file in its life
  int64_t hash_map_size = 0;
};

// One column of a table built for tests.
struct PageCol {
  const char* name;
  int datatype;
  int length;
  int occurrences = 1;
};

// Fills `t` (empty) with `cols` on memory handle `hid` (0: the data
// handle); compression, null indicators, byte order and cipher are left to
// the caller. Release with t->release(hid).
void make_page_tbl(dl::Tbl* t, std::initializer_list<PageCol> cols, int hid = 0);
// Adds one index over the given column numbers.
void add_page_idx(dl::Tbl* t, std::initializer_list<int> col_nums, bool unique, int hid = 0);

// A table description of `cols` on the data handle, released with the
// object.
struct PageTbl {
  dl::Tbl t;
  PageTbl(std::initializer_list<PageCol> cols, uint8_t compression, bool null_indicators) {
    make_page_tbl(&t, cols);
    t.compression = compression;
    t.null_indicators = null_indicators;
  }
  ~PageTbl() { t.release(0); }
};

// Trailing compression always applied.
constexpr uint8_t kTrailing = DL_TBL_COMPRESSION_TRAILING | DL_TBL_COMPRESSION_ALWAYS;

}  // namespace dltest

#endif  // VORQUAL_TESTS_DLPAGEDRV_H
