// The table-definition header: a description as a self-contained byte block
// in the table's byte order, and the database block that chains the tables.
//
// Table block (offsets in bytes; integers 32-bit signed, 16-bit unsigned,
// little-endian when endian is 2, byte-reversed otherwise):
//   0 "TBL\0"  4 layout checksum  8 name[65]  73 options[257]  330 endian
//   331 encryption  332 encryption_key  336 deletes  337 compression
//   338 reclen_length  342 rowid_length  346 null_indicators
//   347 null_ind_length (2)  349 data_reclen  353 num_cols  357 num_keys
//   361 num_consts  365 num_idxs  369 physical offset (0 none)
//   373 columns  377 keys  381 constraints  385 indexes  (392 bytes)
// then the physical name (rounded up to 4), columns of 372 bytes, keys of 12,
// each constraint (12) followed by its components (4 each), each index (400)
// followed by its components (12 each). Database block: "DB \0", checksum,
// name[65], num_tbls, first table offset (84), host byte order; the table
// blocks follow back to back from offset 84.

#include <cstdint>
#include <cstring>
#include <mutex>

#include "dltbl.h"
#include "dlutil.h"

namespace dl {

int Tbl::header_tbl_sz = 0;
int Tbl::header_col_sz = 0;
int Tbl::header_key_sz = 0;
int Tbl::header_const_sz = 0;
int Tbl::header_constc_sz = 0;
int Tbl::header_idx_sz = 0;
int Tbl::header_idxc_sz = 0;
unsigned int Tbl::header_cksum = 0;
int Db::header_db_sz = 0;
unsigned int Db::header_cksum = 0;

namespace {

// Field widths of each entry kind, in layout order.
constexpr int kTblWidths[] = {4, 4, 65, 257, 1, 1, 4, 1, 1, 4, 4, 1, 2, 4,
                              4, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int kColWidths[] = {65, 256, 33, 4, 4, 4, 4, 1, 1};
constexpr int kKeyWidths[] = {4, 1, 4};
constexpr int kConstWidths[] = {1, 4, 4};
constexpr int kConstcWidths[] = {4};
constexpr int kIdxWidths[] = {65, 65, 257, 1, 1, 4, 4};
constexpr int kIdxcWidths[] = {4, 4, 4};
constexpr int kDbWidths[] = {4, 4, 65, 4, 4};

// An entry's size: its field widths summed, rounded up to 4 bytes.
template <size_t N>
constexpr size_t entry_size(const int (&widths)[N]) {
  size_t n = 0;
  for (int w : widths) n += static_cast<size_t>(w);
  return (n + 3) & ~size_t{3};
}

// Adds one entry kind to the layout checksum; returns the entry size.
template <size_t N>
int layout_entry(const int (&widths)[N], unsigned int* cksum) {
  uint32_t run = 0;
  for (int w : widths) {
    run += static_cast<uint32_t>(w);
    *cksum += dl_bin_checksum(&run, 4);
  }
  run = (run + 3) & ~3u;
  *cksum += dl_bin_checksum(&run, 4);
  return static_cast<int>(run);
}

std::once_flag tbl_once;
std::once_flag db_once;

void tbl_layout() {
  unsigned int c = 0;
  Tbl::header_tbl_sz = layout_entry(kTblWidths, &c);
  Tbl::header_col_sz = layout_entry(kColWidths, &c);
  Tbl::header_key_sz = layout_entry(kKeyWidths, &c);
  Tbl::header_const_sz = layout_entry(kConstWidths, &c);
  Tbl::header_constc_sz = layout_entry(kConstcWidths, &c);
  Tbl::header_idx_sz = layout_entry(kIdxWidths, &c);
  Tbl::header_idxc_sz = layout_entry(kIdxcWidths, &c);
  Tbl::header_cksum = c;
}

void db_layout() {
  unsigned int c = 0;
  Db::header_db_sz = layout_entry(kDbWidths, &c);
  Db::header_cksum = c;
}

void ensure_tbl_layout() { std::call_once(tbl_once, tbl_layout); }
void ensure_db_layout() { std::call_once(db_once, db_layout); }

constexpr size_t kTblSz = entry_size(kTblWidths);
constexpr size_t kColSz = entry_size(kColWidths);
constexpr size_t kKeySz = entry_size(kKeyWidths);
constexpr size_t kConstSz = entry_size(kConstWidths);
constexpr size_t kConstcSz = entry_size(kConstcWidths);
constexpr size_t kIdxSz = entry_size(kIdxWidths);
constexpr size_t kIdxcSz = entry_size(kIdxcWidths);
constexpr size_t kDbSz = entry_size(kDbWidths);
static_assert(kTblSz == 392 && kColSz == 372 && kKeySz == 12 && kConstSz == 12 &&
                  kConstcSz == 4 && kIdxSz == 400 && kIdxcSz == 12 && kDbSz == 84,
              "header entry sizes");

size_t physical_area(const char* physical) {
  return physical ? (strlen(physical) + 1 + 3) & ~static_cast<size_t>(3) : 0;
}

// Integers of one block in the chosen byte order.
struct Writer {
  char* h;
  bool flip;
  void put(size_t off, const void* v, size_t n) const {
    if (flip)
      Tbl::flip_memcpy(h + off, v, n);
    else
      memcpy(h + off, v, n);
  }
  void i32(size_t off, int32_t v) const { put(off, &v, 4); }
  void u32(size_t off, uint32_t v) const { put(off, &v, 4); }
  void u16(size_t off, uint16_t v) const { put(off, &v, 2); }
  void u8(size_t off, uint8_t v) const { h[off] = static_cast<char>(v); }
  void text(size_t off, const char* s, size_t width) const {
    size_t n = s ? strnlen(s, width - 1) : 0;
    if (n) memcpy(h + off, s, n);
  }
};

// Reads inside a block of `len` bytes; every read is checked by the caller
// through fits() before it is made.
struct Reader {
  const char* h;
  size_t len;
  bool flip;
  bool fits(uint64_t off, uint64_t n) const { return off <= len && n <= len - off; }
  void get(size_t off, void* v, size_t n) const {
    if (flip)
      Tbl::flip_memcpy(v, h + off, n);
    else
      memcpy(v, h + off, n);
  }
  int32_t i32(size_t off) const {
    int32_t v;
    get(off, &v, 4);
    return v;
  }
  uint32_t u32(size_t off) const {
    uint32_t v;
    get(off, &v, 4);
    return v;
  }
  uint16_t u16(size_t off) const {
    uint16_t v;
    get(off, &v, 2);
    return v;
  }
  uint8_t u8(size_t off) const { return static_cast<uint8_t>(h[off]); }
  template <size_t N>
  void text(size_t off, char (&field)[N]) const {
    memcpy(field, h + off, N);
    field[N - 1] = '\0';
  }
};

int bad_block(Status* status, int error, const char* what, const char* routine, int line) {
  dl_status_fail(status, error, __FILE__, routine, line);
  dl_status_text(status->context, what);
  return status->error;
}

int nomem(Status* status, const char* what, size_t bytes, int line) {
  return dl_status_nomem(status, what, bytes, __FILE__, "Tbl::from_header", line);
}

}  // namespace

// ------------------------------------------------------------ sizes

int Tbl::header_size() const {
  ensure_tbl_layout();
  size_t n = kTblSz + physical_area(physical) + kColSz * num_cols + kKeySz * num_keys +
             kConstSz * num_consts + kIdxSz * num_idxs;
  for (int i = 0; i < num_consts; ++i) n += kConstcSz * consts[i].num_constcs;
  for (int i = 0; i < num_idxs; ++i) n += kIdxcSz * idxs[i].num_idxcs;
  return static_cast<int>(n);
}

int Db::header_size() const {
  ensure_db_layout();
  size_t n = kDbSz;
  for (int i = 0; i < num_tbls; ++i) n += static_cast<size_t>(tbls[i].header_size());
  return static_cast<int>(n);
}

// ------------------------------------------------------------ writing

void Tbl::to_header(char* h) const {
  size_t size = static_cast<size_t>(header_size());
  Writer w{h, endian != DL_TBL_LITTLE_ENDIAN};
  memset(h, 0, size);
  size_t phys = physical ? kTblSz : 0;
  size_t col_off = kTblSz + physical_area(physical);
  size_t key_off = col_off + kColSz * num_cols;
  size_t const_off = key_off + kKeySz * num_keys;
  size_t idx_off = const_off + kConstSz * num_consts;
  for (int i = 0; i < num_consts; ++i) idx_off += kConstcSz * consts[i].num_constcs;

  memcpy(h, "TBL", 4);
  w.u32(4, header_cksum);
  w.text(8, name, sizeof name);
  w.text(73, options, sizeof options);
  w.u8(330, endian);
  w.u8(331, encryption);
  w.i32(332, encryption_key);
  w.u8(336, deletes ? 1 : 0);
  w.u8(337, compression);
  w.i32(338, reclen_length);
  w.i32(342, rowid_length);
  w.u8(346, null_indicators ? 1 : 0);
  w.u16(347, null_ind_length);
  w.i32(349, data_reclen);
  w.i32(353, num_cols);
  w.i32(357, num_keys);
  w.i32(361, num_consts);
  w.i32(365, num_idxs);
  w.u32(369, static_cast<uint32_t>(phys));
  w.u32(373, static_cast<uint32_t>(col_off));
  w.u32(377, static_cast<uint32_t>(key_off));
  w.u32(381, static_cast<uint32_t>(const_off));
  w.u32(385, static_cast<uint32_t>(idx_off));
  if (physical) memcpy(h + kTblSz, physical, strlen(physical) + 1);

  for (int i = 0; i < num_cols; ++i) {
    const Col& c = cols[i];
    size_t e = col_off + kColSz * i;
    w.text(e, c.name, sizeof c.name);
    w.text(e + 65, c.physical, sizeof c.physical);
    w.text(e + 321, c.usage, sizeof c.usage);
    w.i32(e + 354, c.datatype);
    w.i32(e + 358, c.length);
    w.i32(e + 362, c.occurrences);
    w.u32(e + 366, c.options);
    memcpy(h + e + 370, &c.format, 1);
    w.u8(e + 371, c.century_threshold);
  }
  for (int i = 0; i < num_keys; ++i) {
    size_t e = key_off + kKeySz * i;
    w.i32(e, keys[i].col_num);
    w.u8(e + 4, static_cast<uint8_t>(keys[i].direction));
    w.u32(e + 5, keys[i].dlcm_options);
  }
  size_t e = const_off;
  for (int i = 0; i < num_consts; ++i) {
    const Constr& r = consts[i];
    w.u8(e, r.type);
    w.i32(e + 1, r.num_constcs);
    w.u32(e + 5, static_cast<uint32_t>(e + kConstSz));
    e += kConstSz;
    for (int j = 0; j < r.num_constcs; ++j, e += kConstcSz) w.i32(e, r.constcs[j].col_num);
  }
  e = idx_off;
  for (int i = 0; i < num_idxs; ++i) {
    const Idx& x = idxs[i];
    w.text(e, x.name, sizeof x.name);
    w.text(e + 65, x.owner, sizeof x.owner);
    w.text(e + 130, x.options, sizeof x.options);
    w.u8(e + 387, x.type);
    w.u8(e + 388, x.unique ? 1 : 0);
    w.i32(e + 389, x.num_idxcs);
    w.u32(e + 393, static_cast<uint32_t>(e + kIdxSz));
    e += kIdxSz;
    for (int j = 0; j < x.num_idxcs; ++j, e += kIdxcSz) {
      w.i32(e, x.idxcs[j].col_num);
      w.i32(e + 4, x.idxcs[j].offset);
      w.i32(e + 8, x.idxcs[j].length);
    }
  }
}

void Db::to_header(char* h) const {
  size_t size = static_cast<size_t>(header_size());
  memset(h, 0, size);
  memcpy(h, "DB ", 4);
  uint32_t ck = header_cksum;
  memcpy(h + 4, &ck, 4);
  size_t n = strnlen(name, sizeof name - 1);
  memcpy(h + 8, name, n);
  int32_t count = num_tbls;
  memcpy(h + 73, &count, 4);
  uint32_t first = kDbSz;
  memcpy(h + 77, &first, 4);
  size_t off = kDbSz;
  for (int i = 0; i < num_tbls; ++i) {
    tbls[i].to_header(h + off);
    off += static_cast<size_t>(tbls[i].header_size());
  }
}

// ------------------------------------------------------------ reading

int Tbl::from_header(const char* h, size_t length, int mem_handle, Status* status) {
  const char* r = "Tbl::from_header";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  cardinality = 0;
  if (!h) return DL_NULL_ARG(status, "h");
  ensure_tbl_layout();
  if (length < kTblSz) return bad_block(status, DL_TBL_BAD_HEADER, "length", r, __LINE__);
  if (h[0] != 'T' || h[1] != 'B' || h[2] != 'L')
    return bad_block(status, DL_TBL_BAD_HEADER, "sentinel", r, __LINE__);
  uint32_t stored;
  memcpy(&stored, h + 4, 4);
  uint32_t reversed;
  flip_memcpy(&reversed, &stored, 4);
  if (stored != header_cksum && reversed != header_cksum)
    return bad_block(status, DL_TBL_BAD_HEADER, "checksum", r, __LINE__);

  Reader in{h, length, h[330] != DL_TBL_LITTLE_ENDIAN};
  in.text(8, name);
  in.text(73, options);
  endian = in.u8(330);
  encryption = in.u8(331);
  encryption_key = in.i32(332);
  deletes = in.u8(336) != 0;
  compression = in.u8(337);
  reclen_length = in.i32(338);
  rowid_length = in.i32(342);
  null_indicators = in.u8(346) != 0;
  null_ind_length = in.u16(347);
  data_reclen = in.i32(349);
  int32_t ncols = in.i32(353);
  int32_t nkeys = in.i32(357);
  int32_t nconsts = in.i32(361);
  int32_t nidxs = in.i32(365);
  uint32_t phys_off = in.u32(369);
  uint32_t col_off = in.u32(373);
  uint32_t key_off = in.u32(377);
  uint32_t const_off = in.u32(381);
  uint32_t idx_off = in.u32(385);
  if (ncols < 0 || nkeys < 0 || nconsts < 0 || nidxs < 0)
    return bad_block(status, DL_TBL_BAD_HEADER, "counts", r, __LINE__);
  // The fixed-size arrays must lie inside the block before anything is
  // allocated for them.
  if (!in.fits(col_off, uint64_t{kColSz} * ncols))
    return bad_block(status, DL_TBL_BAD_HEADER, "columns", r, __LINE__);
  if (!in.fits(key_off, uint64_t{kKeySz} * nkeys))
    return bad_block(status, DL_TBL_BAD_HEADER, "keys", r, __LINE__);
  if (!in.fits(const_off, uint64_t{kConstSz} * nconsts))
    return bad_block(status, DL_TBL_BAD_HEADER, "constraints", r, __LINE__);
  if (!in.fits(idx_off, uint64_t{kIdxSz} * nidxs))
    return bad_block(status, DL_TBL_BAD_HEADER, "indexes", r, __LINE__);

  if (phys_off) {
    if (!in.fits(phys_off, 1)) return bad_block(status, DL_TBL_BAD_HEADER, "physical", r, __LINE__);
    size_t n = strnlen(h + phys_off, length - phys_off);
    if (n == length - phys_off)
      return bad_block(status, DL_TBL_BAD_HEADER, "physical", r, __LINE__);
    physical = static_cast<char*>(dl_mem_imalloc(hid, n + 1, 1, __FILE__, __LINE__));
    if (!physical) return nomem(status, "this->physical", n + 1, __LINE__);
    memcpy(physical, h + phys_off, n + 1);
  }

  if (ncols > 0) {
    cols = dl_tbl_new_array<Col>(hid, ncols, __FILE__, __LINE__);
    if (!cols) return nomem(status, "this->cols", sizeof(Col) * ncols, __LINE__);
    num_cols = ncols;
    for (int i = 0; i < ncols; ++i) {
      Col& c = cols[i];
      size_t e = col_off + kColSz * i;
      in.text(e, c.name);
      in.text(e + 65, c.physical);
      in.text(e + 321, c.usage);
      c.datatype = in.i32(e + 354);
      c.length = in.i32(e + 358);
      c.occurrences = in.i32(e + 362);
      c.options = in.u32(e + 366);
      memcpy(&c.format, h + e + 370, 1);
      c.century_threshold = in.u8(e + 371);
    }
  }

  if (nkeys > 0) {
    keys = dl_tbl_new_array<Key>(hid, nkeys, __FILE__, __LINE__);
    if (!keys) return nomem(status, "this->keys", sizeof(Key) * nkeys, __LINE__);
    num_keys = nkeys;
    for (int i = 0; i < nkeys; ++i) {
      size_t e = key_off + kKeySz * i;
      keys[i].col_num = in.i32(e);
      keys[i].direction = static_cast<char>(in.u8(e + 4));
      keys[i].dlcm_options = in.u32(e + 5);
      if (keys[i].col_num < 0 || keys[i].col_num >= num_cols)
        return bad_block(status, DL_TBL_BAD_HEADER, "key col_num", r, __LINE__);
    }
  }

  if (nconsts > 0) {
    consts = dl_tbl_new_array<Constr>(hid, nconsts, __FILE__, __LINE__);
    if (!consts) return nomem(status, "this->consts", sizeof(Constr) * nconsts, __LINE__);
    num_consts = nconsts;
    uint64_t e = const_off;
    for (int i = 0; i < nconsts; ++i) {
      if (!in.fits(e, kConstSz))
        return bad_block(status, DL_TBL_BAD_HEADER, "constraints", r, __LINE__);
      Constr& x = consts[i];
      x.type = in.u8(e);
      int32_t n = in.i32(e + 1);
      uint32_t comp = in.u32(e + 5);
      if (n < 0 || !in.fits(comp, uint64_t{kConstcSz} * n))
        return bad_block(status, DL_TBL_BAD_HEADER, "constraint components", r, __LINE__);
      e += kConstSz + uint64_t{kConstcSz} * n;
      if (n == 0) continue;
      x.constcs = dl_tbl_new_array<Constrc>(hid, n, __FILE__, __LINE__);
      if (!x.constcs) return nomem(status, "r->constcs", sizeof(Constrc) * n, __LINE__);
      x.num_constcs = n;
      for (int j = 0; j < n; ++j) {
        x.constcs[j].col_num = in.i32(comp + kConstcSz * j);
        if (x.constcs[j].col_num < 0 || x.constcs[j].col_num >= num_cols)
          return bad_block(status, DL_TBL_BAD_HEADER, "constraint col_num", r, __LINE__);
      }
    }
  }

  if (nidxs > 0) {
    idxs = dl_tbl_new_array<Idx>(hid, nidxs, __FILE__, __LINE__);
    if (!idxs) return nomem(status, "this->idxs", sizeof(Idx) * nidxs, __LINE__);
    num_idxs = nidxs;
    uint64_t e = idx_off;
    for (int i = 0; i < nidxs; ++i) {
      if (!in.fits(e, kIdxSz)) return bad_block(status, DL_TBL_BAD_HEADER, "indexes", r, __LINE__);
      Idx& x = idxs[i];
      in.text(e, x.name);
      in.text(e + 65, x.owner);
      in.text(e + 130, x.options);
      x.type = in.u8(e + 387);
      x.unique = in.u8(e + 388) != 0;
      int32_t n = in.i32(e + 389);
      uint32_t comp = in.u32(e + 393);
      if (n < 0 || !in.fits(comp, uint64_t{kIdxcSz} * n))
        return bad_block(status, DL_TBL_BAD_HEADER, "index components", r, __LINE__);
      e += kIdxSz + uint64_t{kIdxcSz} * n;
      if (n == 0) continue;
      x.idxcs = dl_tbl_new_array<Idxc>(hid, n, __FILE__, __LINE__);
      if (!x.idxcs) return nomem(status, "x->idxcs", sizeof(Idxc) * n, __LINE__);
      x.num_idxcs = n;
      for (int j = 0; j < n; ++j) {
        size_t c = comp + kIdxcSz * j;
        x.idxcs[j].col_num = in.i32(c);
        x.idxcs[j].offset = in.i32(c + 4);
        x.idxcs[j].length = in.i32(c + 8);
        if (x.idxcs[j].col_num < 0 || x.idxcs[j].col_num >= num_cols)
          return bad_block(status, DL_TBL_BAD_HEADER, "index col_num", r, __LINE__);
      }
    }
  }
  calculate_derived();
  return 0;
}

int Db::from_header(const char* h, size_t length, int mem_handle, Status* status) {
  const char* r = "Db::from_header";
  status->clear();
  int hid = dl_tbl_hid(mem_handle);
  release(hid);
  if (!h) return DL_NULL_ARG(status, "h");
  ensure_db_layout();
  if (length < kDbSz) return bad_block(status, DL_DB_BAD_HEADER, "length", r, __LINE__);
  if (h[0] != 'D' || h[1] != 'B' || h[2] != ' ')
    return bad_block(status, DL_DB_BAD_HEADER, "sentinel", r, __LINE__);
  uint32_t stored;
  memcpy(&stored, h + 4, 4);
  if (stored != header_cksum) return bad_block(status, DL_DB_BAD_HEADER, "checksum", r, __LINE__);
  memcpy(name, h + 8, sizeof name);
  name[sizeof name - 1] = '\0';
  int32_t count;
  uint32_t first;
  memcpy(&count, h + 73, 4);
  memcpy(&first, h + 77, 4);
  // Every table block takes at least the fixed table part.
  if (count < 0 || first > length || uint64_t{kTblSz} * count > length - first)
    return bad_block(status, DL_DB_BAD_HEADER, "num_tbls", r, __LINE__);
  if (count == 0) return 0;
  tbls = dl_tbl_new_array<Tbl>(hid, count, __FILE__, __LINE__);
  if (!tbls) return dl_status_nomem(status, "this->tbls", sizeof(Tbl) * count, __FILE__, r, __LINE__);
  num_tbls = count;
  size_t off = first;
  for (int i = 0; i < count; ++i) {
    if (off > length) return bad_block(status, DL_DB_BAD_HEADER, "tables", r, __LINE__);
    if (tbls[i].from_header(h + off, length - off, hid, status)) return status->error;
    off += static_cast<size_t>(tbls[i].header_size());
  }
  return 0;
}

}  // namespace dl
