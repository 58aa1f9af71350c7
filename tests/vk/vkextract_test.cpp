// Built-in text extractors: byte ranges of plain files, the text of HTML
// files without their markup, the refusal of word-processor files and the
// small string helpers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dlchild.h"
#include "vkmaint.h"

namespace {

struct Out {
  int rc = 0;
  int status[QVL_EXT_STATUS_WORDS] = {0};
  std::string text;
};

typedef int (*Extractor)(char*, int, char*, qvl_ext_status_t*, char*, int*, short*, char*, char*,
                         int*, char*);

Out run(Extractor f, const std::string& file, const std::string& options) {
  Out o;
  std::vector<char> buf(QVL_EXT_BUFFER_SIZE, 0);
  int len = QVL_EXT_TEXT_MAX;
  std::string name = file + "   ";  // trailing blanks are not part of the name
  std::string opts = options;
  for (int& s : o.status) s = 77;
  o.rc = f(&name[0], static_cast<int>(name.size()), &opts[0], o.status, buf.data(), &len, nullptr,
           nullptr, nullptr, nullptr, nullptr);
  if (o.rc == 0) o.text.assign(buf.data(), static_cast<size_t>(len));
  return o;
}

class Extractors : public dltest::TempDirTest {};

TEST_F(Extractors, PlainFileByteRanges) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>('a' + i % 26);
  dltest::write_file(at("p.txt"), data);
  dltest::write_file(at("empty.txt"), "");
  struct Case {
    const char* options;
    int rc;
    long from, count;  // expected text: data.substr(from, count)
  } cases[] = {
      {"", 0, 0, 300},
      {"START=100", 0, 100, 200},
      {"STOP=9", 0, 0, 10},
      {"START=5,STOP=9", 0, 5, 5},
      {"start=290 stop=400", 0, 290, 10},
      {"START=100 STOP=50", QVL_EXT_START_AFTER_STOP, 0, 0},
      {"POSIX RECORD_OFFSETS COMPRESS_BUFFER DEBUG=0", 0, 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Out o = run(qvlexternal_ASCII, at("p.txt"), c.options);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.status[0], c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(o.text, data.substr(static_cast<size_t>(c.from), static_cast<size_t>(c.count)));
    }
  }
  Out e = run(qvlexternal_ASCII, at("empty.txt"), "");
  EXPECT_EQ(e.rc, 0);
  EXPECT_EQ(e.text, "");
  Out missing = run(qvlexternal_ASCII, at("none.txt"), "");
  EXPECT_EQ(missing.rc, QVL_EXT_OPEN_FAILED);
  EXPECT_NE(missing.status[1], 0);
  EXPECT_EQ(missing.status[2], 0);
  // An option the table does not know is the option engine's error.
  Out bad = run(qvlexternal_ASCII, at("p.txt"), "FOO=1");
  EXPECT_NE(bad.rc, 0);
  EXPECT_EQ(bad.status[0], bad.rc);
}

TEST_F(Extractors, PlainFileLongerThanTheBufferGivesItsFirstBytes) {
  std::string big(70000, 'x');
  big[63999] = 'y';
  dltest::write_file(at("big.txt"), big);
  Out o = run(qvlexternal_ASCII, at("big.txt"), "");
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.text.size(), 64000u);
  EXPECT_EQ(o.text.back(), 'y');
}

TEST_F(Extractors, HtmlTextWithoutMarkup) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"Hello<b>World</b>!", "Hello World !"},
      {"<p class=x>para</p>", "para"},
      {"a<span>b</span>c", "a <span >b </span >c"},
      {"<SCRIPT>code</Script>rest", "rest"},
      {"<script type=x>code</script>rest", "<script type=x >code </script >rest"},
      {"x <b open", "x <b open"},
      {"<H1>Title</H1>\n<TABLE><TR><TD>cell</TD></TR></TABLE>", "Title \ncell"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    dltest::write_file(at("h.html"), c.html);
    Out o = run(qvlexternal_HTML, at("h.html"), "");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, c.text);
  }
  Out r = run(qvlexternal_HTML, at("h.html"), "START=9 STOP=1");
  EXPECT_EQ(r.rc, QVL_EXT_START_AFTER_STOP);
  Out m = run(qvlexternal_HTML, at("gone.html"), "");
  EXPECT_EQ(m.rc, QVL_EXT_OPEN_FAILED);
}

TEST_F(Extractors, HtmlOutputStopsAtTheLastPieceThatFits) {
  // A tag that is not dropped grows the text: "x<u>" gives "x <u >", so
  // 64,000 bytes of it outgrow the output. Pieces of 2 characters with
  // their blank: exactly 1 + 3 x 21,333 bytes fit, the next piece does not.
  std::string html;
  for (int i = 0; i < 16000; ++i) html += "x<u>";
  dltest::write_file(at("long.html"), html);
  Out o = run(qvlexternal_HTML, at("long.html"), "");
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.text.size(), 64000u);
  EXPECT_EQ(o.text.substr(o.text.size() - 3), " <u");
}

TEST_F(Extractors, WordProcessorFilesAreNotSupported) {
  dltest::write_file(at("d.doc"), "anything");
  Out o = run(qvlexternal_MSWORD, at("d.doc"), "");
  EXPECT_EQ(o.rc, QVL_EXT_UNSUPPORTED);
  EXPECT_EQ(o.status[0], QVL_EXT_UNSUPPORTED);
  EXPECT_EQ(o.status[1], 0);
}

TEST(ExtractorHelpers, CaseInsensitiveComparisonAndSearch) {
  EXPECT_EQ(qvl_strnicmp("Script", "sCRIPT", 6), 0);
  EXPECT_EQ(qvl_strnicmp("abc", "abd", 2), 0);
  EXPECT_LT(qvl_strnicmp("abc", "abd", 3), 0);
  EXPECT_EQ(qvl_strnicmp("x", "y", 0), 0);
  EXPECT_EQ(qvl_strnicmp(nullptr, nullptr, 3), 0);
  EXPECT_EQ(qvl_strnicmp(nullptr, "a", 3), -1);
  EXPECT_EQ(qvl_strnicmp("a", nullptr, 3), 1);
  EXPECT_EQ(qvl_stristr("abc</SCRIPT>x", "</script>"), 3);
  EXPECT_EQ(qvl_stristr("abc", "zz"), 3);
  EXPECT_TRUE(IsTag("B"));
  EXPECT_TRUE(IsTag("blockquote"));
  EXPECT_TRUE(IsTag("xmp"));
  EXPECT_FALSE(IsTag("span"));
  EXPECT_FALSE(IsTag("u"));
  EXPECT_FALSE(IsTag(""));
  char out[8] = "ab";
  int o = 2, i = 0;
  EXPECT_EQ(AppendText(out, "cd", 8, &o, 2, &i), 1);
  EXPECT_EQ(std::string(out, 5), "ab cd");
  EXPECT_EQ(AppendText(out, "xyz", 8, &o, 3, &i), 0);  // 5 + 1 + 3 > 8
  EXPECT_EQ(o, 5);
}

}  // namespace
