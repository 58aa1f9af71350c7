// The statistics store: figures of a database, its tables, columns and
// indexes in one data area of fixed records, kept in a statistics file that
// every process on the host maps (or merges into from private copies), read
// and changed through views. Any library may call these.
// A store and its views belong to one thread at a time; the module state
// (start, set of open stores) is guarded by Dl_stats_mtx; between processes
// a file is guarded by a record lock on its 64-byte header.
#ifndef VORQUAL_DLSTATS_H
#define VORQUAL_DLSTATS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "dlcommon.h"
#include "dlffl.h"
#include "dltbl.h"
#include "dltime.h"

enum {
  DL_STATS_TYPE_FILE = 1,
  DL_STATS_TYPE_GRID = 2,
  DL_STATS_TYPE_MEMORY = 3,  // also every view on a temporary table
};

// Cardinality classes. 1 to 3 are set only by callers; 0 and 4 to 7 are
// recomputed from a count.
enum {
  DL_STATS_CARD_TYPE_UNKNOWN = 0,
  DL_STATS_CARD_TYPE_UNIQUE = 1,
  DL_STATS_CARD_TYPE_PROBABLY_UNIQUE = 2,
  DL_STATS_CARD_TYPE_NEARLY_UNIQUE = 3,
  DL_STATS_CARD_TYPE_HIGH = 4,       // more than 65,536 distinct values
  DL_STATS_CARD_TYPE_MEDIUM = 5,     // 1,025 to 65,536
  DL_STATS_CARD_TYPE_LOW = 6,        // 33 to 1,024
  DL_STATS_CARD_TYPE_VERY_LOW = 7,   // 32 or fewer
};
#define DL_STATS_CARD_MAX_HIGH 0xFFFFFFFFul
#define DL_STATS_CARD_MAX_MEDIUM 0x10000ul
#define DL_STATS_CARD_MAX_LOW 1024ul
#define DL_STATS_CARD_MAX_VERY_LOW 32ul

enum {
  DL_STATS_IDX_STATE_UNKNOWN = 0,
  DL_STATS_IDX_STATE_AWAITING_BUILD = 1,
  DL_STATS_IDX_STATE_BUILT = 2,
};

#define DL_STATS_MEM_TAG "ST"
#define DL_STATS_SENTINEL "QVLSTAT"
#define DL_STATS_VERSION 30000
#define DL_STATS_SUFFIX "STATS"

// ---- debug settings: areas of the module and kinds of trace, steered by
// DL_STATS_DEBUG. The flags are read without a lock.
enum {
  DL_STATS_GLOBAL = 0,
  DL_STATS_OPEN = 1,
  DL_STATS_CLOSE = 2,
  DL_STATS_GET = 3,
  DL_STATS_SET = 4,
  DL_STATS_REMOVE = 5,
  DL_STATS_RENAME = 6,
  DL_STATS_REBUILD = 7,
  DL_STATS_NUM_ROUTINES = 8,
};
enum { DL_STATS_NUM_DEBUG_OPTIONS = 6 };  // PARMS CLOCKS CTRLBLKS DEBUG EXCEPTIONS MEMORY

// Levels of a store dump.
enum {
  DL_STATS_LEVEL_HEADER = 1,
  DL_STATS_LEVEL_STATS = 2,
  DL_STATS_LEVEL_DB = 4,
  DL_STATS_LEVEL_TBLS = 8,
  DL_STATS_LEVEL_COLS = 16,
  DL_STATS_LEVEL_CONSTS = 32,
  DL_STATS_LEVEL_IDXS = 64,
};

// Bytes that dl::Stats::debug_settings may write, the terminator included.
#define DL_STATS_DEBUG_SETTINGS_SIZE 512

struct dl_stats_debug {
  int32_t counter;
  bool parms;
  bool clocks;
  bool ctrlblks;
  bool debug;
  bool exceptions;
  bool memory;
  char name[34];
};
typedef dl_stats_debug dl_stats_debug_t;

extern dl_stats_debug_t Dl_stats_debug[DL_STATS_NUM_ROUTINES];
extern bool Dl_stats_debug_initialized;
extern const char Dl_stats_debug_option_names[DL_STATS_NUM_DEBUG_OPTIONS][32];

// Whether the entry line / the exit line of an operation of `area` is
// written (the exit line also for EXCEPTIONS when it failed).
inline bool dl_stats_trace_entry(int area) { return Dl_stats_debug[area].parms; }
inline bool dl_stats_trace_exit(int area, int error) {
  return Dl_stats_debug[area].parms || (error && Dl_stats_debug[area].exceptions);
}

// The parallel library's routines that the grid store looks up by name.
struct ktstatus;
typedef int (*ktp_get_statsfname_fn)(int instance, const char* options, ktstatus* status,
                                     const char* node, const char* database, char* filename);
typedef int (*ktp_get_statsfile_fn)(int instance, const char* options, ktstatus* status,
                                    const char* node, const char* database,
                                    const char* to_filename);
struct ktp_api {
  ktp_get_statsfname_fn get_statsfname;
  ktp_get_statsfile_fn get_statsfile;
  char library[256];
  int handle;  // 0 while not loaded
};
typedef ktp_api ktp_api_t;

struct dl_mon_control_tbl;

namespace dl {

// The records of the data area, in the host's byte order, identical in
// memory and in a statistics file. The parts of a file follow each other
// without padding, so a record may start on any 4-byte boundary: the
// records are packed (alignment 1) and every field access is safe there.
#pragma pack(push, 1)
struct DbData {
  uint64_t tbl_filesize;
  uint64_t idx_filesize;
  uint64_t num_keywords;
  uint32_t build_elapsed;
  char pad1[4];
  int64_t build_timestamp;  // seconds since the epoch; 0 never
  int32_t build_usec;
  char reserved[8];
  char pad2[4];
};

struct TblData {
  uint64_t filesize;
  uint64_t idx_filesize;
  uint64_t num_keywords;
  uint64_t cardinality;
  uint32_t build_elapsed;
  char pad1[4];
  int64_t build_timestamp;
  int32_t build_usec;
  char pad2[4];
  int64_t modified_timestamp;
  int32_t modified_usec;
  uint32_t col_checksum;  // column layout when the record was made
  uint32_t idx_checksum;
  char reserved[8];
  char pad3[4];
};

struct ColData {
  uint64_t cardinality;
  int32_t cardinality_type;
  char reserved[4];
};

struct IdxData {
  uint64_t filesize;
  uint64_t num_keywords;
  uint64_t cardinality;
  uint32_t build_elapsed;
  char pad1[4];
  int64_t build_timestamp;
  int32_t build_usec;
  uint32_t usage;
  int32_t state;
  char reserved[4];
};

// The 64-byte header of a statistics file.
struct StatsHeader {
  char sentinel[8];  // "QVLSTAT" and a NUL
  int32_t version;   // DL_STATS_VERSION
  char pad[4];
  int64_t timestamp_sec;  // creation, then the last change of mapped data
  int32_t timestamp_usec;
  int32_t num_mapped;              // writable stores mapping the file
  int32_t num_nonmapped_writers;   // writable stores with private copies
  int32_t db_offset;
  int32_t db_length;
  int32_t tbl_offsets_offset;
  int32_t tbl_offsets_length;
  int32_t data_offset;
  int32_t data_length;
  int32_t file_length;
};
#pragma pack(pop)

static_assert(sizeof(DbData) == 56 && offsetof(DbData, build_timestamp) == 32 &&
                  offsetof(DbData, build_usec) == 40 && offsetof(DbData, reserved) == 44,
              "DbData layout");
static_assert(sizeof(TblData) == 88 && offsetof(TblData, cardinality) == 24 &&
                  offsetof(TblData, build_timestamp) == 40 &&
                  offsetof(TblData, modified_timestamp) == 56 &&
                  offsetof(TblData, col_checksum) == 68 && offsetof(TblData, reserved) == 76,
              "TblData layout");
static_assert(sizeof(ColData) == 16 && offsetof(ColData, cardinality_type) == 8, "ColData layout");
static_assert(sizeof(IdxData) == 56 && offsetof(IdxData, build_timestamp) == 32 &&
                  offsetof(IdxData, usage) == 44 && offsetof(IdxData, state) == 48,
              "IdxData layout");
static_assert(sizeof(StatsHeader) == 64 && offsetof(StatsHeader, timestamp_sec) == 16 &&
                  offsetof(StatsHeader, num_mapped) == 28 &&
                  offsetof(StatsHeader, db_offset) == 36 &&
                  offsetof(StatsHeader, file_length) == 60,
              "StatsHeader layout");

class Stats;
class ColStats;
class IdxStats;

// Views point into a store's data area; they own nothing and must not
// outlive their store. They are made by the lookups and registered with the
// caller's memory handle (0 means handle 2): free one with dl_mem_delete on
// that handle, or delete the handle.
class TblStats {
 public:
  TblStats(int type, int ordinal, const Tbl* tbl, Stats* stats, TblData* data)
      : type(type), ordinal(ordinal), tbl(tbl), stats(stats), data(data) {}
  virtual ~TblStats() {}
  TblStats(const TblStats&) = delete;
  TblStats& operator=(const TblStats&) = delete;

  virtual unsigned long get_cardinality() const;
  virtual dl_timestamp* get_modified_timestamp(dl_timestamp* ts) const;
  unsigned long get_num_keywords() const { return data->num_keywords; }
  unsigned get_build_elapsed() const { return data->build_elapsed; }
  dl_timestamp* get_build_timestamp(dl_timestamp* ts) const;
  unsigned long get_filesize() const { return data->filesize; }
  unsigned long get_idx_filesize() const { return data->idx_filesize; }
  int get_type() const { return type; }

  int set_cardinality(unsigned long value, Status* status);
  int adjust_cardinality(long amount, Status* status);
  int set_num_keywords(unsigned long value, Status* status);
  int set_build_elapsed(unsigned value, Status* status);
  int set_build_timestamp(Status* status);
  int set_build_timestamp(const dl_timestamp* ts, Status* status);
  int set_filesize(unsigned long value, Status* status);
  int set_idx_filesize(unsigned long value, Status* status);
  int set_modified_timestamp(Status* status);
  int set_modified_timestamp(const dl_timestamp* ts, Status* status);

  // Copies the figures (not the checksums) without the update protocol.
  void copy(const TblStats* from);

  int get_col(int ordinal, int mem_handle, ColStats** cstats, Status* status) const;
  int get_col(const char* name, int mem_handle, ColStats** cstats, Status* status) const;
  int get_idx(int ordinal, int mem_handle, IdxStats** istats, Status* status) const;
  int get_idx(const char* owner, const char* name, int type, int mem_handle, IdxStats** istats,
              Status* status) const;
  void dump(int h, int topts) const;

  int32_t type;
  int32_t ordinal;  // position in the store's database; -1 for a temporary table
  const Tbl* tbl;
  Stats* stats;
  TblData* data;
};

class ColStats {
 public:
  ColStats(int ordinal, bool distinct, const Col* col, Stats* stats, const TblStats* tstats,
           ColData* data)
      : ordinal(ordinal), distinct(distinct), col(col), stats(stats), tstats(tstats), data(data) {}
  virtual ~ColStats() {}
  ColStats(const ColStats&) = delete;
  ColStats& operator=(const ColStats&) = delete;

  unsigned long get_cardinality() const { return data->cardinality; }
  int get_cardinality_type() const { return data->cardinality_type; }
  unsigned long get_max_cardinality() const;
  int set_cardinality(unsigned long value, Status* status);
  int set_cardinality_type(int value, Status* status);
  void copy(const ColStats* from);
  static const char* cardinality_type_token(int type);
  void dump(int h, int topts) const;

  int32_t ordinal;
  bool distinct;  // some key of the table names this column
  const Col* col;
  Stats* stats;
  const TblStats* tstats;
  ColData* data;
};

class IdxStats {
 public:
  IdxStats(int ordinal, const Idx* idx, Stats* stats, const TblStats* tstats, IdxData* data)
      : ordinal(ordinal), idx(idx), stats(stats), tstats(tstats), data(data) {}
  virtual ~IdxStats() {}
  IdxStats(const IdxStats&) = delete;
  IdxStats& operator=(const IdxStats&) = delete;

  unsigned long get_cardinality() const { return data->cardinality; }
  unsigned long get_num_keywords() const { return data->num_keywords; }
  unsigned get_build_elapsed() const { return data->build_elapsed; }
  dl_timestamp* get_build_timestamp(dl_timestamp* ts) const;
  unsigned long get_filesize() const { return data->filesize; }
  unsigned get_usage() const { return data->usage; }
  int get_state() const { return data->state; }

  int set_cardinality(unsigned long value, Status* status);
  int set_num_keywords(unsigned long value, Status* status);
  int set_build_elapsed(unsigned value, Status* status);
  int set_build_timestamp(Status* status);
  int set_build_timestamp(const dl_timestamp* ts, Status* status);
  int set_filesize(unsigned long value, Status* status);
  int set_usage(unsigned value, Status* status);
  int increment_usage(Status* status);
  int set_state(int value, Status* status);
  void copy(const IdxStats* from);
  static const char* state_token(int state);
  void dump(int h, int topts) const;

  int32_t ordinal;
  const Idx* idx;
  Stats* stats;
  const TblStats* tstats;
  IdxData* data;
};

class DbStats {
 public:
  DbStats(const Db* db, Stats* stats, DbData* data) : db(db), stats(stats), data(data) {}
  virtual ~DbStats() {}
  DbStats(const DbStats&) = delete;
  DbStats& operator=(const DbStats&) = delete;

  unsigned long get_num_keywords() const { return data->num_keywords; }
  unsigned get_build_elapsed() const { return data->build_elapsed; }
  dl_timestamp* get_build_timestamp(dl_timestamp* ts) const;
  unsigned long get_tbl_filesize() const { return data->tbl_filesize; }
  unsigned long get_idx_filesize() const { return data->idx_filesize; }

  int set_num_keywords(unsigned long value, Status* status);
  int set_build_elapsed(unsigned value, Status* status);
  int set_build_timestamp(Status* status);
  int set_build_timestamp(const dl_timestamp* ts, Status* status);
  int set_tbl_filesize(unsigned long value, Status* status);
  int set_idx_filesize(unsigned long value, Status* status);
  void copy(const DbStats* from);
  void dump(int h, int topts) const;

  const Db* db;
  Stats* stats;
  DbData* data;
};

// The abstract store. Construct it empty, `open` it, `close` it, then
// destroy it: the destructor does not close.
class Stats {
 public:
  Stats() {}
  virtual ~Stats() {}
  Stats(const Stats&) = delete;
  Stats& operator=(const Stats&) = delete;

  virtual int open(const char* filename, const char* option_list, const unsigned* col_checksums,
                   const unsigned* idx_checksums, const Db* db, Status* status) = 0;
  virtual int refresh(Status* status);
  virtual int flush(Status* status);
  virtual int close(Status* status) = 0;
  virtual int get_tbl(int ordinal, unsigned col_checksum, unsigned idx_checksum, int mem_handle,
                      TblStats** tstats, Status* status) const;
  virtual int start_update(const char* routine, const TblStats* tstats, bool lock,
                           bool* local_locked, Status* status);
  virtual int end_update(const char* routine, const TblStats* tstats, bool local_locked,
                         Status* status);

  // A temporary table by its exact name, else a table of the database
  // whatever its case.
  int get_tbl(const char* name, unsigned col_checksum, unsigned idx_checksum, int mem_handle,
              TblStats** tstats, Status* status) const;
  int get_type() const { return type; }

  int create_tbl(const Tbl* tbl, unsigned col_checksum, unsigned idx_checksum, int mem_handle,
                 TblStats** tstats, Status* status);
  int drop_tbl(const char* name, Status* status);
  int indexes_installed(const char* table, Status* status);

  // Whole files (the store is left unchanged).
  int build(const char* filename, const char* option_list, const unsigned* col_checksums,
            const unsigned* idx_checksums, const Db* db, Status* status) const;
  int to_file(const char* filename, const char* option_list, Status* status) const;

  static int init(Status* status);
  static void cleanup(int parm);

  // ---- debug settings and dumps
  static int debug_config(const char* option_string, Status* status);
  static int debug_init(Status* status);
  // `settings` holds DL_STATS_DEBUG_SETTINGS_SIZE bytes.
  static int debug_settings(char* settings, Status* status);
  // Never fails: a bad option or a missing table writes a line and ends.
  // The header, definitions and figures; never the encryption key.
  void dump(const char* option_list) const;

  void init_data(bool data_only, const unsigned* col_checksums, const unsigned* idx_checksums);
  int init_tbl_data(TblData* tdata, const Tbl* tbl, bool data_only, unsigned col_checksum,
                    unsigned idx_checksum);
  // Fills a new header for `db` and returns its data_length.
  int create_header(StatsHeader* h);
  // Marks the store changed after a direct copy: the header time of mapped
  // data, else dirty.
  void touch();

  int32_t mem_block = 0;
  int32_t type = 0;
  Db* db = nullptr;
  bool no_usages = false;
  char* data = nullptr;
  bool mapped = false;
  bool dirty = false;
  StatsHeader* header = nullptr;
  int32_t* tbl_offsets = nullptr;
  std::map<std::string, Tbl*> temp_tbls;
  std::map<std::string, TblData*> temp_tdata;
  DbStats* db_stats = nullptr;

  static int initialized;  // 0 not yet, 1 ready, -1 failed
  static std::set<Stats*>* stats;

 protected:
  // Module bookkeeping of the kinds' open and close.
  static void insert_open(Stats* s);
  static void remove_open(Stats* s);
  // The common start of a get by ordinal: clears the status and *tstats;
  // 11019 (info the ordinal) outside the store's tables.
  int check_tbl_ordinal(int ordinal, TblStats** tstats, Status* status) const;
};

// A store kept in a statistics file.
class FileStats : public FileService, public Stats {
 public:
  FileStats() { type = DL_STATS_TYPE_FILE; }
  ~FileStats() override {}

  int file_names(const char* filename, const char* option_list, Status* status) override;
  int open(const char* filename, const char* option_list, const unsigned* col_checksums,
           const unsigned* idx_checksums, const Db* db, Status* status) override;
  int refresh(Status* status) override;
  int flush(Status* status) override;
  int close(Status* status) override;
  int start_update(const char* routine, const TblStats* tstats, bool lock, bool* local_locked,
                   Status* status) override;
  int end_update(const char* routine, const TblStats* tstats, bool local_locked,
                 Status* status) override;

  int write_header(StatsHeader* h, const unsigned* col_checksums, const unsigned* idx_checksums,
                   Status* status);
  int read_header(StatsHeader* h, Status* status);
  void adjust_values();
  int decrement_accessors(bool signal_safe, Status* status);
  int unlock_header(const char* routine, int debug, Status* status);

  static int remove(const char* filename, const char* option_list, Status* status);
  static int rename(const char* from, const char* to, const char* option_list, Status* status);
  static int filesize(const char* filename, const char* option_list, long* filesize,
                      Status* status);
  static int rebuild(const char* filename, const char* option_list, const unsigned* col_checksums,
                     const unsigned* idx_checksums, const Db* db, Status* status);

  bool dynamic = true;  // false after STATIC: setters are silent no-ops
  bool accessors_flagged = false;
  char* saved = nullptr;
  char* reread = nullptr;

  // Process-local state beyond the recorded fields.
  bool writable = false;
  bool header_locked_at_open = false;
  char* map_base = nullptr;  // the whole-file mapping, when mapped

  int64_t file_size = 0;    // the file's length when opened

 private:
  int open_steps(const char* filename, const char* option_list, const unsigned* col_checksums,
                 const unsigned* idx_checksums, const Db* db, bool* took_lock, Status* status);
  int check_access(bool create, bool read_only, Status* status);
  int check_tables(Status* status);
  int make_db_stats(Status* status);
  int lock_header(const char* routine, Status* status);
  int claim_writer_slot(Status* status);
  int read_at(int64_t offset, void* buffer, int length, int short_error, Status* status);
  int write_at(int64_t offset, const void* buffer, int length, Status* status);
  int check_checksums(const unsigned* col_checksums, const unsigned* idx_checksums,
                      Status* status);
  int check_layout(Status* status);
};


// A store kept in memory only: the database has no tables of its own; the
// temporary tables created in it carry the figures. Updates are in place.
class MemoryStats : public Stats {
 public:
  MemoryStats() {
    type = DL_STATS_TYPE_MEMORY;
    mapped = true;
  }
  ~MemoryStats() override {}

  // `filename` is only traced; the one option is NO_USAGES.
  int open(const char* filename, const char* option_list, const unsigned* col_checksums,
           const unsigned* idx_checksums, const Db* db, Status* status) override;
  int close(Status* status) override;
  int end_update(const char* routine, const TblStats* tstats, bool local_locked,
                 Status* status) override;
};

// A table of the activity monitor's database whose row count and last
// change come from the monitor's control record when it has one.
class MonTblStats : public TblStats {
 public:
  MonTblStats(int type, int ordinal, const Tbl* tbl, Stats* stats, TblData* data,
              const dl_mon_control_tbl* mon_tbl)
      : TblStats(type, ordinal, tbl, stats, data), mon_tbl(mon_tbl) {}
  unsigned long get_cardinality() const override;
  dl_timestamp* get_modified_timestamp(dl_timestamp* ts) const override;

  const dl_mon_control_tbl* mon_tbl;
};

// The file store of the activity monitor's database.
class MonStats : public FileStats {
 public:
  using Stats::get_tbl;
  int get_tbl(int ordinal, unsigned col_checksum, unsigned idx_checksum, int mem_handle,
              TblStats** tstats, Status* status) const override;
};

class GridStats;

// One node of a grid: its statistics file opened read-only (a remote
// node's as a temporary copy) and caches of its views.
class GridStatsNode {
 public:
  GridStatsNode() {}
  ~GridStatsNode();
  GridStatsNode(const GridStatsNode&) = delete;
  GridStatsNode& operator=(const GridStatsNode&) = delete;

  int open(Status* status);
  int refresh(Status* status);
  int close(Status* status);
  int get_tbl_stats(const Tbl* tbl, unsigned col_checksum, unsigned idx_checksum,
                    TblStats** tstats, Status* status);
  int get_col_stats(const Col* col, TblStats* tstats, ColStats** cstats, Status* status);
  int get_idx_stats(const Idx* idx, TblStats* tstats, IdxStats** istats, Status* status);

  char name[65] = "";
  bool local = false;
  int32_t db_type = 0;  // 21: the grid controller
  bool* tbls_partitioned = nullptr;  // one per table of the grid store's database
  bool* tbls_unindexed = nullptr;
  GridStats* grid_stats = nullptr;
  FileStats* node_stats = nullptr;
  char filename[256] = "";
  bool loaded = false;
  std::map<const Tbl*, TblStats*> tbl_stats;
  std::map<const Col*, ColStats*> col_stats;
  std::map<const Idx*, IdxStats*> idx_stats;

 private:
  // The flag arrays lie on the grid store's handle when add_node made them.
  int flags_handle = 0;
  friend class GridStats;
};

// The combined store of a grid: a file store that knows the grid's nodes
// and recomputes its figures from theirs on refresh.
class GridStats : public FileStats {
 public:
  GridStats() { type = DL_STATS_TYPE_GRID; }
  ~GridStats() override {}

  // Options INSTANCE=n (required, n >= 1) and the file store's options.
  int open(const char* filename, const char* option_list, const unsigned* col_checksums,
           const unsigned* idx_checksums, const Db* db, Status* status) override;
  int refresh(Status* status) override;
  int close(Status* status) override;
  int add_node(const GridStatsNode* node, Status* status);
  int get_node_stats(const char* node, Stats** stats, Status* status);

  static int load_ktp_api(Status* status);
  static void cleanup(int parm);

  std::map<std::string, GridStatsNode*> nodes;
  int32_t instance = 0;

  static ktp_api_t api;  // guarded by Dl_stats_mtx

 private:
  int combine(Status* status);
};

}  // namespace dl

#endif  // VORQUAL_DLSTATS_H
