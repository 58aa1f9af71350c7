// Ini files: the one reader of ini files. dl_ini_open reads a file with
// every file it includes into a table of sections and entries and returns a
// small handle; the queries read it; dl_ini_close releases it.
// Thread-safe: Dl_ini_mtx guards the handle table; a handle's contents are
// read-only after the open, except for its block handle of substituted and
// expanded values, whose use is serialised.
#ifndef VORQUAL_DLINI_H
#define VORQUAL_DLINI_H

#include <sys/types.h>

#include <cstdint>

#include "dlcommon.h"

enum {
  DL_INI_NAME_MAX = 256,       // section names, without the NUL
  DL_INI_LINE_MAX = 1024,      // characters read per line
  DL_INI_VALUE_MAX = 4095,     // a substituted value
  DL_INI_ITEM_MAX = 511,       // an expansion item or a built section name
};

// Where a file of the chain was found: its identity spots include loops.
typedef struct dl_ini_finfo {
  dev_t dev;
  ino_t ino;
} dl_ini_finfo_t;

// One file of the chain being read (the main file, then each nested include).
typedef struct dl_ini_file {
  char filename[256];        // the resolved name
  int32_t fd;
  dl_ini_finfo_t finfo;
  int32_t section_encountered;
  int32_t line;              // lines read from this file
  char rbuf[4096];           // read-ahead of the line reader
  int32_t rpos, rlen;
} dl_ini_file_t;

typedef struct dl_ini_entry {
  int32_t name_offset;   // in buf
  int32_t value_offset;
  char* name;            // recomputed from the offsets whenever buf moves
  char* value;
} dl_ini_entry_t;

typedef struct dl_ini_section {
  char name[DL_INI_NAME_MAX + 1];
  int32_t start_entry;   // index of its first entry; a section's entries are contiguous
  int32_t num_entries;
  int32_t wildcards;     // 1 when the handle has WILDCARDS and the name holds '%'
} dl_ini_section_t;

// One open ini file.
typedef struct dl_ini {
  char filename[256];
  int32_t case_sensitive;
  int32_t wildcards;
  int32_t overhead;
  dl_ini_file_t* files;  // only during the open
  int32_t avail_files, num_files;
  dl_ini_entry_t* entries;
  int32_t avail_entries, num_entries;
  dl_ini_section_t* sections;
  int32_t avail_sections, num_sections;
  char* buf;             // every entry name and value, each ended by a NUL
  int32_t buf_used, buf_avail;
  int32_t mem_handle;    // 2, or 3 with OVERHEAD
  int32_t block_handle;  // substituted and expanded values; 0 until needed
} dl_ini_t;

// A token of a pattern ('%' and its digits) and the text it matched.
typedef struct dl_ini_token {
  char token[16];
} dl_ini_token_t;
typedef struct dl_ini_wild {
  char wild[DL_INI_NAME_MAX + 1];
} dl_ini_wild_t;

// Opens `filename` with the option words CASE_SENSITIVE, WILDCARDS,
// MULTI_LINE, QUOTES, LINE_COMMENTS, OVERRIDE, OVERHEAD; `include_paths` are
// searched for "#include <name>" and for a main file not in the current
// directory. The handle (1 or more), or -1.
int dl_ini_open(const char* filename, const char* options_string, int num_include_paths,
                const char** include_paths, dl_status_t* status);
int dl_ini_close(int handle, dl_status_t* status);
// Tracing: off for "", "0" or "OFF" (any case), on for anything else.
int dl_ini_debug_config(const char* option_string);
int dl_ini_debug_settings(char* settings);
// The clean-up registered with dl_atexit.
void dl_ini_cleanup(int parm);

// Queries. Returned pointers stay valid until dl_ini_close.
int dl_ini_filename(int handle, char* filename, dl_status_t* status);
int dl_ini_section_count(int handle, dl_status_t* status);
int dl_ini_sections(int handle, const char** sections, dl_status_t* status);
int dl_ini_section_exists(int handle, const char* section, dl_status_t* status);
int dl_ini_section_entry_count(int handle, const char* section, dl_status_t* status);
int dl_ini_section_entries(int handle, const char* section, const char** entries,
                           dl_status_t* status);
int dl_ini_section_entry_exists(int handle, const char* section, const char* entry,
                                dl_status_t* status);
const char* dl_ini_get_ptr(int handle, const char* section, const char* entry,
                           dl_status_t* status);
char* dl_ini_get_string(int handle, const char* section, const char* entry, int size,
                        char* buffer, dl_status_t* status);
int* dl_ini_get_int(int handle, const char* section, const char* entry, int* buffer,
                    dl_status_t* status);
int dl_ini_state(int handle, const char* section, const char* entry, dl_status_t* status);
// Appends the values of `section` to *expansion (a growable array of text
// pointers on memory handle 2, freed by the caller with dl_mem_iarrfree):
// entries named with `add_prefix` add their comma-separated items, entries
// named with `expand_prefix` expand the sections "<expand_prefix> <item>".
// A section reached again through its own expansion fails with
// DL_INI_SYNTAX "recursion".
int dl_ini_expand(int handle, const char* section, const char* expand_prefix,
                  const char* add_prefix, const char* charset, char*** expansion, int debug,
                  dl_status_t* status);

#endif
