// Information calls of the index kernel and the find layer (dbiinfo,
// qvlinfo, qvlinfo1, qvlcontrol), record-id allocation in a domain's key tree
// (qvl_id and the reserving routines), and the read side of qualified lists
// (qvlget, qvlidsi, qvltranslate). Word-parameter calls for the catalogue,
// the access layer, dbplant and the kernel's own maintenance and listings.
// All state is process-wide; every exported call takes the kernel lock.
#ifndef VORQUAL_VKINFO_H
#define VORQUAL_VKINFO_H

#include <cstdint>
#include <string>

#include "vkfind.h"

// ---- dbiinfo (base information)

constexpr int VKI_DB_MODE = -21;          // answered by the data-base entry point
constexpr int VKI_MODE_NOT_SERVED = -500;
constexpr int VKI_NO_TABLE = -501;
constexpr int VKI_NOT_TABLE_KEY = -502;
constexpr int VKI_EXTRA_WORDS = -504;
constexpr int VKI_TABLE_NAME = -521;
constexpr int VKI_ITEM_NAME = -522;
constexpr int VKI_NOT_IN_RECORD = -523;
constexpr int VKI_NO_BASE = 597;
constexpr int VKI_PASSIVE = 536;          // mode 424

// ---- qvlget modes (the names the index access library uses)

constexpr int QVLGET_RESET = 0;
constexpr int QVLGET_NORMAL = 1;
constexpr int QVLGET_PREV = 2;
constexpr int QVLGET_SKIP_FW = 3;
constexpr int QVLGET_SKIP_BW = 4;
constexpr int QVLGET_PROXIMITY = 10;        // added: the extra word instead of the value
constexpr int QVLGET_QVLSI_PROXIMITY = 20;  // added: the value, then the extra word
constexpr int QVLGET_OPTIMIZED_REWIND = 80;
constexpr int QVLGET_PREPARE_SORT_ASC = 90;
constexpr int QVLGET_QVLSI_TRR = 100;       // added: value with the domain row identifier
constexpr int QVLGET_DISCRETE = 201;
constexpr int QVLGET_BITMAP = 401;
constexpr int QVLGET_FIELD_NUM = 2000;      // added: local field numbers

constexpr int QVLGET_MAX_RC = 8192;  // ids per batch of a 4-byte list
constexpr int QVLGET_MAX_RS = 4096;  // entries per batch of an 8-byte list

// ---- record-id allocation keys (8 bytes, big-endian on disk)

constexpr uint32_t VK_IDKEY_FREE = 0x0804FF00;   // an id below next, given back
constexpr uint32_t VK_IDKEY_NEXT = 0x0804FF01;   // the next id (at most one key)
constexpr uint32_t VK_IDKEY_USED = 0x0804FF02;   // an id at or above next, taken
constexpr uint32_t VK_IDKEY_CHILD = 0x0804FF03;  // child high-water of a level
// Ids from here up are the list marks (VKF_END_MARK, VKF_CHUNK_MARK) and
// are never handed out.
constexpr uint32_t VK_ID_LIMIT = VKF_END_MARK;
constexpr int VK_ID_EXHAUSTED = 172;  // kernel code: no id below VK_ID_LIMIT is left

namespace vk {
extern uint16_t bitcount[65536];     // ids per 4096-byte block of the last optimized rewind
}  // namespace vk

namespace vkr {
// Field of table `table` in the root's field-offset list that holds byte
// `offset` of the row, 0 when none (shared by dbiinfo and qvlinfo).
int field_at_offset(const RootView& r, int table, int offset);
// Name of entry `b` (1-based) of the name directory at root word `dirword`,
// "" when none.
std::string dir_name(const RootView& r, int dirword, int b);
// Name of composite field 5000 + k from the composite-name list, "" when none.
std::string composite_name(const RootView& r, int k);
}  // namespace vkr

extern "C" {

// Base information: answers by mode (see vkinfo.cpp); returns status word 0.
int dbiinfo(short* base, short* qualifier, short* dbimode, short* status, short* buffer);

// Find-layer information: modes 1-14, 19-21, 312/323/332/343, 314/334;
// 101-309 go to dbiinfo with 1000 added. Status word 0 is 888 on failure.
void qvlinfo(short* base, short* table, short* mode, short* status, unsigned short* buffer);
// Process-wide switches of the find layer (qvl_domain, qvl_cntl).
void qvlcontrol(short* base, short* qualifier, short* mode, short* status, short* options);
// Mode 808: *buffer = the root data past its first 64 bytes.
void qvlinfo1(short* base, short* qualifier, short* mode, short* status, char** buffer);

// Record-id allocation in the current tree (the domain's key tree; the
// caller has made it current with _vorqual = 1).
//   mode 0: id taken; mode 1: id given back. Each is one undo unit under one
//     hold of the tree lock; result 0, or the kernel code of the failure
//     (the tree is then as before the call). Id 0: 1.
//   mode 2: the id to hand out (lowest free id, else next; 1 on an empty
//     tree); mode 3: the high-water id; mode 4 and above: the child
//     high-water of level `id` (0 when none). These only read.
// The lock is never left held on return.
unsigned qvl_id(unsigned mode, unsigned id);

// Reserves an id: under one hold of the tree lock finds it (mode 2) and
// records it taken (mode 0), as one undo unit of the tree's undo journal.
// 0 with *id set; VK_ID_EXHAUSTED when the id found is at or above
// VK_ID_LIMIT; else the kernel code of the failure (nothing changed). A
// crash inside the call leaves the tree as before it: no id is ever handed
// out twice.
int vk_id_reserve(uint32_t* id);

// The keys of qvl_id, in host order (two u32: head, id). get_id_key runs the
// keyed lookup (getkey mode, length) and returns its result with the found
// key in `key`; put_id_key and del_id_key insert or delete the key in the
// current tree and return the engine's result.
int get_id_key(int mode, int length, uint32_t* key);
int put_id_key(const uint32_t* key);
int del_id_key(const uint32_t* key);

// Qualified list of the base's find state: batches of ids (or their SI
// values) into `target`; `count` may be null (0). Everything comes back in
// the status array (word 0: 0 or 888; word 10: the code).
void qvlget(short* base, short* mode, short* status, char* target, int* count);
// The value of one id (mode 0, 100, 2100, 200) at the start of `target`.
void qvlidsi(short* base, short* mode, short* status, char* target, int id);
// Record ids of SI values through the domain's ID:SI keys; mode 101-199
// (the last two digits: number of values packed in `values`).
void qvltranslate(short* base, short* table, short* mode, short* status, char* values,
                  int* ids);

// The key listing, used by the sorted get (its own unit builds it).
int dbigetkeys(short* base, short* mode, short* status, short* table, short* keyname,
               char* startval, int startlgth, char* stopval, int stoplgth, char* target,
               int count, short* mask, short* filter, char* pqvals);

}  // extern "C"

#endif
