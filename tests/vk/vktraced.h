// Test helper: runs code in a child process with kernel tracing on and hands
// the trace log's text to a check. Test-only; one trace per child.
#ifndef VORQUAL_TESTS_VKTRACED_H
#define VORQUAL_TESTS_VKTRACED_H

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dltrace.h"
#include "fixtures/dlchild.h"
#include "vktrace.h"

namespace vktest {

// In a child: traces to a log in tmp with the given debug options while run
// runs, then hands the log's text to check.
inline void traced(const dltest::TempDir& tmp, const char* options,
                   const std::function<void()>& run,
                   const std::function<void(const std::string&)>& check) {
  std::string log = tmp.path() + "/trace.log";
  dltest::in_child([&] {
    dl::Status st(1);
    ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
    ASSERT_EQ(vk_debug_config(options, &st), 0);
    run();
    if (::testing::Test::HasFatalFailure()) return;
    dl_trace_close(&st);
    check(dltest::read_file(log));
  });
}

}  // namespace vktest

#endif
