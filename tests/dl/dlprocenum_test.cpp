// Listing the host's processes: the own process, a child's arguments, too
// small an array, and processes of other users seen without permission.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/dlchild.h"
#include "dlproc.h"
#include "vorqual/dlmsgno.h"

namespace {

const dl_proc_info_t* find(const std::vector<dl_proc_info_t>& list, size_t n, int pid) {
  for (size_t i = 0; i < n; ++i)
    if (list[i].pid == pid) return &list[i];
  return nullptr;
}

// Lists with an array large enough; the number of records filled.
size_t list_all(std::vector<dl_proc_info_t>* out) {
  out->assign(4096, dl_proc_info_t{});
  dl::Status st(0);
  EXPECT_EQ(dl_proc_enum(static_cast<int>(out->size()), out->data(), &st), 0) << st.error;
  return static_cast<size_t>(st.count);
}

}  // namespace

TEST(ProcEnum, ListsOwnProcessWithParentExecutableAndArguments) {
  std::vector<dl_proc_info_t> list;
  size_t n = list_all(&list);
  ASSERT_GT(n, 0u);
  const dl_proc_info_t* me = find(list, n, getpid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->ppid, getppid());
  char exe[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  EXPECT_STREQ(me->filename, exe);
  std::string args;
  {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::getline(f, args, '\n');
  }
  while (!args.empty() && args.back() == '\0') args.pop_back();
  for (char& c : args)
    if (c == '\0') c = ' ';
  EXPECT_EQ(std::string(me->commandline), args.substr(0, 1024));
  // Records past the count stay zero.
  EXPECT_EQ(list[n].pid, 0);
  EXPECT_EQ(list[n].commandline[0], '\0');
}

TEST(ProcEnum, ArgumentsAreJoinedBySingleBlanks) {
  dl_proc_t proc{};
  dl::Status st(0);
  const char* shv[] = {"sh", "-c", "sleep 30", "a", "b", nullptr};
  ASSERT_EQ(dl_proc_spawn("sh", shv, nullptr, nullptr, nullptr, nullptr, false, 0, 0, &proc, &st),
            0);
  usleep(100000);
  std::vector<dl_proc_info_t> list;
  size_t n = list_all(&list);
  const dl_proc_info_t* child = find(list, n, proc.pid);
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(child->commandline, "sh -c sleep 30 a b");
  EXPECT_EQ(child->ppid, getpid());
  kill(proc.pid, SIGKILL);
  int rc = 0;
  dl_proc_status(&proc, -1, 0, &rc, nullptr, &st);
  dl_proc_close(&proc, &st);
}

TEST(ProcEnum, NoArrayCountsTheProcessesAndSaysTheBufferIsTooSmall) {
  dl::Status st(0);
  EXPECT_EQ(dl_proc_enum(0, nullptr, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_GE(st.count, 1u);
  EXPECT_EQ(st.info, static_cast<int>(st.count));
  std::vector<dl_proc_info_t> two(2);
  EXPECT_EQ(dl_proc_enum(2, two.data(), &st), DL_BUFFER_TOO_SMALL);
  EXPECT_GE(st.count, 2u);
  EXPECT_NE(two[0].pid, 0);
  EXPECT_NE(two[1].pid, 0);
}

TEST(ProcEnum, OtherUsersExecutableIsEmptyWithoutPermission) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  int parent = getpid();
  dltest::in_child([parent] {
    ASSERT_EQ(setgroups(0, nullptr), 0);
    ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
    std::vector<dl_proc_info_t> list;
    size_t n = list_all(&list);
    const dl_proc_info_t* root_proc = find(list, n, parent);
    ASSERT_NE(root_proc, nullptr);
    EXPECT_STREQ(root_proc->filename, "");
    EXPECT_NE(root_proc->commandline[0], '\0');  // the command line is readable by all
    const dl_proc_info_t* me = find(list, n, getpid());
    ASSERT_NE(me, nullptr);
    EXPECT_NE(me->filename[0], '\0');
  });
}
