// libFuzzer target: every input is a search condition, compiled, filled by
// the default (restricted) substitution and evaluated, then freed. Inputs
// are taken as text up to their first NUL byte.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dlpred.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string condition(reinterpret_cast<const char*>(data), size);
  condition.resize(condition.find('\0') == std::string::npos ? condition.size()
                                                             : condition.find('\0'));
  dl_pred_t pred;
  dl::Status status(0);
  dl_pred_create(&pred, &status);
  if (dl_pred_process_where(&pred, condition.c_str(), "", &status) == 0 &&
      dl_pred_fill_data(&pred, dl_pred_substitute, nullptr, &status) == 0)
    dl_pred_evaluate(&pred, &status);
  dl_pred_free(&pred, &status);
  return 0;
}
