// External parsing: the default reader, routines named by an "XF"
// configuration and loaded by bare name from the library folder, the
// refusal of library names with a directory part, the KTCONNECT style with
// the test-only access-layer library, the option string a routine gets,
// DocumentRoot and the configuration's trace warnings; and a document column
// indexed through dbiput.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dltrace.h"
#include "fixtures/dlchild.h"
#include "vk/vkmaintbase.h"

namespace {

// The library folder of these tests: the test-only libqvlkt.so and a link
// to libqvlvk.so. Set before anything asks for the folder.
const int kLibsSet = setenv("VORQUAL_LIBS", VK_TEST_LIBDIR, 1);

constexpr int kBase = 61;

class External : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(kLibsSet, 0);
    base_ = param(kBase, at("b"));
  }
  void TearDown() override {
    qvlexternal(base_.data(), nullptr, nullptr, nullptr, nullptr);
    vktest::close_open_bases();
  }
  // The base parameter of qvlexternal: id, then the NUL-terminated name.
  static std::vector<short> param(int id, const std::string& name) {
    std::vector<short> p(2 + name.size() / 2 + 1, 0);
    p[0] = static_cast<short>(id);
    std::memcpy(p.data() + 1, name.data(), name.size());
    return p;
  }
  void config(const std::string& text, mode_t mode = 0600) {
    dltest::write_file(at("bXF"), text);
    ::chmod(at("bXF").c_str(), mode);
  }
  // qvlexternal for `value` (and `row`): the text, or "<null>".
  std::string call(const std::string& value, const uint8_t* row = nullptr,
                   const char* table = "DOCS", const char* column = "BODY", int* len_out = nullptr) {
    std::string v = value;
    void* ptrs[2] = {&v[0], const_cast<uint8_t*>(row)};
    int len = static_cast<int>(v.size());
    char* text = qvlexternal(base_.data(), const_cast<char*>(table), const_cast<char*>(column),
                             ptrs, &len);
    if (len_out) *len_out = len;
    if (!text) return "<null>";
    return std::string(text, static_cast<size_t>(len));
  }
  std::vector<short> base_;
};

const char kHtmlConfig[] =
    "[General]\n"
    "ConnectStyle=DBOPEN\n"
    "IndexingDatabase=db\n"
    "LibraryName=libqvlvk\n"
    "[Supported External Types]\n"
    "HTML.Routine=qvlexternal_HTML\n"
    "TXT.Routine=qvlexternal_ASCII\n"
    "[DOCS.BODY]\n"
    "DefaultFileTypes=HTML\n";

TEST_F(External, WithoutConfigurationTheDefaultReaderServes) {
  dltest::write_file(at("doc.txt"), "plain <b>text</b>");
  EXPECT_EQ(call(at("doc.txt") + "   "), "plain <b>text</b>");
  int len = -1;
  EXPECT_EQ(call("      ", nullptr, "DOCS", "BODY", &len), "");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(call(at("missing.txt")), "<null>");
  // A configuration written later is not read for a base already known.
  config(kHtmlConfig);
  EXPECT_EQ(call(at("doc.txt")), "plain <b>text</b>");
}

TEST_F(External, ConfiguredRoutineIsLoadedByBareNameFromTheLibraryFolder) {
  config(kHtmlConfig);
  dltest::write_file(at("doc.html"), "Hello<b>World</b>!<script>hidden()</script>");
  EXPECT_EQ(call(at("doc.html")), "Hello World !");
  // Another column of the base has no section: the default reader.
  EXPECT_EQ(call(at("doc.html"), nullptr, "DOCS", "OTHER"),
            "Hello<b>World</b>!<script>hidden()</script>");
}

TEST_F(External, ConfigurationsThatCountAsAbsent) {
  dltest::write_file(at("doc.html"), "a<b>b</b>");
  const char* configs[] = {
      "[General]\nConnectStyle=ODBC\nIndexingDatabase=db\nLibraryName=libqvlvk\n"
      "[Supported External Types]\nA.Routine=x\nHTML.Routine=qvlexternal_HTML\n"
      "[DOCS.BODY]\nDefaultFileTypes=HTML\n",
      "[General]\nConnectStyle=DBOPEN\nLibraryName=libqvlvk\n"
      "[Supported External Types]\nA.Routine=x\nHTML.Routine=qvlexternal_HTML\n"
      "[DOCS.BODY]\nDefaultFileTypes=HTML\n",
      "[General]\nIndexingDatabase=db\n",
  };
  int id = kBase + 10;
  for (const char* c : configs) {
    SCOPED_TRACE(c);
    config(c);
    base_ = param(++id, at("b"));
    EXPECT_EQ(call(at("doc.html")), "a<b>b</b>");
    qvlexternal(base_.data(), nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(External, LibraryNamesWithADirectoryPartLoadNothing) {
  dltest::write_file(at("doc.html"), "a<b>b</b>");
  for (const char* lib : {"/tmp/x", "../x"}) {
    SCOPED_TRACE(lib);
    std::string log = at("trace.log");
    dltest::in_child([&] {
      dl::Status st(1);
      ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0) << st.what();
      // (A configuration has slots for its sections less two: the
      // supported-types section is there even when it serves nothing.)
      config(std::string("[General]\nConnectStyle=DBOPEN\nIndexingDatabase=db\n"
                         "[Supported External Types]\nA.Routine=x\n"
                         "[DOCS.BODY]\nDefaultFileTypes=HTML\nRoutineLibrary=") +
             lib + "\nHTML.Routine=qvlexternal_HTML\n");
      // The default reader serves: the markup stays.
      EXPECT_EQ(call(at("doc.html")), "a<b>b</b>");
      dl_trace_close(&st);
      std::string text = dltest::read_file(log);
      EXPECT_NE(text.find(std::string("RoutineLibrary \"") + lib + "\" refused"), std::string::npos)
          << text;
    });
  }
}

TEST_F(External, RoutineResolutionAndItsOptionString) {
  // The stub library's capture routine returns the file name as its text
  // and keeps the options it got.
  config(
      "[General]\nConnectStyle=ktconnect\nKetterlineEnvironment=" + at("env") +
      "\nKetterlineUserName=alice\nPassword=secret\n"
      "[Supported External Types]\nA.Routine=x\n"
      "[DOCS.BODY]\nTypeField=FTYPE\nOptionField=OPTS\nStartNumField=START\n"
      "StopNumField=STOP\nSkipFlagField=SKIP\nOptions=A=1\nRecordBasedOffsetsFlag=on\n"
      "RoutineLibrary=libqvlkt\nPDF.Routine=ktstub_capture\n");
  // Row: FTYPE (8) OPTS (8) START (4) STOP (4) SKIP (4).
  dltest::write_file(at("env"), "FTYPE 100 8\nOPTS 100 8\nSTART 300 4\nSTOP 300 4\nSKIP 300 4\n");
  struct Row {
    char ftype[8];
    char opts[8];
    int32_t start, stop, skip;
  };
  auto row = [](const char* t, const char* o, int32_t start, int32_t stop, int32_t skip) {
    Row r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.ftype, t, std::strlen(t));
    std::memset(r.opts, 0, sizeof r.opts);
    std::memcpy(r.opts, o, std::strlen(o));
    r.start = start;
    r.stop = stop;
    r.skip = skip;
    return r;
  };
  void* lib = dlopen(VK_TEST_LIBDIR "/libqvlkt.so", RTLD_NOW | RTLD_NOLOAD);
  Row pdf = row("PDF", "B=2", 10, 99, 0);
  EXPECT_EQ(call("doc.pdf", reinterpret_cast<uint8_t*>(&pdf)), "doc.pdf");
  if (!lib) lib = dlopen(VK_TEST_LIBDIR "/libqvlkt.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto* captured = static_cast<char*>(dlsym(lib, "captured_options"));
  auto counts = reinterpret_cast<void (*)(int*, int*, int*, char*, char*, int*)>(
      dlsym(lib, "ktstub_counts"));
  ASSERT_NE(captured, nullptr);
  ASSERT_NE(counts, nullptr);
  EXPECT_STREQ(captured, "A=1 B=2 START=10 STOP=99 RECORD_OFFSETS");
  int c = 0, t = 0, d = 0, pw = 0;
  char user[128], options[128];
  counts(&c, &t, &d, user, options, &pw);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(t, 2);
  EXPECT_STREQ(user, "alice");
  EXPECT_STREQ(options, "DA R");
  EXPECT_EQ(pw, 1);
  // A skip field that is set: the empty text, no routine called.
  Row skipped = row("PDF", "", 0, 0, 1);
  captured[0] = '\0';
  int len = -1;
  EXPECT_EQ(call("doc.pdf", reinterpret_cast<uint8_t*>(&skipped), "DOCS", "BODY", &len), "");
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(captured, "");
  // A routine's failure is a null text.
  EXPECT_EQ(call("FAIL.pdf", reinterpret_cast<uint8_t*>(&pdf)), "<null>");
  // A type without a routine falls to the default reader.
  dltest::write_file(at("x.doc"), "raw");
  Row doc = row("DOC", "", 0, 0, 0);
  EXPECT_EQ(call(at("x.doc"), reinterpret_cast<uint8_t*>(&doc)), "raw");
  // The close form ends the access-layer connection.
  qvlexternal(base_.data(), nullptr, nullptr, nullptr, nullptr);
  counts(&c, &t, &d, user, options, &pw);
  EXPECT_EQ(d, 1);
  dlclose(lib);
}

TEST_F(External, ConfigurationReadableByOthersIsTracedButNeverItsPassword) {
  dltest::write_file(at("doc.html"), "a<b>b</b>");
  for (mode_t mode : {mode_t(0644), mode_t(0600)}) {
    std::string log = at("trace.log");
    dltest::in_child([&] {
      dl::Status st(1);
      ASSERT_EQ(dl_trace_open(log.c_str(), "LF", &st), 0);
      config("[General]\nConnectStyle=DBOPEN\nIndexingDatabase=db\nPassword=hunter2\n"
             "LibraryName=libqvlvk\n[Supported External Types]\nA.Routine=x\n"
             "HTML.Routine=qvlexternal_HTML\n[DOCS.BODY]\nDefaultFileTypes=HTML\n",
             mode);
      EXPECT_EQ(call(at("doc.html")), "a b");
      dl_trace_close(&st);
      std::string text = dltest::read_file(log);
      EXPECT_EQ(text.find("hunter2"), std::string::npos);
      EXPECT_EQ(text.find("readable by others") != std::string::npos, mode == 0644) << text;
    });
  }
}

TEST_F(External, DocumentRootConfinesDocumentNames) {
  ::mkdir(at("docs").c_str(), 0700);
  ::mkdir(at("docs/sub").c_str(), 0700);
  dltest::write_file(at("docs/sub/in.txt"), "inside");
  dltest::write_file(at("out.txt"), "outside");
  ASSERT_EQ(::symlink(at("out.txt").c_str(), at("docs/link.txt").c_str()), 0);
  config("[General]\nConnectStyle=DBOPEN\nIndexingDatabase=db\nDocumentRoot=" + at("docs") +
         "\nLibraryName=libqvlvk\n[Supported External Types]\nA.Routine=x\n"
         "TXT.Routine=qvlexternal_ASCII\n[DOCS.BODY]\nDefaultFileTypes=TXT\n");
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"sub/in.txt", "inside"},
      {at("docs/sub/in.txt"), "inside"},
      {"../out.txt", "<null>"},
      {"sub/../../out.txt", "<null>"},
      {at("out.txt"), "<null>"},
      {"link.txt", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Through the configured routine and through the default reader.
    EXPECT_EQ(call(c.name), c.want);
    EXPECT_EQ(call(c.name, nullptr, "DOCS", "OTHER"), c.want);
  }
}

// ---- a document column indexed through dbiput

TEST_F(External, DocumentColumnIsIndexedThroughItsParsingRoutine) {
  constexpr int kId = 62;
  vktest::write_base(at("b"), vkmt::docs_spec(0x0200));
  ASSERT_EQ(vktest::open_base(at("b"), kId), 0);
  base_ = param(kId, at("b"));
  config(kHtmlConfig);
  dltest::write_file(at("d.html"), "Hello<b>World</b>!<SCRIPT>secretcall()</script>");
  std::vector<short> bp = vktest::base_param(kId, at("b"));
  vkmt::Row r("H1", "t", 0, at("d.html"));
  vkmt::Put p = vkmt::add(bp, r);
  ASSERT_EQ(p.cond(), 0) << p.code();
  std::vector<std::string> words;
  for (const auto& k : vkmt::tree_keys(kId, 1)) {
    if (k.size() != 40 || k[1] != 36 || k[3] != 3) continue;
    std::string w(k.begin() + 4, k.begin() + 36);
    while (!w.empty() && w.back() == ' ') w.pop_back();
    words.push_back(w);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"HELLO", "WORLD"}));
  // A document that cannot be read fails the row with 145.
  vkmt::Row bad("H2", "t", 0, at("none.html"));
  vkmt::Put q = vkmt::add(bp, bad);
  EXPECT_EQ(q.cond(), 999);
  EXPECT_EQ(q.code(), 145);
}

}  // namespace
