// Stand-ins for routines of later kernel units, with their final signatures.
// Each block goes when its unit lands.
#include "vkbase.h"
#include "vkkw.h"

// ---- dbitransfer
// The record transfer is not built yet: a valid mode fails with 888 / -500
// (not served), an invalid one with 888 / -800, and no file is written.
extern "C" void dbitransfer(short* /*base*/, short* mode, short* status, char* /*fname*/,
                            short* /*options*/) {
  if (!status) return;
  int m = mode ? mode[0] : 0;
  status[0] = VKF_FAIL;
  status[VK_ST_CODE] = static_cast<short>(m == 1 || m == 2 ? -500 : -800);
}
