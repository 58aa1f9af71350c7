// Test-only parallel library: the two statistics routines over local files.
// Node N's statistics file of database D is "<KTP_STUB_DIR>/N_D" (named as
// statistics files are: the file on disk ends in "STATS"). Built as
// libqvlktp.so into the tests' library folder; never shipped.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorqual/ktstatus.h"

namespace {

int fail(ktstatus* st, int error, const char* msg0) {
  std::memset(st, 0, sizeof *st);
  st->error = error;
  if (msg0) std::snprintf(st->msgs[0], sizeof st->msgs[0], "%s", msg0);
  return error;
}

std::string node_base(const char* node, const char* database) {
  const char* dir = std::getenv("KTP_STUB_DIR");
  return std::string(dir ? dir : ".") + "/" + node + "_" + database;
}

const int kNoStatus = 10047, kNullArgument = 10036, kNotFound = 10117;

}  // namespace

extern "C" int ktp_get_statsfname(int, const char*, ktstatus* status, const char* node,
                                  const char* database, char* filename) {
  if (!status) return kNoStatus;
  if (!node) return fail(status, kNullArgument, "node");
  if (!database) return fail(status, kNullArgument, "database");
  if (!filename) return fail(status, kNullArgument, "filename");
  std::memset(status, 0, sizeof *status);
  std::snprintf(filename, 256, "%s", node_base(node, database).c_str());
  return 0;
}

extern "C" int ktp_get_statsfile(int, const char*, ktstatus* status, const char* node,
                                 const char* database, const char* to_filename) {
  if (!status) return kNoStatus;
  if (!node) return fail(status, kNullArgument, "node");
  if (!database) return fail(status, kNullArgument, "database");
  if (!to_filename) return fail(status, kNullArgument, "to_filename");
  std::string from = node_base(node, database) + "STATS";
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) {
    fail(status, kNotFound, nullptr);
    std::snprintf(status->buffer, sizeof status->buffer, "%s", from.c_str());
    return kNotFound;
  }
  FILE* out = std::fopen(to_filename, "wb");
  if (!out) {
    std::fclose(in);
    return fail(status, kNotFound, to_filename);
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
  std::fclose(in);
  std::fclose(out);
  std::memset(status, 0, sizeof *status);
  return 0;
}
