// Table storage options, their printed form, the check of requested options
// against a stored description, and the text forms of constraint and index
// lists.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dlffl.h"
#include "dlfile.h"
#include "dlmem.h"
#include "dltbl.h"

namespace {

const int kHid = DL_MEM_DATA_HANDLE;

void add_cols(dl::Tbl* t, const char* const* names, int n) {
  t->cols = dl_tbl_new_array<dl::Col>(kHid, n, __FILE__, __LINE__);
  t->num_cols = n;
  for (int i = 0; i < n; ++i) {
    strcpy(t->cols[i].name, names[i]);
    t->cols[i].datatype = 300;
    t->cols[i].length = 4 + i;
  }
}

TEST(TblOptions, KindDefaultsApplyAndAnEmptyListStopsThere) {
  struct Case {
    int type;
    bool deletes, nis;
    int compression;
  } cases[] = {
      {DL_FFL_TYPE_OST, true, true, 4},
      {DL_FFL_TYPE_HDC, false, true, 4},
      {DL_FFL_TYPE_FIX, true, false, 0},  // deletes left as it was
  };
  for (const auto& c : cases) {
    dl::Tbl t;
    t.deletes = true;
    t.null_ind_length = 3;
    dl::Status st(0);
    ASSERT_EQ(t.process_options(c.type, "", nullptr, &st), 0);
    EXPECT_EQ(t.deletes, c.deletes) << c.type;
    EXPECT_EQ(t.null_indicators, c.nis) << c.type;
    EXPECT_EQ(t.compression, c.compression) << c.type;
    EXPECT_EQ(t.header_reclen, 0) << "layout not recomputed";
  }
}

TEST(TblOptions, OptionListsSetTheStorageFields) {
  struct Case {
    const char* options;
    int endian, encryption, deletes, compression, nis;
    const char* printed;
  } cases[] = {
      {"BIG_ENDIAN", 1, 0, 0, 0, 0, "big_endian"},
      {"big", 1, 0, 0, 0, 0, "big_endian"},
      {"LITTLE", 2, 0, 0, 0, 0, ""},
      {"COMPRESSION=off", 2, 0, 0, 1, 0, "compression=off"},
      {"COMPRESSION=ON", 2, 0, 0, 6, 0, "compression=on"},
      {"COMPRESSION", 2, 0, 0, 4, 0, "compression=auto"},
      {"DELETES NULL", 2, 0, 1, 0, 1, "deletes null_indicators"},
      {"DELETES=OFF NULL_INDICATORS=on", 2, 0, 0, 0, 1, "null_indicators"},
      {"ENCIPHER", 2, 1, 0, 0, 0, "encipher"},
      {"BIG_ENDIAN DELETES ENCIPHER COMPRESSION", 1, 1, 1, 4, 0,
       "big_endian deletes compression=auto encipher"},
  };
  for (const auto& c : cases) {
    dl::Tbl t;
    dl::Status st(0);
    ASSERT_EQ(t.process_options(DL_FFL_TYPE_FIX, c.options, nullptr, &st), 0)
        << c.options << ": " << st.what();
    EXPECT_EQ(t.endian, c.endian) << c.options;
    EXPECT_EQ(t.encryption, c.encryption) << c.options;
    EXPECT_EQ(t.deletes, c.deletes != 0) << c.options;
    EXPECT_EQ(t.compression, c.compression) << c.options;
    EXPECT_EQ(t.null_indicators, c.nis != 0) << c.options;
    char printed[257];
    EXPECT_EQ(t.print_options(printed), static_cast<int>(strlen(c.printed)));
    EXPECT_STREQ(printed, c.printed) << c.options;
  }
}

TEST(TblOptions, BadOptionsAreRefused) {
  struct Case {
    const char* options;
    int error;
    const char* msg0;
    const char* msg1;
  } cases[] = {
      {"BIG_ENDIAN LITTLE_ENDIAN", 11104, nullptr, nullptr},
      {"ENCRYPTION_KEY=77", 11109, "ENCRYPTION_KEY", "ENCIPHER"},
      {"DELETES=maybe", 12125, "DELETES", "maybe"},
      {"NULL_INDICATORS=2", 12125, "NULL_INDICATORS", "2"},
      {"COMPRESSION=fast", 11103, "COMPRESSION", "fast"},
      {"NULL_INDICATORS=OFF NULLS", 11104, "NULLS", "NULL_INDICATORS"},
      {"BLANK_TO_NULL NULL_INDICATORS=OFF", 11104, "BLANK_TO_NULL", "NULL_INDICATORS"},
      {"ENCIPHER ENCRYPTION_KEY=12x", 11103, "ENCRYPTION_KEY", ""},
      {"ENCIPHER ENCRYPTION_KEY=-4", 11103, "ENCRYPTION_KEY", ""},
  };
  for (const auto& c : cases) {
    dl::Tbl t;
    dl::Status st(0);
    EXPECT_EQ(t.process_options(DL_FFL_TYPE_FIX, c.options, nullptr, &st), c.error) << c.options;
    if (c.msg0) {
      EXPECT_STREQ(st.msgs[0], c.msg0) << c.options;
    }
    if (c.msg1) {
      EXPECT_STREQ(st.msgs[1], c.msg1) << c.options;
    }
    EXPECT_NE(std::string(st.location).find("Tbl::process_options"), std::string::npos)
        << c.options;
  }
}

TEST(TblOptions, BigEAbbreviationIsNotBigEndian) {
  dl::Tbl t;
  dl::Status st(0);
  char rest[257];
  ASSERT_EQ(t.process_options(DL_FFL_TYPE_FIX, "BIG_E", rest, &st), 0);
  EXPECT_EQ(t.endian, 2);
  EXPECT_STREQ(rest, "BIG_E");
}

TEST(TblOptions, ListLongerThan256CharactersIsRefusedNotCut) {
  dl::Tbl t;
  dl::Status st(0);
  std::string list = "DELETES " + std::string(260, 'X');
  EXPECT_EQ(t.process_options(DL_FFL_TYPE_FIX, list.c_str(), nullptr, &st), 10037);
  EXPECT_EQ(st.data[0], static_cast<int>(list.size()));
  EXPECT_EQ(st.data[1], 256);
  EXPECT_FALSE(t.deletes);
}

TEST(TblOptions, UnknownWordsAndNullOptionsGoToTheDriver) {
  dl::Tbl t;
  dl::Status st(0);
  char rest[257];
  ASSERT_EQ(t.process_options(DL_FFL_TYPE_FIX, "HEADER NULLS=X BLANK_TO_NULL DELIMITER=;", rest, &st),
            0)
      << st.what();
  EXPECT_TRUE(t.null_indicators);
  std::string r = rest;
  EXPECT_NE(r.find("HEADER"), std::string::npos) << r;
  EXPECT_NE(r.find("DELIMITER"), std::string::npos) << r;
  EXPECT_LT(r.find("NULLS=X"), r.find("BLANK_TO_NULL")) << r;
  dl::Tbl u;
  ASSERT_EQ(u.process_options(DL_FFL_TYPE_FIX, "NULLS=X BLANK_TO_NULL", nullptr, &st), 0);
  EXPECT_TRUE(u.null_indicators);
}

TEST(TblOptions, KeysAreTakenButNeverPrinted) {
  dl::Tbl t;
  dl::Status st(0);
  ASSERT_EQ(t.process_options(DL_FFL_TYPE_FIX, "ENCIPHER ENCRYPTION_KEY=1234", nullptr, &st), 0);
  EXPECT_EQ(t.encryption, 1);
  EXPECT_EQ(t.encryption_key, 1234);
  char printed[257];
  t.print_options(printed);
  EXPECT_STREQ(printed, "encipher");
  // ENCRYPTION_KEY alone changes the key of a table already enciphered.
  ASSERT_EQ(t.process_options(DL_FFL_TYPE_FIX, "ENCRYPTION_KEY=99", nullptr, &st), 0);
  EXPECT_EQ(t.encryption_key, 99);
  dl::Tbl d;
  ASSERT_EQ(d.process_options(DL_FFL_TYPE_FIX, "ENCIPHER", nullptr, &st), 0);
  EXPECT_EQ(d.encryption_key, dl_file_default_key());
  EXPECT_GT(d.encryption_key, 0);
}

TEST(TblOptions, RequestedOptionsAgainstTheStoredOnes) {
  struct Case {
    const char* what;
    int type;
    void (*stored)(dl::Tbl*);
    void (*asked)(dl::Tbl*);
    const char* failure;  // null: agrees
    int info;
  } cases[] = {
      {"little asked of big", DL_FFL_TYPE_FIX, [](dl::Tbl* t) { t->endian = 1; }, [](dl::Tbl*) {},
       nullptr, 0},
      {"big asked of little", DL_FFL_TYPE_FIX, [](dl::Tbl*) {},
       [](dl::Tbl* t) { t->endian = 1; }, "Endian", 2},
      {"paged file: no deletes asked", DL_FFL_TYPE_OST, [](dl::Tbl* t) { t->deletes = true; },
       [](dl::Tbl*) {}, "Deletes", 1},
      {"other kind: deletes asked", DL_FFL_TYPE_FIX, [](dl::Tbl*) {},
       [](dl::Tbl* t) { t->deletes = true; }, "Deletes", 0},
      {"compression off asked", DL_FFL_TYPE_FIX, [](dl::Tbl* t) { t->compression = 4; },
       [](dl::Tbl* t) { t->compression = 1; }, "Compression", 4},
      {"cache: no indicators asked", DL_FFL_TYPE_HDC,
       [](dl::Tbl* t) { t->null_indicators = true; }, [](dl::Tbl*) {}, "Null Indicators", 1},
      {"encipher asked", DL_FFL_TYPE_FIX, [](dl::Tbl*) {},
       [](dl::Tbl* t) { t->encryption = 1; }, "Encryption", 0},
      {"another key", DL_FFL_TYPE_FIX,
       [](dl::Tbl* t) { t->encryption = 1; t->encryption_key = 1234; },
       [](dl::Tbl* t) { t->encryption = 1; t->encryption_key = 4321; }, "Encryption Key", 0},
      {"same key", DL_FFL_TYPE_FIX,
       [](dl::Tbl* t) { t->encryption = 1; t->encryption_key = 1234; },
       [](dl::Tbl* t) { t->encryption_key = 1234; }, nullptr, 0},
  };
  for (const auto& c : cases) {
    dl::Tbl stored, asked;
    strcpy(stored.name, "STORED");
    c.stored(&stored);
    c.asked(&asked);
    dl::Status st(0);
    int rc = stored.match_options(c.type, &asked, &st);
    if (!c.failure) {
      EXPECT_EQ(rc, 0) << c.what << ": " << st.what();
      continue;
    }
    EXPECT_EQ(rc, 12122) << c.what;
    EXPECT_STREQ(st.msgs[0], c.failure) << c.what;
    EXPECT_STREQ(st.msgs[1], "STORED") << c.what;
    EXPECT_EQ(st.info, c.info) << c.what;
    // No key number in any field of the status.
    std::string all(reinterpret_cast<const char*>(static_cast<ktstatus*>(&st)), sizeof(ktstatus));
    EXPECT_EQ(all.find("1234"), std::string::npos) << c.what;
    EXPECT_EQ(all.find("4321"), std::string::npos) << c.what;
  }
}

// ------------------------------------------------------------ text forms

const char* const kABC[] = {"A", "B", "C"};

TEST(TblLists, ConstraintTextReadsIntoComponentsByNameOrNumber) {
  dl::Tbl t;
  add_cols(&t, kABC, 3);
  dl::Status st(0);
  ASSERT_EQ(t.consts_from_string("A,2;b", kHid, &st), 0) << st.what();
  ASSERT_EQ(t.num_consts, 2);
  EXPECT_EQ(t.consts[0].type, 1);
  ASSERT_EQ(t.consts[0].num_constcs, 2);
  EXPECT_EQ(t.consts[0].constcs[0].col, &t.cols[0]);
  EXPECT_EQ(t.consts[0].constcs[1].col_num, 2);
  EXPECT_EQ(t.consts[1].constcs[0].col_num, 1);
  char text[64];
  EXPECT_EQ(t.consts_to_string(text), 5);
  EXPECT_STREQ(text, "A,C;B");
  t.release(kHid);
}

TEST(TblLists, IndexTextNamesSingleColumnIndexes) {
  dl::Tbl t;
  add_cols(&t, kABC, 3);
  dl::Status st(0);
  ASSERT_EQ(t.idxs_from_string(" B , C ; b", kHid, &st), 0) << st.what();
  ASSERT_EQ(t.num_idxs, 2);
  EXPECT_STREQ(t.idxs[0].name, "");
  EXPECT_STREQ(t.idxs[1].name, "B");
  EXPECT_EQ(t.idxs[0].type, 1);
  EXPECT_FALSE(t.idxs[0].unique);
  EXPECT_EQ(t.idxs[0].idxcs[1].length, 6);
  EXPECT_EQ(t.idxs[0].idxcs[1].offset, 0);
  t.calculate_derived();
  EXPECT_EQ(t.idxs[0].data_length, 11);
  char text[64];
  t.idxs_to_string(text);
  EXPECT_STREQ(text, "B,C;B");
  // Reading again replaces the list.
  ASSERT_EQ(t.idxs_from_string("", kHid, &st), 0);
  EXPECT_EQ(t.num_idxs, 0);
  EXPECT_EQ(t.idxs_to_string(text), 0);
  EXPECT_STREQ(text, "");
  t.release(kHid);
}

TEST(TblLists, UnknownColumnsAre11017WithTheWholeText) {
  std::string long_name(70, 'A');
  const char* texts[] = {"9", "A;Z", "A,,B", "A,3", long_name.c_str()};
  for (const char* text : texts) {
    dl::Tbl t;
    add_cols(&t, kABC, 3);
    dl::Status st(0);
    EXPECT_EQ(t.consts_from_string(text, kHid, &st), 11017) << text;
    EXPECT_STREQ(st.buffer, text);
    EXPECT_EQ(t.idxs_from_string(text, kHid, &st), 11017) << text;
    t.release(kHid);  // what was read before the failure is released here
  }
}

}  // namespace
