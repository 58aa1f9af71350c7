// Memory maps of handles. One region of one file is mapped once per
// protection within the process: later requests for a region inside it
// share the mapping and raise its use count; the last release unmaps it.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "dlerror.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dlthread.h"
#include "dltrace.h"

namespace {

dl::GlobalObject<dl::Mtx> Dl_file_map_mtx("Dl_file_map_mtx", __FILE__, __LINE__);

// Every region mapped so far. Records are never freed: a record whose use
// count fell to 0 stays in its slot for the next region. Made on first use.
std::vector<dl_file_map_t*>* Dl_file_maps = nullptr;

bool same_id(const dl_file_id_t& a, const dl_file_id_t& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A region in use that covers (offset, size) with the same protection; its
// use count is raised. Null when none fits.
dl_file_map_t* dl_file_get_map(const dl_file_id_t& id, int64_t offset, int64_t size, int prot) {
  dl::MtxGuard guard(Dl_file_map_mtx.obj);
  if (!Dl_file_maps) return nullptr;
  for (dl_file_map_t* m : *Dl_file_maps) {
    if (!m || m->used <= 0 || m->offset != offset || m->size < size || m->prot != prot ||
        !same_id(m->id, id))
      continue;
    ++m->used;
    return m;
  }
  return nullptr;
}

// Records a new region; null with the status filled when out of memory.
dl_file_map_t* dl_file_put_map(void* address, const dl_file_id_t& id, int64_t offset,
                               int64_t size, int prot, dl_status_t* status) {
  const char* routine = "dl_file_put_map";
  dl::MtxGuard guard(Dl_file_map_mtx.obj);
  dl_file_map_t** slot = nullptr;
  try {
    if (!Dl_file_maps) Dl_file_maps = new std::vector<dl_file_map_t*>();
    for (dl_file_map_t*& m : *Dl_file_maps)
      if (!m || m->used == 0) {
        slot = &m;
        break;
      }
    if (!slot) {
      Dl_file_maps->push_back(nullptr);
      slot = &Dl_file_maps->back();
    }
  } catch (...) {
    errno = ENOMEM;
    dl_status_nomem(status, "(*Dl_file_maps)[j]", sizeof(dl_file_map_t*), __FILE__, routine,
                    __LINE__);
    return nullptr;
  }
  if (!*slot) {
    *slot = static_cast<dl_file_map_t*>(
        dl_mem_icalloc(DL_MEM_OVHD_HANDLE, 1, sizeof(dl_file_map_t), 0, __FILE__, __LINE__));
    if (!*slot) {
      dl_status_nomem(status, "(*Dl_file_maps)[j]", sizeof(dl_file_map_t), __FILE__, routine,
                      __LINE__);
      return nullptr;
    }
  }
  dl_file_map_t* m = *slot;
  m->address = address;
  m->id = id;
  m->offset = offset;
  m->size = size;
  m->prot = prot;
  m->used = 1;
  return m;
}

// Gives back one use; unmaps when it was the last. 0 or the message number.
int release_use(dl_file_t* f, dl_file_map_t* m, bool dbg, const char* routine, const char* file,
                int line, dl_status_t* status) {
  void* address;
  int64_t size;
  {
    dl::MtxGuard guard(Dl_file_map_mtx.obj);
    if (--m->used > 0) return 0;
    address = m->address;
    size = m->size;
  }
  dl_mem_ideregister(f->mem_handle, DL_MEM_REG_MAPPED, address, file, line);
  int rc = munmap(address, static_cast<size_t>(size));
  int err = errno;
  if (dbg) {
    char text[256];
    dl_trace_msg("   %s: munmap of %p for %ld bytes against %s (%d): %s", routine, address,
                 static_cast<long>(size), f->filename, f->fd,
                 dl_file_posix_msg(rc != 0, text, sizeof text));
  }
  if (rc == 0) return 0;
  dl_mem_iregister(f->mem_handle, DL_MEM_REG_MAPPED, address, 1, static_cast<size_t>(size), file,
                   line);
  return dl_file_syserr(status, err, f->filename, __FILE__, routine, __LINE__);
}

bool mappable(const dl_file_t* f) { return !f->multi && !f->tty && !f->empty; }

int not_mappable(dl_status_t* status, const char* routine, int line, const char* why) {
  dl_status_fail(status, DL_FILE_NOT_MAPPABLE, __FILE__, routine, line);
  dl_status_text(status->buffer, why);
  return status->error;
}

// The mapping steps of dl_immap once the handle is known.
void* map_region(dl_file_t* f, int64_t offset, int64_t size, bool dbg, const char* file,
                 int line, dl_status_t* status) {
  const char* routine = "dl_immap";
  if (size <= 0 || offset < 0 || offset > INT64_MAX - size) {
    dl_file_syserr(status, EINVAL, f->filename, __FILE__, routine, __LINE__);
    return nullptr;
  }
  if (!mappable(f)) {
    not_mappable(status, routine, __LINE__, "multi, tty, or empty file");
    return nullptr;
  }
  if (!f->maps) {
    try {
      f->maps = dl_mem_inew<std::multiset<dl_file_map_t*>>(f->mem_handle, file, line);
    } catch (...) {
      errno = ENOMEM;
      DL_NOMEM(status, "f->maps", sizeof(std::multiset<dl_file_map_t*>));
      return nullptr;
    }
  }
  int prot;
  switch (f->oflag & O_ACCMODE) {
    case O_RDONLY: prot = PROT_READ; break;
    case O_WRONLY: prot = PROT_WRITE; break;
    case O_RDWR: prot = PROT_READ | PROT_WRITE; break;
    default:
      dl_file_syserr(status, EINVAL, f->filename, __FILE__, routine, __LINE__);
      return nullptr;
  }
  char text[256], words[64];
  struct stat sb;
  int rc = fstat(f->fd, &sb);
  int err = errno;
  if (dbg)
    dl_trace_msg("  %s: %s against %s (%d): %s", routine, "fstat64", f->filename, f->fd,
                 dl_file_posix_msg(rc != 0, text, sizeof text));
  if (rc != 0) {
    dl_file_syserr(status, err, f->filename, __FILE__, routine, __LINE__);
    return nullptr;
  }
  dl::MtxGuard guard(Dl_file_map_mtx.obj);
  const int64_t page = Dl_file_pagesize;
  const int64_t rem = offset % page;
  const int64_t aligned = offset - rem;
  int64_t length = size + rem;
  const dl_file_id_t& id = f->finfo.file_id;
  auto lookup = [&](int64_t len) {
    dl_file_map_t* m = dl_file_get_map(id, aligned, len, prot);
    if (dbg)
      dl_trace_msg("   %s: dl_file_get_map for %ld bytes offset by %ld bytes with %s against %s "
                   "(%d) returned %p: (%s)",
                   routine, static_cast<long>(len), static_cast<long>(aligned),
                   dl_file_mmap_string(prot, 0, words), f->filename, f->fd,
                   m ? m->address : nullptr, m ? "successful" : "not found");
    return m;
  };
  dl_file_map_t* m = nullptr;
  if (sb.st_size < offset + size) {
    rc = ftruncate(f->fd, offset + size);
    err = errno;
    if (dbg)
      dl_trace_msg("   %s: %s for %ld bytes against %s (%d): %s", routine, "ftruncate64",
                   static_cast<long>(offset + size), f->filename, f->fd,
                   dl_file_posix_msg(rc != 0, text, sizeof text));
    if (rc != 0) {
      dl_file_syserr(status, err, f->filename, __FILE__, routine, __LINE__);
      return nullptr;
    }
    m = lookup(length);
  } else {
    m = lookup(length);
    if (!m) {
      // A little more than asked, up to the next page boundary within the
      // file, so that slightly longer later requests share the region.
      length = (length / page + 1) * page;
      if (length > sb.st_size - aligned) length = sb.st_size - aligned;
      m = lookup(length);
    }
  }
  if (!m) {
    void* address = mmap(nullptr, static_cast<size_t>(length), prot, MAP_SHARED, f->fd, aligned);
    err = errno;
    if (dbg)
      dl_trace_msg("   %s: %s for %ld bytes offset by %ld bytes with %s against %s (%d) "
                   "returned %p: %s",
                   routine, "mmap64", static_cast<long>(length), static_cast<long>(aligned),
                   dl_file_mmap_string(prot, 1, words), f->filename, f->fd, address,
                   dl_file_posix_msg(address == MAP_FAILED, text, sizeof text));
    if (address == MAP_FAILED) {
      dl_file_syserr(status, err, f->filename, __FILE__, routine, __LINE__);
      return nullptr;
    }
    m = dl_file_put_map(address, id, aligned, length, prot, status);
    if (!m) {
      munmap(address, static_cast<size_t>(length));
      return nullptr;
    }
    dl_mem_iregister(f->mem_handle, DL_MEM_REG_MAPPED, address, 1, static_cast<size_t>(length),
                     file, line);
  }
  try {
    f->maps->insert(m);
  } catch (...) {
    errno = ENOMEM;
    dl::Status scratch;
    release_use(f, m, dbg, routine, file, line, &scratch);
    DL_NOMEM(status, "f->maps", sizeof(dl_file_map_t*));
    return nullptr;
  }
  return static_cast<char*>(m->address) + rem;
}

int unmap_region(dl_file_t* f, void* address, bool dbg, const char* file, int line,
                 dl_status_t* status) {
  const char* routine = "dl_imunmap";
  if (!mappable(f)) return not_mappable(status, routine, __LINE__, "multi, tty, or empty file");
  auto found = f->maps ? f->maps->end() : decltype(f->maps->end())();
  if (f->maps) {
    const char* a = static_cast<const char*>(address);
    dl::MtxGuard guard(Dl_file_map_mtx.obj);
    for (auto it = f->maps->begin(); it != f->maps->end(); ++it) {
      const char* start = static_cast<const char*>((*it)->address);
      if (a >= start && a < start + Dl_file_pagesize) {
        found = it;
        break;
      }
    }
  }
  if (!f->maps || found == f->maps->end())
    return not_mappable(status, routine, __LINE__, "invalid map address");
  dl_file_map_t* m = *found;
  f->maps->erase(found);
  return release_use(f, m, dbg, routine, file, line, status);
}

void exit_line(bool failed, const dl_status_t* status, char* out, size_t size) {
  out[0] = '\0';
  if (failed) std::snprintf(out, size, "(%d %s)", status->info, status->native_error);
}

}  // namespace

extern "C" void* dl_immap(int handle, int64_t offset, int64_t size, int debug,
                          dl_status_t* status, const char* file, int line) {
  if (!status) return nullptr;
  status->clear();
  const char* routine = "dl_immap";
  if (dl_file_init(debug, status)) return nullptr;
  bool parms = dl_file_parms(DL_FDBG_MMAP);
  if (parms)
    dl_trace_msg("-> %s: [%d] [%ld] [%ld] [%d] []", routine, handle, static_cast<long>(offset),
                 static_cast<long>(size), debug);
  dl_file_t* f = nullptr;
  void* address = nullptr;
  if (dl_file_get_handle(handle, &f, routine, status) == 0)
    address = map_region(f, offset, size, dl_file_dbg(DL_FDBG_MMAP, debug) || f->debug, file,
                         line, status);
  if (dl_file_exit_traced(DL_FDBG_MMAP, !address)) {
    char tail[600];
    exit_line(!address, status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%ld] [%ld] [%d] [] returned %p %s", address ? ' ' : '*',
                 routine, handle, static_cast<long>(offset), static_cast<long>(size), debug,
                 address, tail);
  }
  return address;
}

extern "C" int dl_imunmap(int handle, void* address, int debug, dl_status_t* status,
                          const char* file, int line) {
  if (!status) return DL_NULL_STATUS;
  status->clear();
  const char* routine = "dl_imunmap";
  if (dl_file_init(debug, status)) return status->error;
  if (dl_file_parms(DL_FDBG_MMAP))
    dl_trace_msg("-> %s: [%d] [%p] [%d] []", routine, handle, address, debug);
  dl_file_t* f = nullptr;
  int rc = dl_file_get_handle(handle, &f, routine, status);
  if (rc == 0)
    rc = unmap_region(f, address, dl_file_dbg(DL_FDBG_MMAP, debug) || f->debug, file, line,
                      status);
  if (dl_file_exit_traced(DL_FDBG_MMAP, rc != 0)) {
    char tail[600];
    exit_line(rc != 0, status, tail, sizeof tail);
    dl_trace_msg("<-%c%s: [%d] [%p] [%d] [] returned %d %s", rc ? '*' : ' ', routine, handle,
                 address, debug, rc, tail);
  }
  return rc;
}
