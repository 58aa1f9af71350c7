// Message catalogue: loading the message files, lookups, the failure texts,
// %-references, and the real catalogue against the code that uses it.

#include "dlmsg.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dlcommon.h"

namespace {

// ---- Lookups in a fresh process.
//
// The index loads once per process, so every scenario runs in a child that
// re-executes this test binary (the "threadsafe" death-test style), installed
// at the scenario's own root. The child reports each failed check on stderr
// and exits with 1 when there was one.

int Child_failures = 0;

std::string lookup(int error, const ktstatus* st, int size = 2048) {
  std::vector<char> buf(static_cast<size_t>(size), '\x7f');
  dl_get_msg(error, size, buf.data(), st);
  return buf.data();
}

void check(bool ok, const std::string& what) {
  if (ok) return;
  ++Child_failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

void check_msg(int error, const ktstatus* st, const std::string& want, int size = 2048) {
  std::string got = lookup(error, st, size);
  check(got == want, "message " + std::to_string(error) + ": got \"" + got + "\", want \"" +
                         want + "\"");
}

// The text is prefix, a file handle (digits) and suffix.
void check_with_handle(int error, const std::string& prefix, const std::string& suffix) {
  std::string got = lookup(error, nullptr);
  bool ok = got.size() > prefix.size() + suffix.size() &&
            got.compare(0, prefix.size(), prefix) == 0 &&
            got.compare(got.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (ok)
    for (size_t i = prefix.size(); i < got.size() - suffix.size(); ++i)
      ok = ok && got[i] >= '0' && got[i] <= '9';
  check(ok, "message " + std::to_string(error) + ": got \"" + got + "\", want \"" + prefix +
                "<handle>" + suffix + "\"");
}

std::string internal_error(int error) {
  return "An internal error occurred retrieving message " + std::to_string(error) +
         " from the Vorqual error message file. [";
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void remove_tree(const std::string& root) {
  nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

int open_fd_count() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

const char kNotFound[] = "The message %d was not found in the Vorqual error message files.";

std::string not_found(int error) {
  char text[128];
  std::snprintf(text, sizeof text, kNotFound, error);
  return text;
}

// An installation root of its own, with the language folder config/<lang>.
class MsgCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dlmsg_test_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = name.data();
    ASSERT_EQ(mkdir((root_ + "/config").c_str(), 0755), 0);
  }
  void TearDown() override {
    remove_tree(root_);
    GTEST_FLAG_SET(death_test_style, style_);
  }

  std::string lang_dir() const { return root_ + "/config/" + lang_; }
  std::string messages_dir() const { return lang_dir() + "/messages"; }

  // Writes a message file into the messages folder, making the folders.
  void write(const std::string& name, const std::string& content) {
    mkdir(lang_dir().c_str(), 0755);
    mkdir(messages_dir().c_str(), 0755);
    write_file(messages_dir() + "/" + name, content);
  }

  // Runs checks in a fresh process installed at root_.
  template <typename F>
  void run_fresh(F checks) {
    EXPECT_EXIT(
        {
          setenv("VORQUAL_HOME", root_.c_str(), 1);
          if (lang_ == "english")
            unsetenv("VORQUAL_LANG");
          else
            setenv("VORQUAL_LANG", lang_upper_.c_str(), 1);
          checks();
          remove_tree(root_);
          std::fflush(stderr);
          _exit(Child_failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }

  std::string root_;
  std::string lang_ = "english";
  std::string lang_upper_;

 private:
  std::string style_;
};

TEST_F(MsgCatalogue, BufferReferenceIsReplacedByTheStatusBuffer) {
  write("dl.txt", "10117\tFile not found: %buffer\n");
  run_fresh([] {
    dl::Status st(0);
    dl_status_text(st.buffer, "a.dat");
    check_msg(10117, &st, "File not found: a.dat");
    check_msg(10117, nullptr, "File not found: %buffer");
    check_msg(10117, &st, "File not ", 10);
    check_msg(10117, &st, "", 1);
    st.error = 10117;
    check(std::string(st.what()) == "File not found: a.dat", std::string("what(): ") + st.what());
  });
}

TEST_F(MsgCatalogue, CarriageReturnAndTrailingBlanksAreNotPartOfTheText) {
  write("dl.txt", "10117\tFile not found: %buffer   \r\n");
  run_fresh([] {
    dl::Status st(0);
    dl_status_text(st.buffer, "a.dat");
    check_msg(10117, &st, "File not found: a.dat");
    check_msg(10117, nullptr, "File not found: %buffer");
  });
}

TEST_F(MsgCatalogue, TdfAndTxtFilesAreBothLoaded) {
  write("a.tdf", "1\tfrom tdf\n5\tdup tdf\n");
  write("b.txt", "2\tfrom txt\n5\tdup txt\n");
  write("c.md", "3\tnot a message file\n");
  mkdir((messages_dir() + "/sub.txt").c_str(), 0755);  // a folder is no message file
  run_fresh([] {
    check_msg(1, nullptr, "from tdf");
    check_msg(2, nullptr, "from txt");
    check_msg(3, nullptr, not_found(3));
    std::string dup = lookup(5, nullptr);
    check(dup == "dup tdf" || dup == "dup txt", "duplicate gave " + dup);
  });
}

// Numbers out of order within and across files, more than one growth step of
// the loader's temporary array.
TEST_F(MsgCatalogue, UnsortedFilesGiveAnIndexThatFindsEveryNumber) {
  std::vector<int> numbers;
  for (int i = 0; i < 3000; ++i) numbers.push_back(-4000 + 3 * i);
  std::mt19937 rng(7);
  std::shuffle(numbers.begin(), numbers.end(), rng);
  std::string a = "# heading without a tab\n", b;
  for (size_t i = 0; i < numbers.size(); ++i)
    (i % 2 ? a : b) += std::to_string(numbers[i]) + "\tm" + std::to_string(numbers[i]) + "\n";
  write("a.tdf", a);
  write("b.txt", b + "\nblank line above\n");
  run_fresh([] {
    for (int i = 0; i < 3000; ++i) {
      int n = -4000 + 3 * i;
      check_msg(n, nullptr, "m" + std::to_string(n));
      check_msg(n + 1, nullptr, not_found(n + 1));
    }
    check_msg(-4001, nullptr, not_found(-4001));
    check_msg(-4000 + 3 * 3000, nullptr, not_found(-4000 + 3 * 3000));
  });
}

TEST_F(MsgCatalogue, KernelFilesystemErrorsDoNotConsultTheFiles) {
  write("k.txt",
        "8049\tfile 8049\n8050\tfile 8050\n-8050\tfile -8050\n9999\tfile 9999\n"
        "10050\tfile 10050\n7999\tfile 7999\n8100\tfile 8100\n");
  run_fresh([] {
    struct Case {
      int error;
      const char* want;
    } cases[] = {
        {8050, "A kernel filesystem error occurred (8050)"},
        {8099, "A kernel filesystem error occurred (8099)"},
        {9950, "A kernel filesystem error occurred (9950)"},
        {9999, "A kernel filesystem error occurred (9999)"},
        {8049, "file 8049"},
        {-8050, "file -8050"},
        {10050, "file 10050"},
        {7999, "file 7999"},
        {8100, "file 8100"},
    };
    for (const Case& c : cases) check_msg(c.error, nullptr, c.want);
    check_msg(8149, nullptr, not_found(8149));
  });
}

TEST_F(MsgCatalogue, AbsentNumberGivesNotFoundText) {
  write("a.txt", "1\tone\n");
  run_fresh([] {
    dl::Status st(0);
    check_msg(123, &st, "The message 123 was not found in the Vorqual error message files.");
    check_msg(0, nullptr, not_found(0));
  });
}

TEST_F(MsgCatalogue, NumberIsReadWithBlanksAndSign) {
  write("a.txt",
        "  +42\tforty-two\n-7\tminus seven\nabc\tnot a number\n0012\ttwelve\n"
        "99999999999\ttoo big\n");
  run_fresh([] {
    check_msg(42, nullptr, "forty-two");
    check_msg(-7, nullptr, "minus seven");
    check_msg(12, nullptr, "twelve");
    std::string zero = lookup(0, nullptr);
    check(zero == "not a number" || zero == "too big", "number 0 gave " + zero);
  });
}

TEST_F(MsgCatalogue, EmptyTextsStayEmpty) {
  write("a.txt", "5\t\n6\t   \r\n7\t\t\n");
  run_fresh([] {
    dl::Status st(0);
    for (int n : {5, 6, 7}) {
      check_msg(n, nullptr, "");
      check_msg(n, &st, "");
    }
  });
}

// Each row is one message line: the text and its expansion.
struct RefCase {
  const char* text;
  const char* want;
};

const RefCase kRefCases[] = {
    {"%error", "10117"},
    {"%err", "10117"},
    {"%errors", "10117s"},
    {"%errror", "10117ror"},
    {"%ERROR %Err", "10117 10117"},
    {"%warn %wrn", "3 3"},
    {"%info %inf %infox", "-2 -2 -2x"},
    {"%count %cnt", "18446744073709551615 18446744073709551615"},
    {"%bufflen %bln", "4000000000 4000000000"},
    {"%instance %ins %insx", "5 5 5x"},
    {"%cursor %csr", "6 6"},
    {"%transaction %trn", "7 7"},
    {"%cpu", "8"},
    {"%elapsed %elp", "9 9"},
    {"%pid %tid", "1234 5678"},
    {"%data[3] %d[3] %data[31]", "33 33 3131"},
    {"%data[0] %udata[0] %u[0]", "-1 4294967295 4294967295"},
    {"%U[0] %UDATA[0] %Udata[0]", "-1 -1 -1"},
    {"%data64[1] %d64[1] %data64[7]", "-1 -1 7777777777"},
    {"%udata64[1] %u64[1]", "18446744073709551615 18446744073709551615"},
    {"%buffer %buf %bufx", "BUF BUF BUFx"},
    {"%native_error %ntv", "NTV NTV"},
    {"%location %loc", "f(r):12 f(r):12"},
    {"%context %ctx", "CTX CTX"},
    {"%msgs[2] %m[2] %msgs[7]", "M2 M2 M7"},
    {"%reserved %rsv", "RSV RSV"},
    {"%file %fil %line %lin", "f f 12 12"},
    {"100%% %%error %%%", "100% %error %%"},
    {"%q stays", "%q stays"},
    {"a %d b %dat", "a %d b %dat"},
    {"ends in %", "ends in %"},
    {"[%data[40]]", "[]"},
    {"[%data[99999999999]]", "[]"},
    {"[%data[-1]]", "[]"},
    {"[%data64[8]]", "[]"},
    {"[%m[8]]", "[]"},
    {"[%data[x]]", "[x]]"},
    {"[%data[3 ]]", "[3 ]]"},
    {"[%data[]]", "[]]"},
    {"[%data[3", "[3"},
    {"[%data[ 3]] [%data[+3]]", "[33] [33]"},
};

TEST_F(MsgCatalogue, ReferencesAreReplacedInTableOrder) {
  std::string lines;
  for (size_t i = 0; i < std::size(kRefCases); ++i)
    lines += std::to_string(100 + i) + "\t" + kRefCases[i].text + "\n";
  write("refs.txt", lines);
  run_fresh([] {
    dl::Status st(0);
    st.error = 10117;
    st.warn = 3;
    st.info = -2;
    st.count = UINT64_MAX;
    st.bufflen = 4000000000u;
    st.instance = 5;
    st.cursor = 6;
    st.transaction = 7;
    st.cpu = 8;
    st.elapsed = 9;
    st.pid = 1234;
    st.tid = 5678;
    st.data[0] = -1;
    st.data[3] = 33;
    st.data[31] = 3131;
    st.data64[1] = -1;
    st.data64[7] = 7777777777;
    dl_status_text(st.buffer, "BUF");
    dl_status_text(st.native_error, "NTV");
    dl_status_text(st.location, "f(r):12");
    dl_status_text(st.context, "CTX");
    dl_status_text(st.msgs[2], "M2");
    dl_status_text(st.msgs[7], "M7");
    dl_status_text(st.reserved, "RSV");
    for (size_t i = 0; i < std::size(kRefCases); ++i) {
      check_msg(static_cast<int>(100 + i), &st, kRefCases[i].want);
      check_msg(static_cast<int>(100 + i), nullptr, kRefCases[i].text);
    }
  });
}

TEST_F(MsgCatalogue, FileAndLineAreTakenFromTheLocation) {
  write("loc.txt", "1\t[%file|%line]\n");
  run_fresh([] {
    struct Case {
      const char* location;
      const char* want;
    } cases[] = {
        {"f(r):12", "[f|12]"},     {"a.cpp:7", "[a.cpp|7]"}, {"nothing", "[|]"},
        {"x(y)", "[x|]"},          {"", "[|]"},              {"a:b:c", "[a|c]"},
    };
    for (const Case& c : cases) {
      dl::Status st(0);
      dl_status_text(st.location, c.location);
      check_msg(1, &st, c.want);
    }
  });
}

// A status off the wire need not terminate its texts.
TEST_F(MsgCatalogue, UnterminatedStatusTextsPrintTheirWholeField) {
  write("a.txt", "1\t<%buffer>\n2\t<%msgs[7]>\n3\t<%file>\n");
  run_fresh([] {
    dl::Status st(0);
    std::memset(st.buffer, 'b', sizeof st.buffer);
    std::memset(st.msgs[7], 'm', sizeof st.msgs[7]);
    std::memset(st.location, 'l', sizeof st.location);
    check_msg(1, &st, "<" + std::string(256, 'b') + ">");
    check_msg(2, &st, "<" + std::string(256, 'm') + ">");
    check_msg(3, &st, "<>");
  });
}

TEST_F(MsgCatalogue, LongExpansionIsCutToTheLine) {
  std::string refs;
  for (int i = 0; i < 8; ++i) refs += "%msgs[" + std::to_string(i) + "]";
  std::string many;  // 204 references of 250 characters: beyond the expansion buffer
  for (int i = 0; i < 204; ++i) many += "%m[0]";
  write("a.txt", "12345\t" + refs + "\n1\t" + many + "\n");
  run_fresh([] {
    dl::Status st(0);
    std::string all;
    for (int i = 0; i < 8; ++i) {
      std::string part(250, static_cast<char>('a' + i));
      dl_status_text(st.msgs[i], part.c_str());
      all += part;
    }
    check_msg(12345, &st, all.substr(0, 1023 - 6));
    check_msg(12345, &st, all.substr(0, 9), 10);
    check_msg(1, &st, std::string(1023 - 2, 'a'));
    st.error = 12345;
    check(std::string(st.what()) == all.substr(0, KT_STATUS_RESERVED - 1), "what() not cut");
  });
}

TEST_F(MsgCatalogue, LineLongerThanTheLimitGivesInternalErrorText) {
  // Offsets: "1\tone\n" is 6 bytes, the long line starts at 6.
  std::string longline = "777\t" + std::string(1996, 'x') + "\n";
  std::string fitting = "778\t" + std::string(1019, 'y') + "\n";  // 1,024 bytes exactly
  write("a.txt", "1\tone\n" + longline + fitting + "2\ttwo\n");
  run_fresh([] {
    dl::Status st(0);
    check_with_handle(777, internal_error(777), " 6 777]");
    check_msg(778, nullptr, std::string(1019, 'y'));
    check_msg(778, &st, std::string(1019, 'y'));
    check_msg(1, nullptr, "one");
    check_msg(2, nullptr, "two");
  });
}

// Lines end in a line feed; a last line without one is not a complete line.
TEST_F(MsgCatalogue, LastLineWithoutLineFeedGivesInternalErrorText) {
  write("a.txt", "1\tone\n2\ttwo");
  run_fresh([] {
    check_msg(1, nullptr, "one");
    check_with_handle(2, internal_error(2), " 6 2]");
  });
}

TEST_F(MsgCatalogue, FileChangedAfterLoadingGivesInternalErrorTexts) {
  write("a.txt", "1\tone\n2\ttwo\n");
  std::string path = messages_dir() + "/a.txt";
  run_fresh([path] {
    check_msg(1, nullptr, "one");
    write_file(path, "9\tx\n");  // same file, new contents
    check_with_handle(1, internal_error(1), " 0 9]");
    check_with_handle(2, internal_error(2), " 6]");
  });
}

// The file's descriptor replaced by a folder's makes the read fail.
TEST_F(MsgCatalogue, FailedReadGivesCouldNotBeRetrievedText) {
  write("a.txt", "1\tone\n2\ttwo\n");
  std::string path = messages_dir() + "/a.txt";
  std::string folder = messages_dir();
  run_fresh([path, folder] {
    check_msg(1, nullptr, "one");
    char real[4096];
    std::string file = realpath(path.c_str(), real) ? real : path;
    int fd = -1;
    char link[4096];
    for (int i = 0; i < 1024 && fd < 0; ++i) {
      ssize_t n = readlink(("/proc/self/fd/" + std::to_string(i)).c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<size_t>(n)) == file) fd = i;
    }
    check(fd >= 0, "message file is not open");
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    check(dup2(dir, fd) == fd, "dup2");
    std::string want =
        "The message 2 could not be retrieved from the Vorqual error message file. [" +
        std::to_string(fd) + " 6 ";
    std::string got = lookup(2, nullptr);
    check(
        got.compare(0, want.size(), want) == 0 && got.size() > want.size() + 1 && got.back() == ']',
        "message 2: got \"" + got + "\", want \"" + want + "<system error text>]\"");
  });
}

TEST_F(MsgCatalogue, NoMessageFilesGiveNotFoundTexts) {
  mkdir((root_ + "/config/english").c_str(), 0755);
  run_fresh([] { check_msg(10117, nullptr, not_found(10117)); });
}

TEST_F(MsgCatalogue, EmptyMessagesFolderGivesNotFoundTexts) {
  write("readme.md", "1\tnot a message file\n");
  run_fresh([] {
    check_msg(10117, nullptr, not_found(10117));
    check_msg(1, nullptr, not_found(1));
  });
}

TEST_F(MsgCatalogue, FilesWithoutTabLinesGiveUnableToLoadText) {
  write("a.txt", "# heading\nno tab here\n");
  write("b.tdf", "");
  std::string want =
      "Vorqual was unable to load one or more of the error message files (10117 0 0 " +
      lang_dir() + ")";
  run_fresh([want] {
    // The first lookup also starts the process's services, which keep
    // files of their own open.
    check_msg(10117, nullptr, want);
    int before = open_fd_count();
    for (int i = 0; i < 50; ++i) check_msg(10117, nullptr, want);
    // Each lookup loads again; a failed loading leaves no file open.
    check(open_fd_count() == before, "open files piled up after failed loadings");
  });
}

// Offsets in the index are 32-bit: a longer file fails the loading.
TEST_F(MsgCatalogue, FileBeyondTwoGigabytesFailsTheLoading) {
  write("a.txt", "1\tone\n");
  write("b.txt", "");
  std::string big = messages_dir() + "/b.txt";
  ASSERT_EQ(truncate(big.c_str(), (1LL << 31) + 10), 0);
  std::string want =
      "Vorqual was unable to load one or more of the error message files (10124 0 0 " + big + ")";
  run_fresh([want] { check_msg(1, nullptr, want); });
}

TEST_F(MsgCatalogue, LanguageFolderFollowsVorqualLangLowerCased) {
  lang_ = "deutsch";
  lang_upper_ = "Deutsch";
  write("a.txt", "1\tEins\n");
  run_fresh([] { check_msg(1, nullptr, "Eins"); });
}

TEST_F(MsgCatalogue, ConcurrentFirstLookupsAllSeeTheWholeIndex) {
  std::string lines;
  for (int i = 2000; i > 0; --i) lines += std::to_string(i) + "\tt" + std::to_string(i) + "\n";
  write("a.txt", lines);
  run_fresh([] {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&wrong, t] {
        dl::Status st(0);
        for (int i = 1; i <= 2000; ++i) {
          int n = 1 + (i * 7 + t * 131) % 2000;
          if (lookup(n, &st) != "t" + std::to_string(n)) ++wrong;
        }
      });
    for (auto& th : threads) th.join();
    check(wrong == 0, std::to_string(wrong.load()) + " wrong lookups");
  });
}

TEST(MsgCompare, OrdersOnTheNumberOnly) {
  dl_msg_t a = {5, 100, 1}, b = {5, 0, 0}, c = {-3, 0, 0};
  EXPECT_EQ(dl_msg_compare(&a, &b), 0);
  EXPECT_EQ(dl_msg_compare(&c, &a), -1);
  EXPECT_EQ(dl_msg_compare(&a, &c), 1);
}

// ---- The real catalogue.

struct CatalogueEntry {
  std::string file;
  int line;
  std::string name;  // empty when the message has none
  int number;
  std::string text;
};

std::vector<std::string> list_dir(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An optionally signed decimal number at s[i]; returns the index after it,
// or npos when there is none.
size_t read_number(const std::string& s, size_t i, int* n) {
  size_t start = i;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits || i - digits > 9) return std::string::npos;
  *n = std::stoi(s.substr(start, i - start));
  return i;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The name of a "# NAME" line, or an empty text.
std::string name_of(const std::string& line) {
  if (line.size() < 3 || line.compare(0, 2, "# ") != 0 || line[2] < 'A' || line[2] > 'Z')
    return "";
  for (size_t i = 2; i < line.size(); ++i)
    if (!(line[i] >= 'A' && line[i] <= 'Z') && !(line[i] >= '0' && line[i] <= '9') &&
        line[i] != '_')
      return "";
  return line.substr(2);
}

std::vector<CatalogueEntry> read_catalogue() {
  std::string dir = std::string(VORQUAL_SOURCE_DIR) + "/config/english/messages";
  std::vector<CatalogueEntry> entries;
  for (const std::string& f : list_dir(dir, ".txt")) {
    std::ifstream in(dir + "/" + f);
    std::string line, pending;
    for (int no = 1; std::getline(in, line); ++no) {
      int number = 0;
      size_t end = read_number(line, 0, &number);
      if (!name_of(line).empty()) {
        pending = name_of(line);
      } else if (end != std::string::npos && end < line.size() && line[end] == '\t') {
        std::string text = line.substr(end + 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        entries.push_back({f, no, pending, number, text});
        pending.clear();
      }
    }
  }
  return entries;
}

bool kernel_number(int n) { return n >= 8000 && n <= 9999 && n % 100 >= 50; }

TEST(MsgCatalogueFiles, EveryNumberIsDefinedOnce) {
  std::map<int, std::string> seen;
  for (const CatalogueEntry& e : read_catalogue()) {
    std::string where = e.file + ":" + std::to_string(e.line);
    auto [it, fresh] = seen.emplace(e.number, where);
    EXPECT_TRUE(fresh) << "message " << e.number << " at " << where << " already at "
                       << it->second;
  }
}

// Looked up in the staged installation, found without any environment
// variable from the library's own place.
TEST(MsgCatalogueFiles, EveryNamedMessageHasItsTextInTheStagedTree) {
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<CatalogueEntry> entries = read_catalogue();
  ASSERT_FALSE(entries.empty());
  EXPECT_EXIT(
      {
        unsetenv("VORQUAL_HOME");
        unsetenv("VORQUAL_LANG");
        int named = 0;
        for (const CatalogueEntry& e : entries) {
          if (e.name.empty()) continue;
          ++named;
          check(!kernel_number(e.number),
                e.name + " " + std::to_string(e.number) + " lies in the kernel range");
          check_msg(e.number, nullptr, e.text);
        }
        check(named > 0, "no named message");
        std::fflush(stderr);
        _exit(Child_failures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

size_t skip_space(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The number at i when it is the second argument of a call whose '(' is at
// i: "(first, NUMBER" followed by one of `after`; else npos.
size_t second_argument(const std::string& s, size_t i, const char* after, int* n) {
  if (i >= s.size() || s[i] != '(') return std::string::npos;
  size_t first = ++i;
  while (i < s.size() && !std::strchr(",()", s[i])) ++i;
  if (i == first || i >= s.size() || s[i] != ',') return std::string::npos;
  size_t at = skip_space(s, i + 1);
  size_t end = read_number(s, at, n);
  if (end == std::string::npos) return std::string::npos;
  end = skip_space(s, end);
  return end < s.size() && std::strchr(after, s[end]) ? at : std::string::npos;
}

// The number in "error = NUMBER" at i (i at "error"); else npos.
size_t error_assignment(const std::string& s, size_t i, int* n) {
  if (i > 0 && is_word_char(s[i - 1])) return std::string::npos;
  i = skip_space(s, i + 5);
  if (i >= s.size() || s[i] != '=' || (i + 1 < s.size() && s[i + 1] == '='))
    return std::string::npos;
  size_t at = skip_space(s, i + 1);
  size_t end = read_number(s, at, n);
  if (end == std::string::npos || (end < s.size() && is_word_char(s[end])))
    return std::string::npos;
  return at;
}

// Message numbers written as raw literals in a fill: DL_FAIL(st, N),
// dl_status_fail(st, N, ...) and error = N.
std::vector<std::pair<size_t, int>> raw_message_numbers(const std::string& source) {
  std::vector<std::pair<size_t, int>> found;  // offset, number
  auto add = [&found](size_t at, int n) {
    // 0 clears, -1 says "the status carries the number".
    if (at != std::string::npos && n != 0 && n != -1) found.emplace_back(at, n);
  };
  int n = 0;
  for (size_t i = source.find("DL_FAIL"); i != std::string::npos; i = source.find("DL_FAIL", i + 1))
    add(second_argument(source, skip_space(source, i + 7), ")", &n), n);
  for (size_t i = source.find("dl_status_fail"); i != std::string::npos;
       i = source.find("dl_status_fail", i + 1))
    add(second_argument(source, skip_space(source, i + 14), ",)", &n), n);
  for (size_t i = source.find("error"); i != std::string::npos; i = source.find("error", i + 1))
    add(error_assignment(source, i, &n), n);
  return found;
}

TEST(MsgCatalogueFiles, ScannerFindsRawNumbersInFills) {
  std::vector<std::pair<size_t, int>> found = raw_message_numbers(
      "DL_FAIL(status, 12345);\n"
      "dl_status_fail(st, 777, __FILE__, \"r\", 1);\n"
      "st->error = -1006;\n"
      "error = 0; int error = -1; DL_FAIL(status, DL_NO_MEMORY); dl_mem_error = 5;\n");
  std::set<int> numbers;
  for (auto& f : found) numbers.insert(f.second);
  EXPECT_EQ(numbers, (std::set<int>{12345, 777, -1006}));
}

void scan_tree(const std::string& dir, std::vector<std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string path = dir + "/" + n;
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0) continue;
    if (S_ISDIR(sb.st_mode)) {
      scan_tree(path, files);
    } else {
      size_t dot = n.rfind('.');
      std::string ext = dot == std::string::npos ? "" : n.substr(dot);
      if (ext == ".cpp" || ext == ".cc" || ext == ".c" || ext == ".h" || ext == ".hpp")
        files->push_back(path);
    }
  }
  closedir(d);
}

TEST(MsgCatalogueFiles, RawMessageNumbersInTheCodeHaveTexts) {
  std::set<int> defined;
  for (const CatalogueEntry& e : read_catalogue()) defined.insert(e.number);
  std::vector<std::string> files;
  for (const char* top : {"/api", "/tools"})
    scan_tree(std::string(VORQUAL_SOURCE_DIR) + top, &files);
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string source = ss.str();
    for (auto [offset, n] : raw_message_numbers(source)) {
      if (defined.count(n) || kernel_number(n)) continue;
      long line = 1 + std::count(source.begin(), source.begin() + static_cast<long>(offset), '\n');
      ADD_FAILURE() << f << ":" << line << ": message " << n << " has no text in the catalogue";
    }
  }
}

}  // namespace
