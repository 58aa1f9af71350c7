// Stand-ins for routines of later kernel units, with their final signatures.
// Each block goes when its unit lands.
#include "vkbase.h"

// ---- key listing (dbigetkeys)
// The key listing is not built yet: every call fails with 999 / -500 (mode
// not served), so a sorted get reports the failure instead of a list.
extern "C" int dbigetkeys(short* /*base*/, short* /*mode*/, short* status, short* /*table*/,
                          short* /*keyname*/, char* /*startval*/, int /*startlgth*/,
                          char* /*stopval*/, int /*stoplgth*/, char* /*target*/, int /*count*/,
                          short* /*mask*/, short* /*filter*/, char* /*pqvals*/) {
  if (!status) return VK_FAIL;
  std::memset(status, 0, 16 * sizeof(short));
  return vk_status_finish(status, -500);
}
