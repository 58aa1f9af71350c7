// Option texts of environments into their working records.
#include "eaenv.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dlmem.h"
#include "dloption.h"
#include "dlutil.h"
#include "dlutstr.h"

namespace {

enum {
  kSqlSyntax,
  kHdcThreshold,
  kDataCache,
  kMetadataCache,
  kCenturyThreshold,
  kPreintersect,
  kDefaultPort,
  kPowersearch,
  kOptimization,
  kRequiredOpt,
  kQualifyMode,
  kNumEnvOptions,
};

const dl_options_t kEnvOptions[kNumEnvOptions] = {
    {0, "SQL_SYNTAX", 0, 0, 1, nullptr, 0},
    {1, "HDC_THRESHOLD", 0, 0, 1, nullptr, 0},
    {1, "DATA_CACHE", 0, 0, 1, nullptr, 0},
    {0, "METADATA_CACHE", 0, 0, 1, nullptr, 0},
    {0, "CENTURY_THRESHOLD", 0, 0, 1, nullptr, 0},
    {0, "PREINTERSECT", 0, 0, 0, nullptr, 0},
    {0, "DEFAULT_PORT", 0, 0, 1, nullptr, 0},
    {0, "POWERSEARCH", 0, 0, 2, nullptr, 0},
    {0, "OPTIMIZATION", 3, 0, 1, nullptr, 0},            // OPT
    {0, "REQUIRED_OPTIMIZATION", 8, 0, 1, nullptr, 0},   // REQUIRED
    {0, "QUALIFY_MODE", 0, 0, 1, nullptr, 0},
};

const dl_options_t kUpdatesOptions[2] = {
    {1, "BATCH", 0, 0, 0, nullptr, 0},
    {1, "ONLINE", 0, 0, 0, nullptr, 0},
};

// A private copy of the option text on the data handle.
char* copy_options(const char* options, dl::Status* status) {
  size_t n = std::strlen(options) + 1;
  auto* buf = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, n, 1, __FILE__, __LINE__));
  if (!buf) {
    if (!errno) errno = ENOMEM;
    DL_NOMEM(status, "option_buf", n);
    return nullptr;
  }
  std::memcpy(buf, options, n);
  return buf;
}

struct Buffer {
  explicit Buffer(char* p) : p(p) {}
  ~Buffer() {
    if (p) dl_mem_ifree(DL_MEM_DATA_HANDLE, p, __FILE__, __LINE__);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  char* p;
};

int bad_value(dl::Status* status, const char* option, const char* value) {
  DL_FAIL(status, DL_OPT_BAD_SYNTAX);
  dl_status_text(status->msgs[0], option);
  dl_status_text(status->msgs[1], value);
  return status->error;
}

// A whole decimal integer within [low, high].
bool decimal_in(const char* value, long low, long high, int* out) {
  if (!value || !*value) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(value, &end, 10);
  if (errno || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

int apply_hdc_threshold(ea_env_wk* wk, const char* value, dl::Status* status) {
  char bytes[68];
  dl_strncpy(bytes, value, 64);
  // A bare number counts megabytes.
  if (!std::strpbrk(bytes, "BbKkMmGg")) std::strcat(bytes, "M");
  off64_t count = dl_parse_bytes(bytes);
  if (count < 1) return bad_value(status, "HDC_THRESHOLD", value);
  wk->hdc_threshold = static_cast<uint64_t>(count);
  return 0;
}

int apply_text(char* field, size_t size, const char* option, const char* value,
               dl::Status* status) {
  if (std::strlen(value) >= size) return bad_value(status, option, value);
  dl_strncpy(field, value, size);
  return 0;
}

int apply_env_options(ea_env_wk* wk, dl_options_t* t, dl::Status* status) {
  auto value = [&](int row) { return t[row].data ? t[row].data : ""; };
  if (t[kSqlSyntax].state && dl_sql_syntax_value(&wk->sql_syntax, value(kSqlSyntax), status))
    return status->error;
  int hdc = t[kHdcThreshold].state ? kHdcThreshold : t[kDataCache].state ? kDataCache : -1;
  if (hdc >= 0 && apply_hdc_threshold(wk, value(hdc), status)) return status->error;
  if (t[kMetadataCache].state &&
      !decimal_in(value(kMetadataCache), 1, INT_MAX, &wk->metadata_cache))
    return bad_value(status, "METADATA_CACHE", value(kMetadataCache));
  if (t[kCenturyThreshold].state &&
      !decimal_in(value(kCenturyThreshold), 0, 99, &wk->century_threshold))
    return bad_value(status, "CENTURY_THRESHOLD", value(kCenturyThreshold));
  if (t[kPreintersect].state) wk->preintersect = 1;
  if (t[kDefaultPort].state && !decimal_in(value(kDefaultPort), 1, INT_MAX, &wk->default_port))
    return bad_value(status, "DEFAULT_PORT", value(kDefaultPort));
  if (t[kPowersearch].state) {
    const char* v = t[kPowersearch].data ? t[kPowersearch].data : "ON";
    if (apply_text(wk->powersearch, sizeof wk->powersearch, "POWERSEARCH", v, status))
      return status->error;
  }
  if (t[kOptimization].state && apply_text(wk->optimization, sizeof wk->optimization,
                                           "OPTIMIZATION", value(kOptimization), status))
    return status->error;
  if (t[kRequiredOpt].state && apply_text(wk->required_opt, sizeof wk->required_opt,
                                          "REQUIRED_OPTIMIZATION", value(kRequiredOpt), status))
    return status->error;
  if (t[kQualifyMode].state &&
      dl_qualify_mode_value(&wk->qualify_mode, value(kQualifyMode), status))
    return status->error;
  return 0;
}

}  // namespace

int ea_wk_env_options(ea_env_wk* wk, const char* options, dl::Status* status) {
  status->clear();
  if (!wk) return DL_NULL_ARG(status, "wk");
  if (!options) return DL_NULL_ARG(status, "options");
  Buffer buf(copy_options(options, status));
  if (!buf.p) return status->error;
  dl_options_t table[kNumEnvOptions];
  std::memcpy(table, kEnvOptions, sizeof table);
  dl::Status st(0);
  if (dl_process_options(buf.p, table, kNumEnvOptions, &st) < 0) {
    status->copy(&st);
    return status->error;
  }
  return apply_env_options(wk, table, status);
}

int ea_wk_env_updates_options(ea_env_wk* wk, const char* options, dl::Status* status) {
  status->clear();
  if (!wk) return DL_NULL_ARG(status, "wk");
  if (!options) return DL_NULL_ARG(status, "options");
  Buffer buf(copy_options(options, status));
  if (!buf.p) return status->error;
  dl_options_t table[2];
  std::memcpy(table, kUpdatesOptions, sizeof table);
  dl::Status st(0);
  if (dl_process_options(buf.p, table, 2, &st) < 0) {
    status->copy(&st);
    return status->error;
  }
  if (table[0].state) wk->updates = 2;
  if (table[1].state) wk->updates = 1;
  return 0;
}
