// qvlversions: prints the banner and what this build holds.

#include <cstdio>

#include "dlcommon.h"
#include "dlmsg.h"

namespace {
const char* const kLibraries[] = {"libqvldl"};
}

int main() {
  std::printf("Vorqual %s\n", VORQUAL_VERSION);
  std::printf("Libraries:");
  for (const char* lib : kLibraries) std::printf(" %s", lib);
  std::printf("\n");
  // A status message from the catalogue shows the installation is complete.
  dl::Status st(0);
  DL_FAIL(&st, DL_FILE_NOT_FOUND);
  dl_status_file_args(&st, "example.dat");
  std::printf("Sample message %d: %s\n", st.error, st.what());
  return 0;
}
