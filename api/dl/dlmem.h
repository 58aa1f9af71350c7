// Memory handles: every allocation names its handle, source file and line.
// Handle 1 management, 2 data, 3 overhead. Memory calls report failure by a
// null pointer or -1 and leave the message number in dl_mem_error().
#ifndef VORQUAL_DLMEM_H
#define VORQUAL_DLMEM_H

#include <sys/types.h>

#include <cstddef>

enum {
  DL_MEM_MGMT_HANDLE = 1,
  DL_MEM_DATA_HANDLE = 2,
  DL_MEM_OVHD_HANDLE = 3,
};

extern "C" {
void* dl_mem_imalloc(int hid, size_t size, int align, const char* file, int line);
void* dl_mem_icalloc(int hid, size_t num, size_t size, int align, const char* file, int line);
void* dl_mem_irealloc(int hid, void* ptr, size_t size, int align, const char* file, int line);
void dl_mem_ifree(int hid, void* ptr, const char* file, int line);
char* dl_mem_istrdup(int hid, const char* ptr, const char* file, int line);
int dl_mem_error(void);
ssize_t dl_heapsize(void);
}

#define dl_mem_malloc(hid, size) dl_mem_imalloc((hid), (size), 0, __FILE__, __LINE__)
#define dl_mem_calloc(hid, n, size) dl_mem_icalloc((hid), (n), (size), 0, __FILE__, __LINE__)
#define dl_mem_realloc(hid, p, size) dl_mem_irealloc((hid), (p), (size), 0, __FILE__, __LINE__)
#define dl_mem_free(hid, p) dl_mem_ifree((hid), (p), __FILE__, __LINE__)
#define dl_mem_strdup(hid, s) dl_mem_istrdup((hid), (s), __FILE__, __LINE__)

#endif
