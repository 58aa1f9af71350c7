// Prompting runs in forked children: the service keeps process-wide state and
// writes to standard output, which each child redirects into a file.

#include "dlprompt.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dldata.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dlprompt_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  // Runs body in a child whose standard input is stdin_path and whose
  // standard output goes to a file. The body's result is sent back through a
  // pipe; *exit_code receives the child's exit code.
  struct Run {
    bool returned = false;  // the body returned (the child did not exit early)
    int result = 0;
    int exit_code = -1;
    std::string output;
  };
  Run run(const std::string& stdin_path, const std::function<int()>& body) {
    Run r;
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::string out_path = path("stdout.txt");
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int in = open(stdin_path.c_str(), O_RDONLY);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0) _exit(90);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      int result = body();
      std::fflush(stdout);
      if (write(fds[1], &result, sizeof result) != sizeof result) _exit(91);
      _exit(0);
    }
    close(fds[1]);
    int got = static_cast<int>(read(fds[0], &r.result, sizeof r.result));
    r.returned = got == static_cast<int>(sizeof r.result);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_file(out_path);
    return r;
  }

  std::string dir_;
};

TEST_F(PromptTest, InvalidNumberIsAskedAgainAndResultIsAnswerLength) {
  std::string answers = path("answers");
  write_file(answers, "abc\n12\n");
  int value = -1;
  Run r = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    int rc = dl_prompt("Count: ", &value, nullptr, DL_DT_INTEGER, 4, 0);
    return rc == 2 && value == 12 ? rc : -200 + value;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 2);
  EXPECT_NE(r.output.find("Please enter a valid number\n"), std::string::npos) << r.output;
  // Input is no terminal: the transcript shows the prompt and each answer.
  EXPECT_NE(r.output.find("Count: abc\n"), std::string::npos) << r.output;
}

TEST_F(PromptTest, EndOfPromptFileGivesMinus19AndClosesIt) {
  std::string answers = path("answers");
  write_file(answers, "7\n");
  Run r = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    int value = 0;
    if (dl_prompt("N: ", &value, nullptr, DL_DT_INTEGER, 4, 0) != 1 || value != 7) return -101;
    int rc = dl_prompt("N: ", &value, nullptr, DL_DT_INTEGER, 4, 0);
    if (dl_prompt_filename() != nullptr) return -102;
    return rc;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, DL_PROMPT_END_OF_INPUT);
}

TEST_F(PromptTest, EndOfStandardInputGivesMinus19AndProcessRunsOn) {
  Run r = run("/dev/null", [&] {
    char text[20];
    int first = dl_prompt("Name: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    int second = dl_prompt("Name: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    return first == second ? first : -100;
  });
  ASSERT_TRUE(r.returned) << r.output;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.result, DL_PROMPT_END_OF_INPUT);
  EXPECT_NE(r.output.find("EOF in stdin detected."), std::string::npos);
}

TEST_F(PromptTest, LogShowsStarsForNoEchoAnswer) {
  std::string answers = path("answers");
  std::string log = path("prompt.log");
  write_file(answers, "s3cret\nalice\n");
  Run r = run("/dev/null", [&] {
    setenv("DL_PROMPT_LOG", log.c_str(), 1);
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    char pw[20], user[20];
    if (dl_prompt("Password: ", pw, nullptr, DL_DT_STRING, sizeof pw, DL_PROMPT_NOECHO) != 6)
      return -101;
    if (std::strcmp(pw, "s3cret") != 0) return -102;
    return dl_prompt("\nUser: ", user, nullptr, DL_DT_STRING, sizeof user, 0);
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 5);
  std::string text = read_file(log);
  EXPECT_EQ(text, "/* Password:  */ ********\n\n/* User:  */ alice\n");
  EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << r.output;
}

TEST_F(PromptTest, LogHonoursUmaskAndRefusesSymbolicLink) {
  std::string log = path("prompt.log");
  std::string victim = path("victim");
  std::string link = path("link.log");
  write_file(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  Run r = run("/dev/null", [&] {
    umask(077);
    dl::Status st(0);
    if (dl_prompt_open_log(log.c_str(), &st) != 0) return -100;
    if (dl_prompt_open_log(link.c_str(), &st) == 0) return -101;
    return dl_prompt_error() == st.error ? 0 : -102;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 0);
  struct stat sb;
  ASSERT_EQ(stat(log.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(PromptTest, UnopenableLogMakesServiceFail) {
  Run r = run("/dev/null", [&] {
    setenv("DL_PROMPT_LOG", (dir_ + "/no/such/dir/log").c_str(), 1);
    char text[8];
    int first = dl_prompt("X: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    int second = dl_prompt("X: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    return first == -1 && second == -1 ? dl_prompt_error() : -100;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, DL_MODULE_FAILED);
}

struct TokenCase {
  const char* answer;
  int expected;
};

TEST_F(PromptTest, TokenAnswersReturnTheirActions) {
  const TokenCase cases[] = {{"^", -5},    {"^^", -6},   {"?", -3},   {"??", -4},
                             {"/h   ", -4}, {"quit", -17}, {"/D", -1}, {"//", -9}};
  for (const auto& c : cases) {
    std::string answers = path("answers");
    write_file(answers, std::string(c.answer) + "\n");
    Run r = run("/dev/null", [&] {
      dl::Status st(0);
      if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
      char text[16];
      return dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    });
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.result, c.expected) << c.answer;
  }
}

TEST_F(PromptTest, QuitTokenAsksAndGoesOnUnlessYes) {
  std::string answers = path("answers");
  write_file(answers, "/q  \nno\nQUITTER\n");
  Run r = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    char text[16];
    int first = dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    if (first != DL_PROMPT_DECLINED_EXIT) return -101;
    return dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 7);  // QUITTER is no token
  EXPECT_NE(r.output.find("Do you really want to exit? "), std::string::npos);

  write_file(answers, "/Q\nyes\n");
  Run q = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    char text[16];
    return dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
  });
  EXPECT_FALSE(q.returned);
  EXPECT_EQ(q.exit_code, 0);
}

TEST_F(PromptTest, EmptyAnswers) {
  std::string answers = path("answers");
  write_file(answers, "\n   \nok\n\n   \n");
  Run r = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    char text[8];
    // Required: the empty and the blank answer (trimmed) are asked again.
    int rc = dl_prompt("R: ", text, nullptr, DL_DT_STRING, sizeof text,
                       static_cast<int>(DL_PROMPT_REQUIRED | DL_PROMPT_TRIM));
    if (rc != 2 || std::strcmp(text, "ok") != 0) return -101;
    char chars[4] = {'x', 'x', 'x', 'x'};
    if (dl_prompt("C: ", chars, nullptr, DL_DT_CHARACTER, 4, 0) != 0) return -102;
    if (std::memcmp(chars, "    ", 4) != 0) return -103;
    return dl_prompt("B: ", text, nullptr, DL_DT_STRING, sizeof text,
                     static_cast<int>(DL_PROMPT_TRIM));
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 0);
  size_t first = r.output.find("Response is required\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.output.find("Response is required\n", first + 1), std::string::npos);
}

TEST_F(PromptTest, CommentsAreCutFromTheAnswer) {
  std::string answers = path("answers");
  write_file(answers, "ab/* note */  cd/* open\n");
  Run r = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(answers.c_str(), &st) != 0) return -100;
    char text[32];
    int rc = dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text,
                       static_cast<int>(DL_PROMPT_COMMENTS));
    return std::strcmp(text, "abcd/* open") == 0 ? rc : -101;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 11);
}

TEST_F(PromptTest, IllegalOptionsAndLengthFail) {
  Run r = run("/dev/null", [&] {
    char text[8];
    int a = dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text,
                      static_cast<int>(DL_PROMPT_LEFT | DL_PROMPT_RIGHT));
    int b = dl_prompt("T: ", text, nullptr, DL_DT_CHARACTER, 0, 0);
    return a == -1 && b == -1 ? 0 : -100;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 0);
  EXPECT_NE(r.output.find("Illegal combination of options\n"), std::string::npos);
  EXPECT_NE(r.output.find("Illegal length\n"), std::string::npos);
}

TEST_F(PromptTest, AnswerFromEnvironmentVariable) {
  Run r = run("/dev/null", [&] {
    setenv("DLPROMPT_TEST_ANSWER", "42", 1);
    int value = 0;
    int rc = dl_prompt("N: ", &value, "DLPROMPT_TEST_ANSWER", DL_DT_INTEGER, 4, 0);
    return value == 42 ? rc : -100;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.output, "N: 42\n");
}

TEST_F(PromptTest, SecondFileDefersFirstAndThirdFails) {
  std::string a = path("a"), b = path("b"), c = path("c");
  write_file(a, "from-a\n");
  write_file(b, "from-b\n");
  write_file(c, "from-c\n");
  Run r = run("/dev/null", [&] {
    dl::Status st(0);
    if (dl_prompt_open(a.c_str(), &st) != 0 || dl_prompt_open(b.c_str(), &st) != 0) return -100;
    if (dl_prompt_open(c.c_str(), &st) != DL_PROMPT_NESTED) return -101;
    if (std::strcmp(dl_prompt_filename(), b.c_str()) != 0) return -102;
    char text[16];
    dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    if (std::strcmp(text, "from-b") != 0) return -103;
    if (dl_prompt_close(&st) != 0) return -104;
    dl_prompt("T: ", text, nullptr, DL_DT_STRING, sizeof text, 0);
    if (std::strcmp(text, "from-a") != 0) return -105;
    if (dl_prompt_open(path("missing").c_str(), &st) != DL_FILE_NOT_FOUND) return -106;
    return std::strcmp(dl_prompt_filename(), a.c_str()) == 0 ? 0 : -107;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 0);
}

TEST_F(PromptTest, NoEchoOnTerminalHidesTheAnswer) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(fds[0]);
    setsid();
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    char pw[32];
    int rc = dl_prompt("Password: ", pw, nullptr, DL_DT_STRING, sizeof pw,
                       static_cast<int>(DL_PROMPT_NOECHO));
    if (std::strcmp(pw, "hidden") != 0) rc = -100;
    if (write(fds[1], &rc, sizeof rc) != sizeof rc) _exit(91);
    _exit(0);
  }
  close(slave);
  close(fds[1]);
  std::string seen;
  char buf[256];
  while (seen.find("Password: ") == std::string::npos) {
    ssize_t n = read(master, buf, sizeof buf);
    ASSERT_GT(n, 0);
    seen.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(write(master, "hidden\n", 7), 7);
  int rc = 0;
  ASSERT_EQ(read(fds[0], &rc, sizeof rc), static_cast<ssize_t>(sizeof rc));
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  waitpid(pid, nullptr, 0);
  close(master);
  close(fds[0]);
  EXPECT_EQ(rc, 6);
  EXPECT_EQ(seen.find("hidden"), std::string::npos) << seen;
}

TEST_F(PromptTest, GetsDropsCarriageReturnAndLineFeed) {
  std::string input = path("input");
  write_file(input, "line one\r\n");
  Run r = run(input, [&] {
    char buf[32];
    if (!dl_gets(buf, sizeof buf)) return -100;
    if (std::strcmp(buf, "line one") != 0) return -101;
    return dl_gets(buf, sizeof buf) == nullptr && errno == 0 ? 0 : -102;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.output, "line one\n\nEOF in stdin detected.\n");
}

TEST_F(PromptTest, HelpListsAllTokensWithTwoCharacters) {
  Run r = run("/dev/null", [&] {
    dl_prompt_help();
    return 0;
  });
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.output.rfind("Universal Response Tokens:\n\n", 0), 0u);
  EXPECT_NE(r.output.find("\nQU   Exit the program.                     \n"), std::string::npos);
  EXPECT_EQ(r.output.find("QUIT"), std::string::npos);
  int lines = 0;
  for (char ch : r.output) lines += ch == '\n';
  EXPECT_EQ(lines, 2 + kDlPromptTokens + 2);
}

}  // namespace

TEST(PromptTokens, NumberOfTokenOrLengthOfWord) {
  const TokenCase cases[] = {{"?", -3},     {"hello", 5},  {"/q   ", -7}, {"QUITTER", 7},
                             {"quit", -17}, {"^^", -6},    {"/", -8},     {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(dl_prompt_number(c.answer), c.expected) << c.answer;
}

TEST(PromptTokens, TokenTextOfAction) {
  EXPECT_STREQ(dl_prompt_token(-4), "??");
  EXPECT_STREQ(dl_prompt_token(-6), "^^");
  EXPECT_STREQ(dl_prompt_token(-17), "QUIT");
  EXPECT_STRNE(dl_prompt_token(-99), nullptr);
  EXPECT_EQ(std::strncmp(dl_prompt_token(-99), "UNKNOWN (-99 ", 13), 0);
}

TEST(PromptTokens, TableIsInBytewiseOrder) {
  for (int i = 1; i < kDlPromptTokens; ++i)
    EXPECT_LT(std::memcmp(dl_prompt_tokens_list[i - 1].token, dl_prompt_tokens_list[i].token, 8),
              0);
  for (const auto& t : dl_prompt_tokens_list) EXPECT_EQ(std::strlen(t.description), 38u);
}
