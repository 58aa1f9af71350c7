// System information: the machine, the operating system and the running
// process described in one record, gathered once per process and refreshed
// on every request; items of it by name.
// Thread-safe: gathering, clearing and the trace switches are serialised by
// Dl_sys_mtx; a cached record is copied without it. The caller owns its
// record and buffers.
#ifndef VORQUAL_DLUTSYS_H
#define VORQUAL_DLUTSYS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dlcommon.h"

// Texts are NUL-terminated and hold at most their width minus one characters.
typedef struct dl_sysinfo {
  char hardware[256];
  char hardware_model[256];
  int32_t hardware_address_size;
  int32_t total_memory;  // megabytes
  char processors[256];
  int32_t total_processors;
  int32_t total_cores;
  int32_t total_logical_processors;
  char operating_system_class[32];
  char operating_system[256];
  char operating_system_name[256];
  char operating_system_version[256];
  char operating_system_kernel[256];
  char operating_system_package[256];
  char nodename[66];
  char full_nodename[256];
  char ipv4_address[48];
  char ipv6_address[48];
  int32_t compilation_address_size;
  char configuration[64];
  int32_t stack_size;  // kilobytes; 0 = unlimited
  char program[256];
  char args[1024];
  char username[256];
  char full_username[256];
  char login[256];
  int32_t parent_pid;
  int32_t pid;
  int32_t tid;
  int32_t endian;  // 1 big, 2 little
  char cwd[256];
  char tmpdir[256];
  char vorqual_home[256];
  char vorqual_data[256];
  char vorqual_libs[256];
  char vorqual_env[256];
  char reg_odbc_drv[256];
  char reg_odbc_ver[32];
  char path[8192];
  char libpath[8192];
  char classpath[8192];
} dl_sysinfo_t;

// The trace switches of DL_SYS_DEBUG, in table order.
typedef struct dl_sysinfo_debug {
  int32_t parms;
  int32_t clocks;
  int32_t ctrlblks;
  int32_t debug;
  int32_t exceptions;
  int32_t memory;
} dl_sysinfo_debug_t;

enum {
  DL_SYSINFO_ITEM_SIZE = 256,     // buffer of dl_sysinfo_item for most items
  DL_SYSINFO_ARGS_SIZE = 1024,    // ... for ARGS
  DL_SYSINFO_PATH_SIZE = 8192,    // ... for PATH, LIBPATH and CLASSPATH
  DL_SYSINFO_ITEM_NAME_MAX = 62,  // item names are cut to this length
  DL_SYSINFO_SETTINGS_SIZE = 47,  // dl_sysinfo_debug_settings with every switch on
  DL_SYSINFO_OPTIONS_MAX = 256,   // longest option list of dl_sysinfo_debug_config
};

// Fills info completely: the cached record with the fields that change
// while the process runs refreshed. Inside a signal handler that forbids
// such work, once the process is terminating, or from within the gathering
// itself, info is all zeros and the result 0. 0, or the socket layer's
// start-up failure.
int dl_sysinfo(dl_sysinfo_t* info, dl_status_t* status);
// The item's text (name in any case) in buffer, which holds
// DL_SYSINFO_PATH_SIZE bytes for PATH, LIBPATH and CLASSPATH,
// DL_SYSINFO_ARGS_SIZE for ARGS and DL_SYSINFO_ITEM_SIZE for the others;
// "UNKNOWN SYSINFO ITEM" for a name not known. Returns buffer.
char* dl_sysinfo_item(const char* passed_item, char* buffer);
// Non-zero when the text is neither empty nor "Not available".
int dl_sysinfo_exists(const char* buffer);
// Forgets the cache: the next request gathers again. 0.
int dl_sysinfo_clear(void);
int dl_sysinfo_debug_config(const char* option_list, dl_status_t* status);
// The switches that are on, in table order, separated by blanks, into
// settings (DL_SYSINFO_SETTINGS_SIZE bytes).
int dl_sysinfo_debug_settings(char* settings, dl_status_t* status);
// The effective user's name, at most size - 1 characters; buf unchanged
// when it cannot be found. Returns buf.
char* dl_getusername(char* buf, size_t size);

// The processor fields from a text in the form of /proc/cpuinfo (model,
// "physical id", "cpu cores" and "cache_alignment" lines): processors,
// total_processors, total_cores, total_logical_processors and
// hardware_address_size. Used by the gathering; open for tests.
void dl_sysinfo_read_cpuinfo(FILE* f, dl_sysinfo_t* info);

#endif
