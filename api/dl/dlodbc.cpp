// Bridge to the ODBC installer library: binding its calls by name and
// reading a driver's entry of odbcinst.ini.

#include "dlodbc.h"

#include <cstring>

#include "dllib.h"
#include "dlmem.h"
#include "dlsignal.h"
#include "dlthread.h"
#include "dlutstr.h"

namespace {

// The installer library of unixODBC; only its versioned name is present
// without the development package.
constexpr const char* kInstallerLibrary = "libodbcinst.so.2";
constexpr const char* kIniFile = "odbcinst.ini";
constexpr int kKeysSize = 4096;  // first buffer for the list of key names
constexpr int kValueSize = 512;  // first buffer for one value
constexpr int kBufferLimit = 1 << 20;
constexpr int kInstallerMsgSize = 257;
constexpr unsigned kComponentNotFound = 6;       // ODBC_ERROR_COMPONENT_NOT_FOUND
constexpr unsigned short kInstallerRecords = 8;  // the installer keeps at most eight

// The installer's types: BOOL and int results, WORD and DWORD counts.
typedef int (*get_profile_fn)(const char* section, const char* entry, const char* dflt, char* ret,
                              int ret_size, const char* file);
typedef short (*installer_error_fn)(unsigned short record, unsigned int* code, char* msg,
                                    unsigned short msg_max, unsigned short* msg_len);

// The installer calls this module binds, with the loader's handle.
struct dl_odbc_api {
  int inst_handle;
  void* SQLGetPrivateProfileString;
  void* SQLInstallDriverEx;
  void* SQLInstallerError;
  void* SQLRemoveDriver;
  void* SQLWritePrivateProfileString;
  void* SQLGetConfigMode;
  void* SQLWriteDSNToIni;
  void* SQLRemoveDSNFromIni;
};

dl::GlobalObject<dl::Mtx> Dl_odbc_mtx("Dl_odbc_mtx", __FILE__, __LINE__);
dl_odbc_api Dl_odbc_api;
int Dl_odbc_initialized = 0;  // 0 not bound, 1 bound, -1 the binding failed

// Unloads the installer only when this library is unloaded while the
// process goes on. At process end the installer stays mapped: unloading it
// then frees nothing the end does not, and would turn the profile caches it
// keeps into unreachable blocks in leak reports.
void dl_odbc_cleanup(int reason) {
  if (reason != DL_EXIT_UNLOAD || !dl_signal_safe(reason) || !Dl_odbc_api.inst_handle) return;
  dl::Status st;
  if (dl_lib_lunload(Dl_odbc_api.inst_handle, &st) == 0) Dl_odbc_api.inst_handle = 0;
}

int odbc_bind(dl::Status* st) {
  std::memset(&Dl_odbc_api, 0, sizeof Dl_odbc_api);
  if (dl_lib_lload(kInstallerLibrary, &Dl_odbc_api.inst_handle, st)) return st->error;
  struct {
    const char* name;
    void** slot;
  } calls[] = {
      {"SQLGetPrivateProfileString", &Dl_odbc_api.SQLGetPrivateProfileString},
      {"SQLInstallDriverEx", &Dl_odbc_api.SQLInstallDriverEx},
      {"SQLInstallerError", &Dl_odbc_api.SQLInstallerError},
      {"SQLRemoveDriver", &Dl_odbc_api.SQLRemoveDriver},
      {"SQLWritePrivateProfileString", &Dl_odbc_api.SQLWritePrivateProfileString},
      {"SQLGetConfigMode", &Dl_odbc_api.SQLGetConfigMode},
      {"SQLWriteDSNToIni", &Dl_odbc_api.SQLWriteDSNToIni},
      {"SQLRemoveDSNFromIni", &Dl_odbc_api.SQLRemoveDSNFromIni},
  };
  for (auto& call : calls) {
    if (dl_lib_pload(Dl_odbc_api.inst_handle, call.name, call.slot, st) == 0) continue;
    dl::Status local(0);
    dl_lib_lunload(Dl_odbc_api.inst_handle, &local);
    Dl_odbc_api.inst_handle = 0;
    return st->error;
  }
  return 0;
}

int dl_odbc_init(dl::Status* st) {
  if (Dl_odbc_initialized == 1) return 0;
  dl::MtxGuard guard(Dl_odbc_mtx.obj);
  if (Dl_odbc_initialized == 0) {
    if (odbc_bind(st) == 0) dl_atexit(dl_odbc_cleanup, "dl_odbc_cleanup", "dl", "", st);
    Dl_odbc_initialized = st->error ? -1 : 1;
    return st->error;
  }
  if (Dl_odbc_initialized == -1) {
    DL_FAIL(st, DL_MODULE_FAILED);
    dl_status_text(st->buffer, "dlodbc");
    dl_status_text(st->msgs[0], "dlodbc");
  }
  return st->error;
}

// Fills the status from the installer's error records; `what` names what
// was being read.
int dl_odbc_error(dl::Status* st, const char* routine, int line, const char* what) {
  auto installer_error = reinterpret_cast<installer_error_fn>(Dl_odbc_api.SQLInstallerError);
  char native[sizeof st->native_error] = "";
  unsigned first_code = 0;
  for (unsigned short record = 1; installer_error && record <= kInstallerRecords; ++record) {
    unsigned int code = 0;
    char msg[kInstallerMsgSize] = "";
    unsigned short msg_len = 0;
    short rc = installer_error(record, &code, msg, sizeof msg, &msg_len);
    if (rc != 0 && rc != 1) break;
    size_t used = std::strlen(native);
    if (used <= 255) dl_strncpy(native + used, msg, sizeof native - used);
    if (!first_code) first_code = code;
  }
  int error =
      first_code == kComponentNotFound ? DL_ODBC_COMPONENT_NOT_FOUND : DL_ODBC_INSTALLER_ERROR;
  dl_status_fail(st, error, __FILE__, routine, line);
  st->info = 0;
  dl_status_text(st->native_error, native);
  dl_status_text(st->buffer, what);
  return st->error;
}

// One profile read into a buffer of the handle 2 that grows while the
// installer fills it to the last byte (its results are cut, not refused).
// The length read (as the installer gives it), or -2 without memory.
int profile_read(const char* section, const char* key, int first_size, char** out) {
  auto get_profile = reinterpret_cast<get_profile_fn>(Dl_odbc_api.SQLGetPrivateProfileString);
  for (int size = first_size; size <= kBufferLimit; size *= 2) {
    char* buf = static_cast<char*>(dl_mem_malloc(DL_MEM_DATA_HANDLE, size));
    if (!buf) return -2;
    std::memset(buf, 0, size);
    int len = get_profile(section, key, "", buf, size, kIniFile);
    if (len < size - 2 || size * 2 > kBufferLimit) {
      *out = buf;
      return len;
    }
    dl_mem_free(DL_MEM_DATA_HANDLE, buf);
  }
  return -2;
}

int append_line(char* info, int size, int* used, const char* key, const char* value,
                dl::Status* st) {
  size_t klen = std::strlen(key), vlen = std::strlen(value);
  size_t needed = static_cast<size_t>(*used) + klen + vlen + 5;
  if (needed > static_cast<size_t>(size)) {
    DL_FAIL(st, DL_BUFFER_TOO_SMALL);
    st->info = static_cast<int32_t>(needed);
    dl_status_text(st->buffer, key);
    return st->error;
  }
  char* p = info + *used;
  std::memcpy(p, key, klen);
  std::memcpy(p + klen, " = ", 3);
  std::memcpy(p + klen + 3, value, vlen);
  p[klen + 3 + vlen] = '\0';
  p[klen + 4 + vlen] = '\0';  // the list's end until another line follows
  *used += static_cast<int>(klen + vlen + 4);
  return 0;
}

}  // namespace

int dl_odbc_info(const char* driver_name, char* info, int size, dl_status_t* status) {
  status->clear();
  if (!driver_name) return DL_NULL_ARG(status, "driver_name");
  if (!info) return DL_NULL_ARG(status, "info");
  if (size < 1) {
    DL_FAIL(status, DL_BUFFER_TOO_SMALL);
    status->info = 1;
    return status->error;
  }
  info[0] = '\0';
  if (dl_odbc_init(status)) return status->error;
  char* keys = nullptr;
  int len = profile_read(driver_name, nullptr, kKeysSize, &keys);
  if (len == -2) return DL_NOMEM(status, "keys", kKeysSize);
  if (len == 0) {
    dl_mem_free(DL_MEM_DATA_HANDLE, keys);
    return dl_odbc_error(status, "dl_odbc_info", __LINE__, driver_name);
  }
  int used = 0;
  for (const char* key = keys; len > 0 && *key; key += std::strlen(key) + 1) {
    char* value = nullptr;
    int vlen = profile_read(driver_name, key, kValueSize, &value);
    if (vlen == -2) {
      DL_NOMEM(status, "value", kValueSize);
    } else if (vlen == 0 && value[0] == '\0') {
      // An empty value reads as 0 bytes too: only the installer's error
      // records tell a failure.
      dl_odbc_error(status, "dl_odbc_info", __LINE__, key);
      if (status->native_error[0] == '\0') status->clear();
    }
    if (!status->error) append_line(info, size, &used, key, value, status);
    if (value) dl_mem_free(DL_MEM_DATA_HANDLE, value);
    if (status->error) break;
  }
  dl_mem_free(DL_MEM_DATA_HANDLE, keys);
  return status->error;
}
