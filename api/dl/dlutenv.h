// Environment settings: dl_getenv reads the installation's override file
// bin/VorqualEnvironment.cfg once and lets its values win over the process
// environment; environment copies and merges for child processes.
// Thread-safe: the first dl_getenv and every dl_putenv hold Dl_utsys_mtx
// exclusively, dl_getenviron shares it; later dl_getenv calls take no lock.
#ifndef VORQUAL_DLUTENV_H
#define VORQUAL_DLUTENV_H

enum {
  DL_ENV_MAX_OVERRIDES = 10,  // NAME=value lines taken from the override file
  DL_ENV_NAME_SIZE = 128,
  DL_ENV_VALUE_SIZE = 256,
};

// One override of the file.
typedef struct dl_util_env {
  char variable[DL_ENV_NAME_SIZE];  // as written before the first '='
  char value[DL_ENV_VALUE_SIZE];    // the rest of the line without its line feed
} dl_util_env_t;

extern "C" {
// The override's value, else the process environment's, else null. The
// pointer stays valid: overrides never change once read.
char* dl_getenv(const char* variable);
// Sets NAME=value in the process environment and keeps the string alive; a
// text ending in '=' removes the variable. 0, or -1.
int dl_putenv(const char* text);
// A new null-terminated copy of the process environment's pointer array
// (memory handle 2; the texts are not copied). The entry count, or -1.
int dl_getenviron(char*** environ_out);
// `entries` (null-terminated NAME=value texts) replacing or joining the
// process environment (with `merge`) or alone, sorted by name; a new array
// on memory handle 2. The entry count, or -1.
int dl_combine_environs(char** entries, bool merge, char*** environ_out);
// Cuts `text` in place into blank-separated NAME=value words (quotes kept
// together, a quoted value unquoted); a new array on memory handle 2.
int dl_parse_environ(char* text, char*** environ_out);
// Compares the names of two NAME=value texts, given as pointers to the text
// pointers (a dl_qsort comparison).
int dl_cmp_env(const void* a, const void* b);
}

#endif
