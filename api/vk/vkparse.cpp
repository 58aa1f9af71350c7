// External parsing: qvlexternal reads a base's "XF" configuration, decides
// a document's file type, loads the parsing routine for it by name from a
// library of the installation's library folder and returns the keyword text
// of the document; without a configuration or a routine, the built-in
// default reader returns the file's first bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dldata.h"
#include "dlfile.h"
#include "dlini.h"
#include "dllib.h"
#include "dllocale.h"
#include "dlmem.h"
#include "dltrace.h"
#include "dlutenv.h"
#include "dlutstr.h"
#include "vkmaint.h"

namespace {

constexpr int kBaseSlots = 512;
constexpr int kDefaultRoutines = 10;
constexpr int kMaxRoutines = 1024;        // more routine slots per column is a bad file
constexpr int kDefaultMaxFileSize = 64000;
constexpr int kDefaultNameMax = 128;      // bytes of a value taken by the default reader
constexpr int kIntType = 300;             // 4-byte integer
constexpr char kGeneral[] = "General";
constexpr char kSupported[] = "Supported External Types";
constexpr char kDefaultLibrary[] = "libqvlext";
constexpr char kKtLibrary[] = "libqvlkt";
constexpr unsigned kLibOptions =
    DL_LIB_NAME_PREFIX | DL_LIB_NAME_SUFFIX | DL_LIB_NAME_LIBDIR;

}  // namespace

typedef struct qvl_ext_parsing_routine_s {
  char FileType[65];
  char RoutineName[256];
  qvl_ext_routine_t ParsingRoutine;
} qvl_ext_parsing_routine_t;

typedef struct qvl_ext_column_entry_s {
  char TableName[65], ColumnName[65];
  char DefaultFileType[65];
  char FiletypeField[65];
  int FiletypeFieldOffset, FiletypeFieldLength;
  char DefaultOptions[257];
  char OptionField[65];
  int OptionFieldOffset, OptionFieldLength;
  char StartNumField[65];
  int StartNumFieldOffset, StartNumFieldLength, StartNumFieldType;
  char StopNumField[65];
  int StopNumFieldOffset, StopNumFieldLength, StopNumFieldType;
  char RecordBasedOffsetsFlag[65], CompressBuffer[65];
  char SkipFlagField[65];
  int SkipFlagFieldOffset, SkipFlagFieldLength, SkipFlagFieldType;
  char LoggingOnOffFlag[65];
  int NumUserDefinedFields;
  char UserDefinedFields[511];
  int* UserDefinedFieldOffsets;
  char RoutineLibrary[256];
  qvl_ext_parsing_routine_t Default_EPR;
  int NumUserRoutines;
  qvl_ext_parsing_routine_t* ParsingRoutines;
} qvl_ext_column_entry_t;

typedef struct qvl_ext_base_info_s {
  int16_t base_id;
  char root_name[256];
  int xf_ini_handle;
  int no_xf_file;
  int xf_style;  // 1 DBOPEN, 2 KTCONNECT
  int ktconnect_instance;
  char EnvNameorDB[256];
  char Username[65], Password[65], LoggingOnFlag[65];
  char LogFile[256];
  int MaxUserRoutinesPerColumn;
  int NumSupportedExternalTypes;
  int NumTableColumnSections;
  int NumColumnEntriesLoaded;
  qvl_ext_column_entry_t** QvlExtColumnPtrs;
  qvl_ext_parsing_routine_t* ParsingRoutines;
  char LibraryName[256];
  int MaxFileSize;
  qvl_ext_parsing_routine_t Default_EPR;
  char DocumentRoot[256];  // empty: document names are not confined
} qvl_ext_base_info_t;

// ---- process-wide state
int qvl_ext_initialized = 0;
qvl_ext_base_info_t** QvlExtBasePtrs = nullptr;
int qvl_ext_high_lcb_slot = 0;
char* qvl_ext_buffer = nullptr;
int KtRoutinesLoaded = 0;
dl_kt_connect_fn KtconnectRoutine = nullptr;
dl_kt_t1_int_data_fn KttableinfoRoutine = nullptr;
dl_kt_inst_fn KtdisconnectRoutine = nullptr;
int qvl_ext_debug = 0;
int max_length_was = 0;

namespace {

#define EXT_DEBUG(...)                              \
  do {                                              \
    if (qvl_ext_debug) dl_locale_printf(__VA_ARGS__); \
  } while (0)

bool setup() {
  if (qvl_ext_initialized) return true;
  if (!QvlExtBasePtrs) {
    QvlExtBasePtrs = static_cast<qvl_ext_base_info_t**>(dl_mem_icalloc(
        DL_MEM_OVHD_HANDLE, kBaseSlots, sizeof(qvl_ext_base_info_t*), 0, __FILE__, __LINE__));
    if (!QvlExtBasePtrs) return false;
    qvl_ext_high_lcb_slot = kBaseSlots;
  }
  if (!qvl_ext_buffer) {
    qvl_ext_buffer = static_cast<char*>(
        dl_mem_imalloc(DL_MEM_OVHD_HANDLE, QVL_EXT_BUFFER_SIZE, 0, __FILE__, __LINE__));
    if (!qvl_ext_buffer) return false;
  }
  if (dl_getenv("ZUVO_QVLDEBUG")) {
    qvl_ext_debug = -1;
    dl_locale_printf("initializing qvlexternal, debug tracing enabled...\n");
  }
  qvl_ext_initialized = 1;
  return true;
}

// A value of the configuration; false when missing or longer than `room - 1`.
bool ini_string(int h, const char* section, const char* key, int room, char* out) {
  dl::Status st;
  return dl_ini_get_string(h, section, key, room, out, &st) != nullptr;
}

bool ini_int(int h, const char* section, const char* key, int* out) {
  dl::Status st;
  return dl_ini_get_int(h, section, key, out, &st) != nullptr;
}

// A library named in the configuration is a bare name in the installation's
// library folder; anything with a directory part is refused.
bool library_file(const char* name, const char* key, char* full) {
  full[0] = '\0';
  if (!name[0]) return false;
  if (std::strchr(name, '/') || std::strstr(name, "..")) {
    dl_trace_msg("qvlexternal: %s \"%s\" refused: a library is named by a bare name in the "
                 "installation's library folder, without \"/\" or \"..\"",
                 key, name);
    return false;
  }
  dl_lib_name(full, name, kLibOptions);
  return full[0] != '\0';
}

// Loads `routine` from the library named by configuration key `key`.
qvl_ext_routine_t load_routine(const char* library, const char* key, const char* routine) {
  char full[DL_LIB_NAME_SIZE];
  if (!routine[0] || !library_file(library, key, full)) return nullptr;
  void* ptr = nullptr;
  dl::Status st;
  if (dl_lib_load_routine(full, routine, &ptr, &st) != 0 || !ptr) {
    dl_trace_msg("qvlexternal: routine %s not loaded from %s: %s", routine, full, st.what());
    return nullptr;
  }
  return reinterpret_cast<qvl_ext_routine_t>(ptr);
}

void free_base(qvl_ext_base_info_t* bi) {
  if (!bi) return;
  if (bi->ktconnect_instance && KtdisconnectRoutine) {
    ktstatus kst;
    dl_init_kt_status(&kst);
    int rc = KtdisconnectRoutine(bi->ktconnect_instance, "", &kst);
    EXT_DEBUG("qvlexternal called ktdisconnect for instance %d, status %d\n",
              bi->ktconnect_instance, rc);
  }
  if (bi->QvlExtColumnPtrs) {
    for (int i = 0; i < bi->NumTableColumnSections; ++i) {
      qvl_ext_column_entry_t* ce = bi->QvlExtColumnPtrs[i];
      if (!ce) continue;
      if (ce->UserDefinedFieldOffsets) VK_FREE(ce->UserDefinedFieldOffsets);
      if (ce->ParsingRoutines) VK_FREE(ce->ParsingRoutines);
      VK_FREE(ce);
    }
    VK_FREE(bi->QvlExtColumnPtrs);
  }
  if (bi->ParsingRoutines) VK_FREE(bi->ParsingRoutines);
  if (bi->xf_ini_handle > 0) {
    dl::Status st;
    dl_ini_close(bi->xf_ini_handle, &st);
  }
  // The password is cleared before the record's memory goes back.
  std::memset(bi->Password, 0, sizeof bi->Password);
  VK_FREE(bi);
}

// Reads the configuration file of a new base record; sets no_xf_file when
// it counts as absent.
void read_config(qvl_ext_base_info_t* bi) {
  char name[300];
  std::snprintf(name, sizeof name, "%sXF", bi->root_name);
  struct stat sb;
  if (::stat(name, &sb) != 0) {
    bi->no_xf_file = 1;
    return;
  }
  dl::Status st;
  int h = dl_ini_open(name, "", 0, nullptr, &st);
  if (h < 0) {
    bi->no_xf_file = 1;
    return;
  }
  bi->xf_ini_handle = h;
  if (sb.st_mode & S_IROTH)
    dl_trace_msg("qvlexternal: warning: external parsing configuration %s is readable by "
                 "others and may hold a password",
                 name);
  char style[512];
  if (!ini_string(h, kGeneral, "ConnectStyle", sizeof style, style)) {
    bi->no_xf_file = 1;
    return;
  }
  if (dl_locale_stricmp(style, "DBOPEN") == 0) {
    bi->xf_style = 1;
    if (!ini_string(h, kGeneral, "IndexingDatabase", sizeof bi->EnvNameorDB, bi->EnvNameorDB)) {
      bi->no_xf_file = 1;
      return;
    }
  } else if (dl_locale_stricmp(style, "KTCONNECT") == 0) {
    bi->xf_style = 2;
    if (!ini_string(h, kGeneral, "KetterlineEnvironment", sizeof bi->EnvNameorDB,
                    bi->EnvNameorDB)) {
      bi->no_xf_file = 1;
      return;
    }
    ini_string(h, kGeneral, "KetterlineUserName", sizeof bi->Username, bi->Username);
  } else {
    bi->no_xf_file = 1;
    return;
  }
  if (!ini_string(h, kGeneral, "Password", sizeof bi->Password, bi->Password))
    bi->Password[0] = '\0';
  if (!ini_string(h, kGeneral, "LoggingOnOffFlag", sizeof bi->LoggingOnFlag, bi->LoggingOnFlag))
    bi->LoggingOnFlag[0] = '\0';
  if (!ini_string(h, kGeneral, "IndexingActivityLogFile", sizeof bi->LogFile, bi->LogFile))
    bi->LogFile[0] = '\0';
  if (!ini_string(h, kGeneral, "DocumentRoot", sizeof bi->DocumentRoot, bi->DocumentRoot))
    bi->DocumentRoot[0] = '\0';
  if (!ini_int(h, kGeneral, "MaxUserRoutinesPerColumn", &bi->MaxUserRoutinesPerColumn))
    bi->MaxUserRoutinesPerColumn = kDefaultRoutines;
  if (bi->MaxUserRoutinesPerColumn < 0 || bi->MaxUserRoutinesPerColumn > kMaxRoutines) {
    dl_trace_msg("qvlexternal: MaxUserRoutinesPerColumn %d of %s is out of range 0-%d",
                 bi->MaxUserRoutinesPerColumn, name, kMaxRoutines);
    bi->no_xf_file = 1;
    return;
  }
  int types = dl_ini_section_entry_count(h, kSupported, &st);
  bi->NumSupportedExternalTypes = std::max(0, types - 1);
  if (bi->NumSupportedExternalTypes > 0) {
    bi->ParsingRoutines = static_cast<qvl_ext_parsing_routine_t*>(
        VK_CALLOC(static_cast<size_t>(bi->NumSupportedExternalTypes),
                  sizeof(qvl_ext_parsing_routine_t)));
    if (!bi->ParsingRoutines) {
      bi->no_xf_file = 1;
      return;
    }
  }
  int sections = dl_ini_section_count(h, &st);
  bi->NumTableColumnSections = std::max(0, sections - 2);
  if (bi->NumTableColumnSections > 0) {
    bi->QvlExtColumnPtrs = static_cast<qvl_ext_column_entry_t**>(
        VK_CALLOC(static_cast<size_t>(bi->NumTableColumnSections),
                  sizeof(qvl_ext_column_entry_t*)));
    if (!bi->QvlExtColumnPtrs) {
      bi->NumTableColumnSections = 0;
      bi->no_xf_file = 1;
      return;
    }
  }
  if (!ini_string(h, kGeneral, "LibraryName", sizeof bi->LibraryName, bi->LibraryName))
    dl_strncpy(bi->LibraryName, kDefaultLibrary, sizeof bi->LibraryName);
  if (!ini_int(h, kGeneral, "MaxFileSize", &bi->MaxFileSize)) bi->MaxFileSize = kDefaultMaxFileSize;
}

// The base record of `id`, created and read from the configuration when new;
// null for ids 0 and 0x2020 and when no memory is left.
qvl_ext_base_info_t* base_record(short* base) {
  int id = base[0] & 0x3fff;
  if (id == 0 || id == 0x2020) return nullptr;
  int free_slot = -1;
  for (int i = 0; i < qvl_ext_high_lcb_slot; ++i) {
    qvl_ext_base_info_t* bi = QvlExtBasePtrs[i];
    if (bi && bi->base_id == id) return bi;
    if (!bi && free_slot < 0) free_slot = i;
  }
  if (free_slot < 0) {
    int grown = qvl_ext_high_lcb_slot + kBaseSlots;
    auto** table = static_cast<qvl_ext_base_info_t**>(dl_mem_icalloc(
        DL_MEM_OVHD_HANDLE, static_cast<size_t>(grown), sizeof(qvl_ext_base_info_t*), 0,
        __FILE__, __LINE__));
    if (!table) return nullptr;
    std::memcpy(table, QvlExtBasePtrs,
                static_cast<size_t>(qvl_ext_high_lcb_slot) * sizeof(qvl_ext_base_info_t*));
    dl_mem_ifree(DL_MEM_OVHD_HANDLE, QvlExtBasePtrs, __FILE__, __LINE__);
    QvlExtBasePtrs = table;
    free_slot = qvl_ext_high_lcb_slot;
    qvl_ext_high_lcb_slot = grown;
  }
  auto* bi = static_cast<qvl_ext_base_info_t*>(VK_CALLOC(1, sizeof(qvl_ext_base_info_t)));
  if (!bi) return nullptr;
  bi->base_id = static_cast<int16_t>(id);
  const char* name = reinterpret_cast<const char*>(base + 1);
  size_t n = 0;
  while (n < 255 && name[n]) ++n;
  std::memcpy(bi->root_name, name, n);
  bi->root_name[n] = '\0';
  QvlExtBasePtrs[free_slot] = bi;
  read_config(bi);
  return bi;
}

bool load_kt_routines() {
  if (KtRoutinesLoaded) return true;
  EXT_DEBUG("loading kt routines...\n");
  char full[DL_LIB_NAME_SIZE];
  dl_lib_name(full, kKtLibrary, kLibOptions);
  const char* names[3] = {"ktconnect", "kttableinfo", "ktdisconnect"};
  void* ptrs[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    EXT_DEBUG("loading kt routine %s from %s\n", names[i], full);
    dl::Status st;
    if (dl_lib_load_routine(full, names[i], &ptrs[i], &st) != 0 || !ptrs[i]) {
      dl_trace_msg("qvlexternal: %s not loaded from %s: %s", names[i], full, st.what());
      return false;
    }
    if (i == 0) EXT_DEBUG("kt routine %s loaded, KtconnectRoutine is %p\n", names[i], ptrs[i]);
  }
  KtconnectRoutine = reinterpret_cast<dl_kt_connect_fn>(ptrs[0]);
  KttableinfoRoutine = reinterpret_cast<dl_kt_t1_int_data_fn>(ptrs[1]);
  KtdisconnectRoutine = reinterpret_cast<dl_kt_inst_fn>(ptrs[2]);
  KtRoutinesLoaded = 1;
  EXT_DEBUG("loaded kt routines...\n");
  return true;
}

int32_t get_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Locates the row fields of a column entry through the access layer's
// column layout of the table.
void locate_fields(qvl_ext_base_info_t* bi, qvl_ext_column_entry_t* ce) {
  if (!bi->ktconnect_instance) {
    EXT_DEBUG("connecting to kt environment %s, KtconnectRoutine is %p\n", bi->EnvNameorDB,
              reinterpret_cast<void*>(KtconnectRoutine));
    ktstatus kst;
    dl_init_kt_status(&kst);
    int instance = 0;
    if (KtconnectRoutine(bi->EnvNameorDB, "DA R", &kst, bi->Username, bi->Password, &instance) !=
            0 ||
        instance == 0)
      return;
    bi->ktconnect_instance = instance;
    EXT_DEBUG("connected to kt...\n");
  }
  uint8_t head[VK_KTTBL_SIZE];
  std::memset(head, 0, sizeof head);
  ktstatus kst;
  dl_init_kt_status(&kst);
  if (KttableinfoRoutine(bi->ktconnect_instance, "", &kst, ce->TableName, VK_KTTBL_SIZE, head))
    return;
  int total = get_i32(head + VK_KTTBL_TOTAL_SIZE);
  int ncols = get_i32(head + VK_KTTBL_NUM_COLS);
  if (total < VK_KTTBL_SIZE || total > (64 << 20) || ncols < 0) return;
  auto* answer = static_cast<uint8_t*>(VK_CALLOC(1, static_cast<size_t>(total)));
  if (!answer) return;
  dl_init_kt_status(&kst);
  if (KttableinfoRoutine(bi->ktconnect_instance, "BASIC_COLUMNS", &kst, ce->TableName, total,
                         answer)) {
    VK_FREE(answer);
    return;
  }
  long at = get_i32(answer + VK_KTTBL_COLS_OFFSET);
  // Every column record must lie inside the answer.
  if (at < 0 || at + static_cast<long>(ncols) * VK_KTBASIC_COL_SIZE > total) {
    VK_FREE(answer);
    return;
  }
  struct Named {
    const char* name;
    int *offset, *length, *type;
  } fields[] = {
      {ce->FiletypeField, &ce->FiletypeFieldOffset, &ce->FiletypeFieldLength, nullptr},
      {ce->OptionField, &ce->OptionFieldOffset, &ce->OptionFieldLength, nullptr},
      {ce->StartNumField, &ce->StartNumFieldOffset, &ce->StartNumFieldLength,
       &ce->StartNumFieldType},
      {ce->StopNumField, &ce->StopNumFieldOffset, &ce->StopNumFieldLength, &ce->StopNumFieldType},
      {ce->SkipFlagField, &ce->SkipFlagFieldOffset, &ce->SkipFlagFieldLength,
       &ce->SkipFlagFieldType},
  };
  auto offset_of = [&](const char* name, int* len, int* type) {
    long sum = 0;
    for (int c = 0; c < ncols; ++c) {
      const uint8_t* col = answer + at + static_cast<long>(c) * VK_KTBASIC_COL_SIZE;
      char cname[69];
      std::memcpy(cname, col + VK_KTBASIC_COL_NAME, 68);
      cname[68] = '\0';
      int clen = get_i32(col + VK_KTBASIC_COL_LENGTH);
      if (std::strcmp(cname, name) == 0) {
        if (len) *len = std::max(0, clen);
        if (type) *type = get_i32(col + VK_KTBASIC_COL_DATATYPE);
        return static_cast<int>(sum);
      }
      sum += std::max(0, clen);
    }
    return -1;
  };
  for (Named& f : fields) {
    if (!f.name[0]) continue;
    int len = 0, type = 0;
    int off = offset_of(f.name, &len, &type);
    if (off < 0) continue;
    *f.offset = off;
    *f.length = len;
    if (f.type) *f.type = type;
  }
  if (ce->NumUserDefinedFields > 0 && ce->UserDefinedFieldOffsets) {
    const char* p = ce->UserDefinedFields;
    int taken = 0;
    while (taken < ce->NumUserDefinedFields && *p) {
      while (*p == ' ') ++p;
      const char* end = std::strchr(p, ',');
      size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
      char name[256];
      n = std::min(n, sizeof name - 1);
      std::memcpy(name, p, n);
      name[n] = '\0';
      int off = offset_of(name, nullptr, nullptr);
      ce->UserDefinedFieldOffsets[taken++] = off < 0 ? 0 : off;
      p = end ? end + 1 : p + std::strlen(p);
    }
    if (taken < ce->NumUserDefinedFields) ce->NumUserDefinedFields = 0;
  }
  VK_FREE(answer);
}

// The column entry of a table and column: loaded earlier, or made from the
// section "table.column"; null when there is none.
qvl_ext_column_entry_t* column_entry(qvl_ext_base_info_t* bi, const char* table,
                                     const char* column) {
  for (int i = 0; i < bi->NumTableColumnSections; ++i) {
    qvl_ext_column_entry_t* ce = bi->QvlExtColumnPtrs[i];
    if (ce && dl_locale_stricmp(ce->TableName, table) == 0 &&
        dl_locale_stricmp(ce->ColumnName, column) == 0)
      return ce;
  }
  char section[DL_INI_NAME_MAX + 1];
  if (std::snprintf(section, sizeof section, "%s.%s", table, column) >= static_cast<int>(sizeof section))
    return nullptr;
  dl::Status st;
  int h = bi->xf_ini_handle;
  if (dl_ini_section_entry_count(h, section, &st) < 1) return nullptr;
  EXT_DEBUG("found table/column section...\n");
  int slot = 0;
  while (slot < bi->NumTableColumnSections && bi->QvlExtColumnPtrs[slot]) ++slot;
  if (slot == bi->NumTableColumnSections) return nullptr;
  auto* ce = static_cast<qvl_ext_column_entry_t*>(VK_CALLOC(1, sizeof(qvl_ext_column_entry_t)));
  if (!ce) return nullptr;
  dl_strncpy(ce->TableName, table, sizeof ce->TableName);
  dl_strncpy(ce->ColumnName, column, sizeof ce->ColumnName);
  bi->QvlExtColumnPtrs[slot] = ce;
  EXT_DEBUG("found table/column section, ECE loaded...\n");
  ++bi->NumColumnEntriesLoaded;

  struct {
    const char* key;
    char* out;
    int room;
  } keys[] = {
      {"DefaultFileTypes", ce->DefaultFileType, sizeof ce->DefaultFileType},
      {"TypeField", ce->FiletypeField, sizeof ce->FiletypeField},
      {"Options", ce->DefaultOptions, sizeof ce->DefaultOptions},
      {"OptionField", ce->OptionField, sizeof ce->OptionField},
      {"IndexingRoutine", ce->Default_EPR.RoutineName, sizeof ce->Default_EPR.RoutineName},
      {"RoutineLibrary", ce->RoutineLibrary, sizeof ce->RoutineLibrary},
      {"StartNumField", ce->StartNumField, sizeof ce->StartNumField},
      {"StopNumField", ce->StopNumField, sizeof ce->StopNumField},
      {"RecordBasedOffsetsFlag", ce->RecordBasedOffsetsFlag, sizeof ce->RecordBasedOffsetsFlag},
      {"CompressBuffer", ce->CompressBuffer, sizeof ce->CompressBuffer},
      {"SkipFlagField", ce->SkipFlagField, sizeof ce->SkipFlagField},
      {"LoggingOnOffFlag", ce->LoggingOnOffFlag, sizeof ce->LoggingOnOffFlag},
      {"UserDefinedFields", ce->UserDefinedFields, sizeof ce->UserDefinedFields},
  };
  for (auto& k : keys)
    if (!ini_string(h, section, k.key, k.room, k.out)) k.out[0] = '\0';
  if (!ce->RoutineLibrary[0]) dl_strncpy(ce->RoutineLibrary, bi->LibraryName, sizeof ce->RoutineLibrary);
  dl_locale_strupr(ce->RecordBasedOffsetsFlag);
  dl_locale_strupr(ce->CompressBuffer);
  if (!ini_int(h, section, "NumberofUserDefinedFields", &ce->NumUserDefinedFields) ||
      ce->NumUserDefinedFields < 0 || ce->NumUserDefinedFields > kMaxRoutines)
    ce->NumUserDefinedFields = 0;
  if (ce->NumUserDefinedFields > 0) {
    ce->UserDefinedFieldOffsets =
        static_cast<int*>(VK_CALLOC(static_cast<size_t>(ce->NumUserDefinedFields), sizeof(int)));
    if (!ce->UserDefinedFieldOffsets) return nullptr;
  }
  bool layout = ce->NumUserDefinedFields > 0 || ce->FiletypeField[0] || ce->OptionField[0] ||
                ce->StartNumField[0] || ce->StopNumField[0] || ce->SkipFlagField[0];
  if (layout && bi->xf_style == 2) {
    if (!load_kt_routines()) return nullptr;
    locate_fields(bi, ce);
  }
  ce->ParsingRoutines = static_cast<qvl_ext_parsing_routine_t*>(
      VK_CALLOC(static_cast<size_t>(std::max(1, bi->MaxUserRoutinesPerColumn)),
                sizeof(qvl_ext_parsing_routine_t)));
  if (!ce->ParsingRoutines) return nullptr;
  ce->NumUserRoutines = bi->MaxUserRoutinesPerColumn;
  return ce;
}

// The routine of file type `type` among `slots`, loading it into the first
// free slot from `library` (configuration key `libkey`) under the key
// "<type>.Routine" of `section`.
qvl_ext_parsing_routine_t* find_routine(qvl_ext_base_info_t* bi, qvl_ext_parsing_routine_t* slots,
                                        int nslots, const char* section, const char* library,
                                        const char* libkey, const char* type) {
  for (int i = 0; i < nslots; ++i) {
    qvl_ext_parsing_routine_t* s = &slots[i];
    if (s->FileType[0]) {
      if (std::strcmp(s->FileType, type) == 0) return s;
      continue;
    }
    char key[128];
    std::snprintf(key, sizeof key, "%s.Routine", type);
    if (!ini_string(bi->xf_ini_handle, section, key, sizeof s->RoutineName, s->RoutineName)) {
      s->RoutineName[0] = '\0';
      return nullptr;
    }
    EXT_DEBUG("qvlexternal looking for %s in %s\n", s->RoutineName, library);
    s->ParsingRoutine = load_routine(library, libkey, s->RoutineName);
    if (!s->ParsingRoutine) return nullptr;
    EXT_DEBUG("   loaded %s from %s...\n", key, section);
    dl_strncpy(s->FileType, type, sizeof s->FileType);
    return s;
  }
  return nullptr;
}

// Confines a document name to the base's DocumentRoot: opens it component by
// component below the root without following symbolic links. The descriptor,
// or -1 with errno set (EACCES for a name outside the root).
int open_confined(const char* root, const char* name) {
  size_t rn = std::strlen(root);
  while (rn > 1 && root[rn - 1] == '/') --rn;
  const char* rel = name;
  if (name[0] == '/') {
    if (std::strncmp(name, root, rn) != 0 || (name[rn] != '/' && rn > 1)) {
      errno = EACCES;
      return -1;
    }
    rel = name + rn;
  }
  int dir = ::open(std::string(root, rn).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::string path(rel);
  size_t pos = 0;
  int fd = -1;
  while (true) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    size_t end = path.find('/', pos);
    std::string comp = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (comp.empty() || comp == "..") {
      ::close(dir);
      errno = EACCES;
      return -1;
    }
    bool last = end == std::string::npos || path.find_first_not_of('/', end) == std::string::npos;
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    int next = ::openat(dir, comp.c_str(), flags);
    ::close(dir);
    if (next < 0) return -1;
    if (last) {
      fd = next;
      break;
    }
    dir = next;
    pos = end;
  }
  return fd;
}

// The built-in default reader: the file named by the value's first bytes.
char* default_reader(const qvl_ext_base_info_t* bi, const char* value, int* length) {
  int n = std::min(*length, kDefaultNameMax);
  if (n < 0) n = 0;
  char name[kDefaultNameMax + 1];
  std::memcpy(name, value, static_cast<size_t>(n));
  while (n > 0 && static_cast<signed char>(name[n - 1]) <= 32) --n;
  name[n] = '\0';
  if (n == 0) {
    *length = 0;
    qvl_ext_buffer[0] = '\0';
    return qvl_ext_buffer;
  }
  bool confined = bi && !bi->no_xf_file && bi->DocumentRoot[0];
  int fd = confined ? open_confined(bi->DocumentRoot, name)
                    : dl_iposix_open(name, O_RDONLY, 0, 0, __FILE__, __LINE__);
  if (fd < 0) {
    if (confined)
      dl_trace_msg("qvlexternal: document %s not read below DocumentRoot %s: %s", name,
                   bi->DocumentRoot, std::strerror(errno));
    *length = 0;
    return nullptr;
  }
  int got = 0;
  bool failed = false;
  while (got < QVL_EXT_TEXT_MAX) {
    ssize_t r = ::read(fd, qvl_ext_buffer + got, static_cast<size_t>(QVL_EXT_TEXT_MAX - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failed = true;
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  if (confined)
    ::close(fd);
  else
    dl_iposix_close(fd, __FILE__, __LINE__);
  if (failed) {
    *length = 0;
    return nullptr;
  }
  qvl_ext_buffer[got] = '\0';
  *length = got;
  max_length_was = std::max(max_length_was, got);
  return qvl_ext_buffer;
}

// Converts a row field to a 4-byte integer; false when it does not convert.
bool field_int(const uint8_t* row, int offset, int length, int type, int* out) {
  int32_t v = 0;
  if (dl_data_convert(row + offset, type, length, &v, kIntType, 4, 0) != 0) return false;
  *out = v;
  return true;
}

void close_base(short* base) {
  int id = base ? base[0] & 0x3fff : 0;
  EXT_DEBUG("qvlexternal closing base %d, max length was %d\n", id, max_length_was);
  for (int i = 0; i < qvl_ext_high_lcb_slot; ++i) {
    qvl_ext_base_info_t* bi = QvlExtBasePtrs[i];
    if (bi && bi->base_id == id) {
      free_base(bi);
      QvlExtBasePtrs[i] = nullptr;
      return;
    }
  }
}

}  // namespace

extern "C" char* qvlexternal(short* BaseIdandName, char* TableName, char* ColumnName,
                             void** ColumnValuePtrs, int* ColumnLength) {
  VK_ENTRY_LOCK();
  if (!TableName) {
    if (qvl_ext_initialized) close_base(BaseIdandName);
    return nullptr;
  }
  if (!setup() || !BaseIdandName || !ColumnLength) return nullptr;
  qvl_ext_base_info_t* bi = base_record(BaseIdandName);
  if (!ColumnValuePtrs || !ColumnValuePtrs[0]) return nullptr;
  auto* value = static_cast<char*>(ColumnValuePtrs[0]);
  const auto* row = static_cast<const uint8_t*>(ColumnValuePtrs[1]);
  qvl_ext_column_entry_t* ce = nullptr;
  if (bi && !bi->no_xf_file && ColumnName) ce = column_entry(bi, TableName, ColumnName);
  if (!ce) {
    if (qvl_ext_debug == -1) {
      dl_locale_printf("qvlexternal calling default routine, no %s",
                       !bi || bi->no_xf_file
                           ? "XF external configuration file loaded\n"
                           : "Table/Column entry configured in XF external configuration file\n");
      qvl_ext_debug = 1;
    }
    return default_reader(bi, value, ColumnLength);
  }
  // File type: the row's type field, else the column's default type.
  char type[65] = {0};
  if (row && ce->FiletypeField[0] && ce->FiletypeFieldLength > 0) {
    int n = std::min(ce->FiletypeFieldLength, 64);
    std::memcpy(type, row + ce->FiletypeFieldOffset, static_cast<size_t>(n));
    type[n] = '\0';
    n = static_cast<int>(std::strlen(type));
    while (n > 0 && type[n - 1] == ' ') type[--n] = '\0';
  } else if (ce->DefaultFileType[0]) {
    dl_strncpy(type, ce->DefaultFileType, sizeof type);
  }
  qvl_ext_parsing_routine_t* r = nullptr;
  if (type[0]) {
    char section[DL_INI_NAME_MAX + 1];
    std::snprintf(section, sizeof section, "%s.%s", ce->TableName, ce->ColumnName);
    r = find_routine(bi, ce->ParsingRoutines, ce->NumUserRoutines, section, ce->RoutineLibrary,
                     "RoutineLibrary", type);
    if (!r)
      r = find_routine(bi, bi->ParsingRoutines, bi->NumSupportedExternalTypes, kSupported,
                       bi->LibraryName, "LibraryName", type);
    if (!r) type[0] = '\0';
  }
  if (!type[0]) {
    qvl_ext_parsing_routine_t* d = &ce->Default_EPR;
    if (!d->ParsingRoutine && d->RoutineName[0]) {
      EXT_DEBUG("qvlexternal looking for %s in %s\n", d->RoutineName, ce->RoutineLibrary);
      d->ParsingRoutine = load_routine(ce->RoutineLibrary, "RoutineLibrary", d->RoutineName);
      if (d->ParsingRoutine) {
        EXT_DEBUG("   loaded default column parsing routine %s...\n", d->RoutineName);
        dl_strncpy(d->FileType, "Default", sizeof d->FileType);
      }
    }
    if (d->ParsingRoutine) r = d;
    // The base's default routine has no configured name: it never loads.
    if (!r) return default_reader(bi, value, ColumnLength);
  }
  if (row && ce->SkipFlagFieldLength > 0) {
    int skip = 0;
    if (field_int(row, ce->SkipFlagFieldOffset, ce->SkipFlagFieldLength, ce->SkipFlagFieldType,
                  &skip) &&
        skip != 0) {
      *ColumnLength = 0;
      qvl_ext_buffer[0] = '\0';
      return qvl_ext_buffer;
    }
  }
  char options[QVL_EXT_OPTIONS_MAX + 1];
  size_t at = 0;
  auto add = [&](const char* fmt, const char* text, int num, int textlen) {
    if (at >= sizeof options - 1) return;
    int n = textlen >= 0 ? std::snprintf(options + at, sizeof options - at, fmt, textlen, text)
                         : (text ? std::snprintf(options + at, sizeof options - at, fmt, text)
                                 : std::snprintf(options + at, sizeof options - at, fmt, num));
    if (n > 0) at = std::min(sizeof options - 1, at + static_cast<size_t>(n));
  };
  add("%s", ce->DefaultOptions, 0, -1);
  if (row && ce->OptionFieldLength > 0) {
    const char* f = reinterpret_cast<const char*>(row + ce->OptionFieldOffset);
    int n = static_cast<int>(strnlen(f, static_cast<size_t>(ce->OptionFieldLength)));
    add(" %.*s", f, 0, n);
  }
  int num = 0;
  if (row && ce->StartNumFieldLength > 0 &&
      field_int(row, ce->StartNumFieldOffset, ce->StartNumFieldLength, ce->StartNumFieldType, &num))
    add(" START=%d", nullptr, num, -1);
  if (row && ce->StopNumFieldLength > 0 &&
      field_int(row, ce->StopNumFieldOffset, ce->StopNumFieldLength, ce->StopNumFieldType, &num))
    add(" STOP=%d", nullptr, num, -1);
  if (std::strncmp(ce->RecordBasedOffsetsFlag, "ON", 2) == 0) add("%s", " RECORD_OFFSETS", 0, -1);
  if (std::strncmp(ce->CompressBuffer, "ON", 2) == 0) add("%s", " COMPRESS_BUFFER", 0, -1);
  if (qvl_ext_debug) add("%s", " DEBUG", 0, -1);
  options[at] = '\0';

  // A confined base hands the routine the checked full name of the document.
  char confined[512];
  char* file = value;
  int file_len = *ColumnLength;
  if (bi->DocumentRoot[0]) {
    char name[256];
    int n = std::max(0, std::min(*ColumnLength, 255));
    std::memcpy(name, value, static_cast<size_t>(n));
    while (n > 0 && static_cast<signed char>(name[n - 1]) <= 32) --n;
    name[n] = '\0';
    int fd = n ? open_confined(bi->DocumentRoot, name) : -1;
    if (fd < 0) {
      dl_trace_msg("qvlexternal: document %s not read below DocumentRoot %s: %s", name,
                   bi->DocumentRoot, n ? std::strerror(errno) : "empty name");
      *ColumnLength = 0;
      return nullptr;
    }
    ::close(fd);
    std::snprintf(confined, sizeof confined, "%s%s%s", name[0] == '/' ? "" : bi->DocumentRoot,
                  name[0] == '/' ? "" : "/", name);
    file = confined;
    file_len = static_cast<int>(std::strlen(confined));
  }
  EXT_DEBUG("qvlexternal calling %s for file %.*s\n", r->RoutineName, *ColumnLength, value);
  qvl_ext_status_t st[QVL_EXT_STATUS_WORDS] = {0};
  int len = QVL_EXT_TEXT_MAX;
  int rc = r->ParsingRoutine(file, file_len, options, st, qvl_ext_buffer, &len, BaseIdandName,
                             TableName, ColumnName, nullptr, nullptr);
  if (rc != 0 || len < 0 || len > QVL_EXT_TEXT_MAX) {
    if (rc == 0)
      dl_trace_msg("qvlexternal: routine %s returned a length of %d", r->RoutineName, len);
    *ColumnLength = 0;
    qvl_ext_buffer[0] = '\0';
    return nullptr;
  }
  EXT_DEBUG("   %s returned %d bytes of keywords %.*s...\n", r->RoutineName, len,
            std::min(len, 160), qvl_ext_buffer);
  *ColumnLength = len;
  return qvl_ext_buffer;
}
