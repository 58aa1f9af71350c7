// Test-only access-layer library: ktconnect, kttableinfo and ktdisconnect
// for the KTCONNECT style of the external parsing configuration. Never
// shipped. The "environment" is a text file of column lines
// "NAME DATATYPE LENGTH"; every table has those columns. The calls are
// counted for the tests (ktstub_counts).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorqual/ktstatus.h"

namespace {

struct Column {
  std::string name;
  int datatype = 0;
  int length = 0;
};

std::vector<Column> columns;
int connects = 0, tableinfos = 0, disconnects = 0;
char last_user[128];
char last_options[128];
bool had_password = false;

constexpr int kTblSize = 2024;
constexpr int kColSize = 768;

void put_i32(unsigned char* p, int v) { std::memcpy(p, &v, 4); }

}  // namespace

extern "C" {

int ktconnect(const char* env, const char* options, ktstatus_t* status, const char* user,
              const char* password, int* instance) {
  ++connects;
  std::snprintf(last_user, sizeof last_user, "%s", user ? user : "");
  std::snprintf(last_options, sizeof last_options, "%s", options ? options : "");
  had_password = password && *password;
  FILE* f = env ? std::fopen(env, "r") : nullptr;
  if (!f) {
    if (status) status->error = 11001;
    return 11001;
  }
  columns.clear();
  char name[69];
  int type = 0, len = 0;
  while (std::fscanf(f, "%68s %d %d", name, &type, &len) == 3) columns.push_back({name, type, len});
  std::fclose(f);
  *instance = 7;
  return 0;
}

int kttableinfo(int instance, const char* options, ktstatus_t* status, const char* table,
                int length, void* buffer) {
  ++tableinfos;
  int total = kTblSize + static_cast<int>(columns.size()) * kColSize;
  bool cols = options && std::strstr(options, "BASIC_COLUMNS");
  if (instance != 7 || length < (cols ? total : kTblSize)) {
    if (status) status->error = 10090;
    return 10090;
  }
  auto* b = static_cast<unsigned char*>(buffer);
  std::memset(b, 0, static_cast<size_t>(cols ? total : kTblSize));
  put_i32(b + 1820, total);
  put_i32(b + 1872, static_cast<int>(columns.size()));
  put_i32(b + 1876, cols ? kTblSize : 0);
  put_i32(b + 1880, kColSize);
  if (cols) {
    for (size_t i = 0; i < columns.size(); ++i) {
      unsigned char* c = b + kTblSize + i * kColSize;
      put_i32(c, static_cast<int>(i + 1));
      std::snprintf(reinterpret_cast<char*>(c + 4), 68, "%s", columns[i].name.c_str());
      put_i32(c + 224, columns[i].datatype);
      put_i32(c + 264, columns[i].length);
    }
  }
  return 0;
}

int ktdisconnect(int instance, const char* options, ktstatus_t* status) {
  ++disconnects;
  return 0;
}

// Counts of the calls so far, the user name and options of the last connect
// and whether it was given a password.
void ktstub_counts(int* c, int* t, int* d, char* user, char* options, int* password) {
  *c = connects;
  *t = tableinfos;
  *d = disconnects;
  std::snprintf(user, 128, "%s", last_user);
  std::snprintf(options, 128, "%s", last_options);
  *password = had_password ? 1 : 0;
}

// A parsing routine that records the options it was given and returns the
// file name as its text; a file name beginning with "FAIL" returns 5.
char captured_options[300];
int ktstub_capture(char* file, int length, char* options, int* status, char* buffer, int* rlen,
                   short* db, char* table, char* column, int* nuser, char* udata) {
  std::snprintf(captured_options, sizeof captured_options, "%s", options ? options : "");
  if (length >= 4 && std::strncmp(file, "FAIL", 4) == 0) return 5;
  int n = length < *rlen ? length : *rlen;
  std::memcpy(buffer, file, static_cast<size_t>(n));
  *rlen = n;
  return 0;
}

}  // extern "C"
