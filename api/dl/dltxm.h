// Transaction journal: an append-only scratch file per transaction whose
// records (opaque payloads of the access layer) can be read back newest
// first to undo, or oldest first to replay, with savepoints as marks.
// Called by the access layer. The transaction table is guarded by the
// module lock; one transaction is used by one thread at a time.
#ifndef VORQUAL_DLTXM_H
#define VORQUAL_DLTXM_H

#include <cstddef>
#include <cstdint>

#include "dlcommon.h"

// One savepoint: the logical end when it was taken (the offset of the first
// record after it; 0 means unset), the records before it, and the chain head
// as it was then, so that a flush to it leaves the head on a live record.
struct dl_spt_s {
  uint32_t file_offset;
  int txn_count;
  uint32_t last_txn_offset;
  int last_txn_length;
};
typedef dl_spt_s dl_spt_t;

// One transaction, indexed by its xid.
struct dl_txn_s {
  int file_handle;        // file-layer handle; 0 when no file is open
  char filename[256];
  int options;            // as given to open or begin; not interpreted
  int avail_flag;         // -1 just allocated, 0 in use, 1 free for reuse
  int private_flag;       // 1 opened under the caller's name, 0 temporary
  int save_flag;
  int debug_flag;         // debug argument of the file-layer calls
  int txn_count;          // live records
  int avail_spts;         // savepoint entries 1..avail_spts exist
  int used_spts;          // entries 1..used_spts are in use
  dl_spt_t* spts;
  int max_txn_len;        // longest payload written; never lowered
  uint32_t last_txn_offset;  // chain head: the newest record
  int last_txn_length;       // -1 when no record is left in the chain
  uint32_t file_eof;         // logical end: where the next record goes
};
typedef dl_txn_s dl_txn_t;

// Record header on disk, host byte order, followed by the payload.
struct dl_txn_rec_s {
  int32_t xid;
  int32_t spt;              // used_spts when the record was written
  int32_t txn_length;       // payload bytes, at least 1
  uint32_t last_txn_offset; // previous record's header; 0 when none
  int32_t last_txn_length;  // previous record's payload; -1 when none
};
typedef dl_txn_rec_s dl_txn_rec_t;
static_assert(sizeof(dl_txn_rec_t) == 20, "journal record header is 20 bytes");
static_assert(offsetof(dl_txn_rec_t, spt) == 4, "spt at 4");
static_assert(offsetof(dl_txn_rec_t, txn_length) == 8, "txn_length at 8");
static_assert(offsetof(dl_txn_rec_t, last_txn_offset) == 12, "last_txn_offset at 12");
static_assert(offsetof(dl_txn_rec_t, last_txn_length) == 16, "last_txn_length at 16");

// Largest first payload buffer of a record.
constexpr int DL_TXM_MAX_NUM_BYTES = 32767;

extern "C" {

// Every routine clears the status, returns 0 or the message number it put
// into the status, and sets its out arguments only as described.

// Creates a file exclusively (never through a symbolic link) for reading and
// writing with the file-layer options; *Handle 0 first, the handle after.
int dl_txm_open_file(const char* Filename, const char* File_Options, dl::Status* Status,
                     int* Handle);
int dl_txm_close_file(int Handle, dl::Status* Status);

// A journal under the caller's name, kept on disk by close.
int dl_txm_open(const char* Log_Filename, int Options, dl::Status* Status,
                const char* File_Options, int* Handle);
// Starts a transaction on the private journal of Handle, or on a temporary
// journal (mode 0600 under the umask) when Handle is 0.
int dl_txm_begin(int Handle, int Options, dl::Status* Status, int* Xid);
// Appends Num_Bytes (1 to 32767) at Buffer, then further (int length,
// void* buffer) pairs up to a length of 0.
int dl_txm_write(int Xid, int Options, dl::Status* Status, int Num_Bytes, void* Buffer, ...);
// *Savepoint the new number, or 0 for an empty journal; count = records.
int dl_txm_savepoint(int Xid, int Options, dl::Status* Status, int* Savepoint);
// Positions forward reading after Savepoint (0: the start); bufflen = the
// buffer size read needs.
int dl_txm_seek(int Xid, int Options, dl::Status* Status, int Savepoint);
int dl_txm_read(int Xid, int Options, dl::Status* Status, int* Num_Bytes, void* Buffer);
// The record at the chain head (Buffer holds the bufflen of a seek); the
// head moves back to the record before it.
int dl_txm_read_last(int Xid, int Options, dl::Status* Status, int* Num_Bytes, void* Buffer,
                     int* Savepoint);
// Discards the records after Savepoint (0: all); count = records discarded.
// With 0 and option bit 1 a temporary journal becomes free for reuse.
int dl_txm_flush(int Xid, int Options, dl::Status* Status, int Savepoint);
// Handle != 0: closes a private journal and keeps its file. Handle 0: closes
// the temporary journal of Xid and removes its file.
int dl_txm_close(int Handle, int Xid, int Options, dl::Status* Status);

}  // extern "C"

// Test-only: moves the logical end of a journal in use without writing, so
// that tests reach the 4 GiB limit of the 32-bit offsets.
int dl_txm_test_set_eof(int Xid, uint32_t Eof, dl::Status* Status);

#endif
