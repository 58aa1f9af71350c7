// Table definitions inferred from sample data: typing of columns from the
// values they showed, character-type options, growing column sets, merging
// the definitions of a file set, and inference from real delimited files.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fixtures/dlchild.h"
#include "dldata.h"
#include "dlffl.h"
#include "dlmem.h"
#include "dloption.h"

namespace {

// Feeds text values to column 0 of a fresh definition and types it.
void type_of(const std::vector<std::string>& values, int* type, int* length) {
  dl::Status st(0);
  dl::FflDefinition def;
  def.infer_numeric = true;
  ASSERT_EQ(def.check_columns(1, &st), 0);
  for (const std::string& v : values)
    def.columns[0]->categorize_data(v.c_str(), DL_DT_STRING, static_cast<int>(v.size()) + 1);
  ASSERT_EQ(def.columns[0]->format_datatype(&st), 0) << st.what();
  *type = def.tbl.cols[0].datatype;
  *length = def.tbl.cols[0].length;
}

std::string email(size_t len) {
  std::string domain = "@example.com";
  return std::string(len - domain.size(), 'u') + domain;
}

TEST(FflDefColumnTyping, ValuesGiveTheExpectedTypes) {
  struct Case {
    const char* what;
    std::vector<std::string> values;
    int type;
    int length;
  } cases[] = {
      {"five digits, one with a leading zero", {"02134", "90210"}, DL_DT_CHARACTER, 5},
      {"five digits", {"12345", "90210"}, DL_DT_INTEGER, 4},
      // STRING lengths count the terminating zero.
      {"e-mail up to 95", {email(20), email(95)}, DL_DT_STRING, 101},
      {"e-mail up to 60", {email(20), email(60)}, DL_DT_STRING, 81},
      {"blank only", {"", "  "}, DL_DT_CHARACTER, 1},
      {"short text with digits", {"ab1", "abcd12x45"}, DL_DT_CHARACTER, 16},
      {"short lowercase words", {"the cat", "a dog ran"}, DL_DT_CHARACTER, 32},
      {"text up to 70", {std::string(30, 'X') + "1", std::string(69, 'X') + "1"}, DL_DT_STRING, 81},
      {"text all 70", {std::string(69, 'Y') + "1", std::string(69, 'Z') + "2"}, DL_DT_STRING, 71},
      {"text all 40", {std::string(39, 'Y') + "1", std::string(39, 'Z') + "2"}, DL_DT_CHARACTER, 40},
  };
  for (const Case& c : cases) {
    int type = 0, length = 0;
    type_of(c.values, &type, &length);
    EXPECT_EQ(type, c.type) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
}

TEST(FflDefColumnTyping, MergeAdoptsTheOtherSideOnlyFromABlankColumn) {
  dl::Status st(0);
  dl::FflDefinition a, b;
  a.infer_numeric = b.infer_numeric = true;
  ASSERT_EQ(a.check_columns(1, &st), 0);
  ASSERT_EQ(b.check_columns(1, &st), 0);
  b.columns[0]->categorize_data("17", DL_DT_STRING, 3);
  dl::FflDefColumn blank(&a);
  dl::FflDefColumn number(&b);
  number.merge(b.columns[0], &st);
  blank.col = a.tbl.cols;
  ASSERT_EQ(blank.merge(&number, &st), 0);
  EXPECT_EQ(blank.category, 17);
  dl::FflDefColumn blank2(&a);
  ASSERT_EQ(number.merge(&blank2, &st), 0);  // blank only on the other side
  EXPECT_EQ(number.category, 17);
  dl::FflDefColumn mail(&a);
  std::string m = email(30);
  mail.categorize_data(m.c_str(), DL_DT_STRING, static_cast<int>(m.size()) + 1);
  EXPECT_EQ(number.merge(&mail, &st), 12122);
  EXPECT_STREQ(st.msgs[0], "Column Category");
}

TEST(FflDefinitionOptions, CharacterTypeOptionValues) {
  dl::Status st(0);
  char value[16];
  dl_options_t row = {1, "CHAR", 0, 0, 2, nullptr, 1};
  dl::FflDefinition d;
  ASSERT_EQ(d.set_char_length(&row, &st), 0);
  EXPECT_EQ(d.char_type, DL_DT_CHARACTER);
  EXPECT_EQ(d.char_length, 32);
  std::strcpy(value, "auto");
  row.data = value;
  ASSERT_EQ(d.set_char_length(&row, &st), 0);
  EXPECT_EQ(d.char_length, -1);
  EXPECT_FALSE(d.no_categorize);
  std::strcpy(value, "FORCE");
  ASSERT_EQ(d.set_char_length(&row, &st), 0);
  EXPECT_EQ(d.char_length, -1);
  EXPECT_TRUE(d.no_categorize);
  std::strcpy(value, "12");
  ASSERT_EQ(d.set_char_length(&row, &st), 0);
  EXPECT_EQ(d.char_length, 12);
  std::strcpy(value, "0");
  EXPECT_EQ(d.set_char_length(&row, &st), 11110);
  EXPECT_EQ(st.data[0], 0);
  row.state = 0;  // not given: nothing happens
  EXPECT_EQ(d.set_char_length(&row, &st), 0);
  EXPECT_EQ(d.char_length, 12);
}

TEST(FflDefinitionColumns, ValueBeyondTheLastColumnAddsUnnamedColumns) {
  dl::Status st(0);
  dl::FflDefinition d;
  d.infer_numeric = true;
  ASSERT_EQ(d.check_columns(3, &st), 0);
  std::strcpy(d.tbl.cols[0].name, "FIRST");
  dl::FflDefColumn* first = d.columns[0];
  ASSERT_EQ(d.check_columns(5, &st), 0);
  EXPECT_EQ(d.tbl.num_cols, 5);
  EXPECT_EQ(d.columns[0], first);  // old records kept
  EXPECT_EQ(d.columns[0]->col, &d.tbl.cols[0]);
  EXPECT_STREQ(d.tbl.cols[0].name, "FIRST");
  d.columns[4]->categorize_data("5", DL_DT_STRING, 2);
  ASSERT_EQ(d.check_columns(2, &st), 0);  // never shrinks
  ASSERT_EQ(d.format_columns(&st), 0) << st.what();
  EXPECT_STREQ(d.tbl.cols[4].name, "COLUMN4");
  EXPECT_EQ(d.tbl.cols[4].datatype, DL_DT_INTEGER);
  EXPECT_EQ(d.tbl.cols[3].datatype, DL_DT_CHARACTER);
}

// ------------------------------------------------------ from real files

class Inference : public dltest::TempDirTest {
 protected:
  // Infers a definition of a file written with `text`.
  int infer(dl::FflDefinition* def, const std::string& file, const std::string& text,
            const char* options = "") {
    dltest::write_file(at(file), text);
    def->tbl.physical = dl_mem_strdup(DL_MEM_DATA_HANDLE, at(file).c_str());
    return dl::Ffl::definition(def, options, &st);
  }
  dl::Status st{0};
};

TEST_F(Inference, DelimitedFileGivesTypesLengthsAndNames) {
  dl::FflDefinition def;
  std::string text = "Mail,Zip,Count\n" + email(40) + ",02134,7\n" + email(95) + ",90210,12\n";
  ASSERT_EQ(infer(&def, "people.csv", text, "HEADER SAMPLEDATA"), 0) << st.what();
  EXPECT_EQ(def.type, DL_FFL_TYPE_TDF);
  EXPECT_EQ(def.flags, DL_FFL_DEFINITION_SAMPLE);
  ASSERT_EQ(def.tbl.num_cols, 3);
  EXPECT_STREQ(def.tbl.cols[0].name, "Mail");
  EXPECT_EQ(def.tbl.cols[0].datatype, DL_DT_STRING);
  EXPECT_EQ(def.tbl.cols[0].length, 101);  // STRING(100) with its terminator
  EXPECT_EQ(def.tbl.cols[1].datatype, DL_DT_CHARACTER);
  EXPECT_EQ(def.tbl.cols[1].length, 5);
  EXPECT_EQ(def.tbl.cols[2].datatype, DL_DT_INTEGER);
  EXPECT_STREQ(def.options, "HEADER");
}

TEST_F(Inference, RecognisedNameReplacesTheShorterPhysicalName) {
  dl::FflDefinition def;
  dltest::write_file(at("t"), "not read");
  dltest::write_file(at("t.tdf"), "1,2\n");
  def.tbl.physical = dl_mem_strdup(DL_MEM_DATA_HANDLE, at("t").c_str());
  ASSERT_EQ(dl::Ffl::definition(&def, "", &st), 0) << st.what();
  EXPECT_EQ(def.type, DL_FFL_TYPE_TDF);
  EXPECT_EQ(std::string(def.tbl.physical), at("t.tdf"));
  EXPECT_EQ(def.tbl.num_cols, 2);
}

TEST_F(Inference, ForcedCharacterTypeMakesEveryColumnText) {
  dl::FflDefinition def;
  ASSERT_EQ(infer(&def, "n.csv", "1,2\n3,4\n", "CHAR=FORCE"), 0) << st.what();
  EXPECT_TRUE(def.no_categorize);
  EXPECT_EQ(def.tbl.cols[0].datatype, DL_DT_CHARACTER);
  EXPECT_EQ(def.options[0], '\0');  // character options are not kept
}

TEST_F(Inference, KindsWithoutReaderAreRefused) {
  struct Case {
    int type;
    int error;
  } cases[] = {{4, 2000}, {5, 2000}, {6, 2000}, {9, 11035}};
  for (const Case& c : cases) {
    dl::FflDefinition def;
    def.type = c.type;
    EXPECT_EQ(infer(&def, "k.csv", "1\n"), c.error) << c.type;
    if (c.error == 2000) {
      EXPECT_EQ(st.info, c.type);
    }
    if (c.error == 11035) {
      EXPECT_STREQ(st.msgs[0], "Ffl");
      EXPECT_STREQ(st.msgs[1], "definition");
      EXPECT_EQ(st.data[0], 9);
    }
  }
}

// The definitions of a file set merged, in the given order.
int merge_files(dl::FflDefinition* into, dl::FflDefinition* a, dl::FflDefinition* b,
                dl::Status* st) {
  if (into->merge(a, st) || into->merge(b, st)) return st->error;
  return into->format_columns(st);
}

TEST_F(Inference, FileSetMergesBlankWithIntegerInEitherOrder) {
  dl::FflDefinition blank, number;
  ASSERT_EQ(infer(&blank, "a.csv", "k1,\nk2,\n"), 0) << st.what();
  ASSERT_EQ(infer(&number, "b.csv", "k3,5\nk4,6\n"), 0) << st.what();
  dl::FflDefinition ab, ba;
  ASSERT_EQ(merge_files(&ab, &blank, &number, &st), 0) << st.what();
  EXPECT_EQ(ab.tbl.cols[1].datatype, DL_DT_INTEGER);
  ASSERT_EQ(merge_files(&ba, &number, &blank, &st), 0) << st.what();
  EXPECT_EQ(ba.tbl.cols[1].datatype, DL_DT_INTEGER);
}

TEST_F(Inference, FileSetWithIntegerAndEmailColumnConflicts) {
  dl::FflDefinition ints, mails, merged;
  ASSERT_EQ(infer(&ints, "i.csv", "1\n2\n"), 0);
  ASSERT_EQ(infer(&mails, "m.csv", email(30) + "\n"), 0);
  EXPECT_EQ(merge_files(&merged, &ints, &mails, &st), 12122);
  EXPECT_STREQ(st.msgs[0], "Column Category");
}

TEST_F(Inference, FileSetWithAnotherColumnCountConflicts) {
  dl::FflDefinition one, two, merged;
  ASSERT_EQ(infer(&one, "one.csv", "1\n2\n"), 0) << st.what();
  ASSERT_EQ(infer(&two, "two.csv", "1,2\n3,4\n"), 0) << st.what();
  EXPECT_EQ(merge_files(&merged, &one, &two, &st), 12101);
  EXPECT_STREQ(st.msgs[0], "table num_cols");
  EXPECT_EQ(st.data[0], 1);
  EXPECT_EQ(st.data[1], 2);
}

TEST_F(Inference, FileSetWithDifferentOptionsConflicts) {
  dl::FflDefinition a, b, merged;
  ASSERT_EQ(infer(&a, "a.csv", "H\n1\n", "HEADER"), 0);
  ASSERT_EQ(infer(&b, "b.csv", "1\n"), 0);
  EXPECT_EQ(merge_files(&merged, &a, &b, &st), 12122);
  EXPECT_STREQ(st.msgs[0], "Definition Options");
}

}  // namespace
