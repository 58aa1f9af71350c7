// Kernel call tracing: the per-call debug settings (Vk_debug), the option
// strings that set and report them, the entrance and exit trace routines of
// the traced kernel and find calls, their parameter formatters and clocks.
// State is process-wide; callers hold the kernel lock (the exported debug
// calls take it). Formatters return static buffers valid until their next call.
#ifndef VORQUAL_VKTRACE_H
#define VORQUAL_VKTRACE_H

#include "dlclock.h"
#include "vkcommon.h"

// Record numbers of Vk_debug (also the formatters' call numbers).
enum vk_debug_record {
  VK_DBG_GLOBAL = 0,
  VK_DBG_DBICLOSE,
  VK_DBG_DBIDELETE,
  VK_DBG_DBIERROR,
  VK_DBG_DBIEXPLAIN,
  VK_DBG_DBIFIND,
  VK_DBG_DBIGET,
  VK_DBG_DBIGETKEYS,
  VK_DBG_DBIINFO,
  VK_DBG_DBIOPEN,
  VK_DBG_DBIPUT,
  VK_DBG_DBIUPDATE,
  VK_DBG_QVLCONTROL,
  VK_DBG_QVLFIND,
  VK_DBG_QVLGET,
  VK_DBG_QVLGETWORD,
  VK_DBG_QVLIDSI,
  VK_DBG_QVLINFO,
  VK_DBG_QVLINFO1,
  VK_DBG_QVLTRANSFER,
  VK_DBG_VK_FIND,
  VK_DBG_RECORDS  // 21
};

// Option numbers, in the order of the flags of vk_debug.
enum vk_debug_option {
  VK_DBGOPT_PARMS = 0,
  VK_DBGOPT_CLOCKS,
  VK_DBGOPT_CTRLBLKS,
  VK_DBGOPT_DEBUG,
  VK_DBGOPT_EXCEPTIONS,
  VK_DBGOPT_MEMORY,
  VK_DBGOPT_INTERNAL,
  VK_DBGOPT_FLAGS  // 7
};

struct vk_debug {
  vk_debug();
  int parms;
  int clocks;
  int ctrlblks;
  int debug;
  int exceptions;
  int memory;
  int internal;
  double counter;
  char name[32];
  dl_clock_t clock;
  dl_clock_t cumulative_clock;

  // Flag j (option number) of the record.
  int& flag(int j) {
    static int vk_debug::*const flags[] = {&vk_debug::parms,      &vk_debug::clocks,
                                           &vk_debug::ctrlblks,   &vk_debug::debug,
                                           &vk_debug::exceptions, &vk_debug::memory,
                                           &vk_debug::internal};
    return this->*flags[j];
  }
};
typedef vk_debug vk_debug_t;

extern vk_debug_t Vk_debug[VK_DBG_RECORDS];
extern char Vk_debug_option_names[VK_DBGOPT_FLAGS][32];
extern int Vk_dbg;
extern int Vk_dbginit;
extern int Vk_dbginternal;
extern int Vk_level;
extern char Vk_Dashes[21];
extern int Vk_keep_state;
extern int Vk_mem_handle;

// The utility tag of the open call and the status-array tag that selects the
// special open exit line.
constexpr char VK_UTIL_TAG[] = "kRmW";
constexpr char VK_KEEP_TAG[] = "uTiL";

extern "C" {

void vk_debug_init(void);
int vk_debug_config(const char* passed_option_string, dl_status_t* status);
int vk_debug_settings(char* vk_settings, dl_status_t* status);
void vk_debug_report(void);
void vk_start_clocks(int function);
void vk_stop_clocks(int function);

char* vk_fmt_qualifier(short* parm, int mode, char* string);
char* vk_fmt_short_parm(short* parm, char* string, int len);
char* vk_fmt_list(short* list);
char* vk_fmt_keywords(short* parm, int mode);
char* vk_fmt_mask(short* mask);
char* vk_fmt_filter(short* filter);
char* vk_fmt_status(short* mode, int function, short* status, int entrance);

// Entrance and exit routines: the traced call's parameters.
void dbiclose_entrance(short* base, short* dset, short* mode, short* status);
void dbiclose_exit(short* base, short* dset, short* mode, short* status);
void dbidelete_entrance(short* base, short* table, short* mode, short* status);
void dbidelete_exit(short* base, short* table, short* mode, short* status);
void dbierror_entrance(short* status, char* buffer, short* length);
void dbierror_exit(short* status, char* buffer, short* length);
void dbiexplain_entrance(short* status, short* parm);
void dbiexplain_exit(short* status, short* parm);
void dbifind_entrance(short* base, short* table, short* mode, short* status, short* key,
                      short* keyval);
void dbifind_exit(short* base, short* table, short* mode, short* status, short* key,
                  short* keyval);
void dbiget_entrance(short* base, short* table, short* mode, short* status, short* itemlist,
                     short* buffer, short* itemval);
void dbiget_exit(short* base, short* table, short* mode, short* status, short* itemlist,
                 short* buffer, short* itemval);
void dbigetkeys_entrance(short* base, short* mode, short* status, short* table, short* keyname,
                         char* startval, int startlgth, char* stopval, int stoplgth,
                         char* target, int count, short* mask, short* filter, char* pq);
void dbigetkeys_exit(short* base, short* mode, short* status, short* table, short* keyname,
                     char* startval, int startlgth, char* stopval, int stoplgth, char* target,
                     int count, short* mask, short* filter, char* pq);
void dbiopen_entrance(short* base, short* password, short* dbimode, short* status);
void dbiopen_exit(short* base, short* password, short* dbimode, short* status);
void dbiput_entrance(short* base, short* table, short* mode, short* status, short* fld_list,
                     short* buffer);
void dbiput_exit(short* base, short* table, short* mode, short* status, short* fld_list,
                 short* buffer);
void dbiupdate_entrance(short* base, short* table, short* mode, short* status, short* list,
                        short* buffer);
void dbiupdate_exit(short* base, short* table, short* mode, short* status, short* list,
                    short* buffer);
void dbiinfo_entrance(short* base, short* qualifier, short* dbimode, short* status,
                      short* buffer);
void dbiinfo_exit(short* base, short* qualifier, short* dbimode, short* status, short* buffer);
void qvlinfo_entrance(short* base, short* table, short* dbimode, short* status,
                      unsigned short* buffer);
void qvlinfo_exit(short* base, short* table, short* dbimode, short* status,
                  unsigned short* buffer);
void qvlinfo1_entrance(short* base, short* qualifier, short* dbimode, short* status,
                       char** buffer);
void qvlinfo1_exit(short* base, short* qualifier, short* dbimode, short* status, char** buffer);
void qvlcontrol_entrance(short* base, short* qualifier, short* mode, short* status,
                         short* options);
void qvlcontrol_exit(short* base, short* qualifier, short* mode, short* status, short* options);
void qvlfind_entrance(short* base, short* set, short* mode, short* status, short* key,
                      short* user_argument);
void qvlfind_exit(short* base, short* set, short* mode, short* status, short* key,
                  short* user_argument);
void qvlget_entrance(short* base, short* omode, short* status, char* target, int* ocount);
void qvlget_exit(short* base, short* omode, short* status, char* target, int* ocount);
void qvlgetword_entrance(short* base, short* omode, short* status, char* target);
void qvlgetword_exit(short* base, short* omode, short* status, char* target);
void qvlidsi_entrance(short* base, short* omode, short* status, char* target, int id);
void qvlidsi_exit(short* base, short* omode, short* status, char* target, int id);
void qvltransfer_entrance(short* base, short* omode, short* status, char* fname,
                          short* xoptions);
void qvltransfer_exit(short* base, short* omode, short* status, char* fname, short* xoptions);
void vk_find_entrance(short* base, short* table, short* omode, short* status, short* field,
                      short* keywords);
void vk_find_exit(short* base, short* table, short* omode, short* status, short* field,
                  short* keywords);

}  // extern "C"

#endif
