// Job scripts: header, line kinds, permissions, and scripts run by /bin/sh.

#include "dljob.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../fixtures/dlchild.h"

namespace {

// Runs body with standard output going to `path`.
void with_stdout_to(const std::string& path, const std::function<void()>& body) {
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  body();
  dup2(saved, 1);
  close(saved);
}

// The line one item of a kind becomes, written to a fresh script.
std::string line_of(const std::string& dir, const char* item, int kind, const char* args) {
  std::string path = dir + "/line.sh";
  unlink(path.c_str());
  dl::Status st(0);
  int h = -1;
  EXPECT_EQ(dl_job_open(const_cast<char*>(path.c_str()), 0, nullptr, 0, &h, &st), 0) << st.what();
  EXPECT_EQ(dl_job_write(h, const_cast<char*>(item), kind, const_cast<char*>(args), 0, &st), 0)
      << st.what();
  EXPECT_EQ(dl_job_close(h, 0, &st), 0);
  std::string text = dltest::read_file(path);
  // Drop the two header lines.
  for (int i = 0; i < 2; ++i) text.erase(0, text.find('\n') + 1);
  return text;
}

class JobScripts : public dltest::TempDirTest {};

TEST_F(JobScripts, StandardOutputGetsShellLineBannerAndCreationComment) {
  std::string out = at("stdout.txt");
  dl::Status st(0);
  int h = -1;
  with_stdout_to(out, [&] {
    EXPECT_EQ(dl_job_open(nullptr, 0, const_cast<char*>("nightly"), 0, &h, &st), 0);
  });
  EXPECT_EQ(h, 0);
  EXPECT_EQ(dl_job_close(h, 0, &st), 0);
  std::string text = dltest::read_file(out);
  std::istringstream lines(text);
  std::string l1, l2, l3, rest;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  EXPECT_EQ(l1, "#!/bin/sh");
  EXPECT_EQ(l2, "# nightly");
  EXPECT_EQ(l3.rfind("# File  created ", 0), 0u) << l3;
  EXPECT_GT(l3.size(), std::string("# File  created ").size() + 20);
  EXPECT_FALSE(std::getline(lines, rest));
}

TEST_F(JobScripts, LineKindsAreWrittenAsTheTableSays) {
  struct Case {
    const char* item;
    int kind;
    const char* args;
    const char* line;
  } cases[] = {
      {"echo hi", 0, nullptr, "echo hi\n"},   {"a comment", 1, nullptr, "# a comment\n"},
      {"$HOME/x", 3, nullptr, "\\$HOME/x\n"}, {"plain data", 3, nullptr, "plain data\n"},
      {nullptr, 4, nullptr, "eof\n"},         {"cat", 7, "-n", "cat -n\n"},
      {"cat", 8, nullptr, "cat <<-eof\n"},    {"cat", 8, "-n", "cat -n<<-eof\n"},
      {"raw", 11, nullptr, "raw\n"},          {"ignored", 2, nullptr, "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_of(dir_, c.item, c.kind, c.args), c.line)
        << c.kind << " " << (c.item ? c.item : "");
}

TEST_F(JobScripts, NewScriptHasModeSevenFourFourLessTheUmask) {
  struct Case {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0744}, {077, 0700}, {0, 0744}};
  for (const Case& c : cases) {
    std::string path = at("mode" + std::to_string(c.mask) + ".sh");
    mode_t old = umask(c.mask);
    dl::Status st(0);
    int h = -1;
    int rc = dl_job_open(const_cast<char*>(path.c_str()), 0, nullptr, 0, &h, &st);
    umask(old);
    ASSERT_EQ(rc, 0) << st.what();
    EXPECT_GT(h, 0);
    EXPECT_EQ(dl_job_close(h, 0, &st), 0);
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, c.mode) << std::oct << c.mask;
  }
}

// Data lines reach the command as written: no substitution runs.
TEST_F(JobScripts, HereDocumentDataIsNotExpandedByTheShell) {
  std::string path = at("job.sh");
  std::string out = at("out.txt");
  dl::Status st(0);
  int h = -1;
  ASSERT_EQ(dl_job_open(const_cast<char*>(path.c_str()), 0, nullptr, 0, &h, &st), 0) << st.what();
  const char* data[] = {"$(touch x)", "`touch y`", "back\\slash \\$HOME", "\ttabbed"};
  ASSERT_EQ(dl_job_write(h, const_cast<char*>("cat"), 8, const_cast<char*>("> out.txt "), 0, &st),
            0);
  for (const char* d : data)
    ASSERT_EQ(dl_job_write(h, const_cast<char*>(d), 3, nullptr, 0, &st), 0);
  ASSERT_EQ(dl_job_write(h, nullptr, 4, nullptr, 0, &st), 0);
  ASSERT_EQ(dl_job_close(h, 0, &st), 0);
  auto r = dltest::run_child("/bin/sh", {"sh", "-c", "cd '" + dir_ + "' && /bin/sh ./job.sh"},
                             {"PATH=/usr/bin:/bin"});
  EXPECT_TRUE(r.exited_ok()) << r.out;
  EXPECT_NE(access(at("x").c_str(), F_OK), 0);
  EXPECT_NE(access(at("y").c_str(), F_OK), 0);
  EXPECT_EQ(dltest::read_file(out), "$(touch x)\n`touch y`\nback\\slash \\$HOME\ntabbed\n");
}

TEST_F(JobScripts, DataLineThatWouldEndTheHereDocumentIsRefused) {
  std::string path = at("eof.sh");
  dl::Status st(0);
  int h = -1;
  ASSERT_EQ(dl_job_open(const_cast<char*>(path.c_str()), 0, nullptr, 0, &h, &st), 0);
  for (const char* d : {"eof", "\t\teof"}) {
    EXPECT_EQ(dl_job_write(h, const_cast<char*>(d), 3, nullptr, 0, &st), DL_JOB_END_MARKER_DATA)
        << d;
    EXPECT_STREQ(st.buffer, d);
  }
  EXPECT_EQ(dl_job_write(h, const_cast<char*>("eof "), 3, nullptr, 0, &st), 0);
  EXPECT_EQ(dl_job_close(h, 0, &st), 0);
}

TEST_F(JobScripts, ExistingFileIsKeptWithoutDeleteFlagAndReplacedWithIt) {
  std::string path = at("old.sh");
  dltest::write_file(path, "old content\n");
  dl::Status st(0);
  int h = 7;
  EXPECT_NE(dl_job_open(const_cast<char*>(path.c_str()), 0, nullptr, 0, &h, &st), 0);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(dltest::read_file(path), "old content\n");
  ASSERT_EQ(dl_job_open(const_cast<char*>(path.c_str()), 1, nullptr, 0, &h, &st), 0) << st.what();
  EXPECT_EQ(dl_job_close(h, 0, &st), 0);
  EXPECT_EQ(dltest::read_file(path).rfind("#!/bin/sh\n", 0), 0u);
}

TEST_F(JobScripts, OverLongItemsAreRefusedNotCut) {
  std::string path = at("long.sh");
  dl::Status st(0);
  int h = -1;
  ASSERT_EQ(dl_job_open(const_cast<char*>(path.c_str()), 0, nullptr, 0, &h, &st), 0);
  std::string line(513, 'a'), utility(256, 'u'), args(80, 'x'), dollars(300, '$');
  struct Case {
    const char* item;
    int kind;
    const char* args;
    int limit;
  } cases[] = {{line.c_str(), 0, nullptr, 512},
               {line.c_str() + 2, 1, nullptr, 512},
               {utility.c_str(), 7, nullptr, 255},
               {"cat", 8, args.c_str(), 79},
               {dollars.c_str(), 3, nullptr, 512}};
  for (const Case& c : cases) {
    EXPECT_EQ(dl_job_write(h, const_cast<char*>(c.item), c.kind, const_cast<char*>(c.args), 0, &st),
              DL_ARG_LIST_TOO_LONG)
        << c.kind;
    EXPECT_EQ(st.data[1], c.limit);
  }
  EXPECT_EQ(dl_job_write(h, const_cast<char*>(line.c_str() + 1), 0, nullptr, 0, &st), 0);
  EXPECT_EQ(dl_job_close(h, 0, &st), 0);
}

TEST_F(JobScripts, NullItemOfAKindThatNeedsOneFails) {
  dl::Status st(0);
  EXPECT_EQ(dl_job_write(0, nullptr, 1, nullptr, 0, &st), DL_NULL_ARGUMENT);
}

}  // namespace
