// Transaction journal: record layout and chain, savepoints, forward and
// backward reading, flushes, the 4 GiB limit, temporary and private files,
// transaction ids and damaged files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dlmsg.h"
#include "dltxm.h"
#include "dlutil.h"
#include "fixtures/dlchild.h"

namespace {

dl_txn_rec_t header_at(const std::string& bytes, size_t offset) {
  dl_txn_rec_t rec;
  std::memset(&rec, 0, sizeof rec);
  if (offset + sizeof rec <= bytes.size()) std::memcpy(&rec, bytes.data() + offset, sizeof rec);
  return rec;
}

std::string msg_text(const dl::Status& st) {
  char text[512];
  dl_get_msg(st.error, sizeof text, text, &st);
  return text;
}

// A private journal in a fresh folder with one transaction begun.
class Journal : public dltest::TempDirTest {
 protected:
  void SetUp() override {
    path_ = at("journal.log");
    ASSERT_EQ(dl_txm_open(path_.c_str(), 0, &st_, "", &handle_), 0) << st_.location;
    ASSERT_GT(handle_, 0);
    ASSERT_EQ(dl_txm_begin(handle_, 0, &st_, &xid_), 0) << st_.location;
    ASSERT_GT(xid_, 0);
  }
  void TearDown() override {
    if (handle_) dl_txm_close(handle_, 0, 0, &st_);
  }

  // Writes a record of `len` bytes, each the value `fill`.
  int write(int len, char fill) {
    std::vector<char> buf(static_cast<size_t>(len > 0 ? len : 1), fill);
    return dl_txm_write(xid_, 0, &st_, len, buf.data(), 0);
  }
  int savepoint() {
    int spt = -1;
    EXPECT_EQ(dl_txm_savepoint(xid_, 0, &st_, &spt), 0);
    return spt;
  }
  // read_last: the payload as text, or empty with the error in st_.
  std::string read_last(int* spt = nullptr) {
    std::vector<char> buf(40000);
    int n = 0;
    int s = -1;
    if (dl_txm_read_last(xid_, 0, &st_, &n, buf.data(), &s)) return "";
    if (spt) *spt = s;
    return std::string(buf.data(), static_cast<size_t>(n));
  }
  std::string read() {
    std::vector<char> buf(40000);
    int n = 0;
    if (dl_txm_read(xid_, 0, &st_, &n, buf.data())) return "";
    return std::string(buf.data(), static_cast<size_t>(n));
  }
  std::string file() const { return dltest::read_file(path_); }

  dl::Status st_{0};
  std::string path_;
  int handle_ = 0;
  int xid_ = 0;
};

// ------------------------------------------------------ layout and chain

TEST_F(Journal, RecordsChainBackToTheirPredecessor) {
  ASSERT_EQ(write(10, 'a'), 0);
  ASSERT_EQ(write(30, 'b'), 0);
  std::string bytes = file();
  ASSERT_EQ(bytes.size(), 80u);
  dl_txn_rec_t first = header_at(bytes, 0);
  EXPECT_EQ(first.xid, xid_);
  EXPECT_EQ(first.spt, 0);
  EXPECT_EQ(first.txn_length, 10);
  EXPECT_EQ(first.last_txn_offset, 0u);
  EXPECT_EQ(first.last_txn_length, -1);
  EXPECT_EQ(bytes.substr(20, 10), std::string(10, 'a'));
  dl_txn_rec_t second = header_at(bytes, 30);
  EXPECT_EQ(second.txn_length, 30);
  EXPECT_EQ(second.last_txn_offset, 0u);
  EXPECT_EQ(second.last_txn_length, 10);

  EXPECT_EQ(savepoint(), 1);
  EXPECT_EQ(st_.count, 2u);
  ASSERT_EQ(write(5, 'c'), 0);
  dl_txn_rec_t third = header_at(file(), 80);
  EXPECT_EQ(third.spt, 1);
  EXPECT_EQ(third.last_txn_offset, 30u);
  EXPECT_EQ(third.last_txn_length, 30);
}

TEST_F(Journal, ReadLastGivesNewestFirstThenNoRecord) {
  ASSERT_EQ(write(10, 'a'), 0);
  ASSERT_EQ(write(30, 'b'), 0);
  ASSERT_EQ(savepoint(), 1);
  ASSERT_EQ(write(7, 'c'), 0);
  int spt = -1;
  EXPECT_EQ(read_last(&spt), std::string(7, 'c'));
  EXPECT_EQ(spt, 1);
  EXPECT_EQ(read_last(&spt), std::string(30, 'b'));
  EXPECT_EQ(spt, 0);
  EXPECT_EQ(read_last(), std::string(10, 'a'));
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_NO_RECORD);
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_NO_RECORD);
}

TEST_F(Journal, AdditionalBuffersFollowTheFirstInOneRecord) {
  std::vector<char> first(32767, 'x');
  std::vector<char> extra(100, 'y');
  ASSERT_EQ(dl_txm_write(xid_, 0, &st_, 32767, first.data(), 100, extra.data(), 0), 0);
  EXPECT_EQ(header_at(file(), 0).txn_length, 32867);
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(st_.bufflen, 32867u);
  EXPECT_EQ(read(), std::string(32767, 'x') + std::string(100, 'y'));
}

TEST_F(Journal, RefusedWritesLeaveTheFileAlone) {
  ASSERT_EQ(write(10, 'a'), 0);
  for (int len : {0, -1, 32768}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(write(len, 'z'), DL_TXM_BAD_LENGTH);
    EXPECT_EQ(st_.data[0], len);
  }
  char a[4] = "abc";
  EXPECT_EQ(dl_txm_write(xid_, 0, &st_, 3, a, 3, a, 5, nullptr, 0), DL_BAD_PARAMETER);
  EXPECT_STREQ(st_.buffer, "dl_txm_write parm");
  EXPECT_EQ(dl_txm_write(xid_, 0, &st_, 3, a, -4, a, 0), DL_BAD_PARAMETER);
  EXPECT_EQ(file().size(), 30u);
  EXPECT_EQ(read_last(), std::string(10, 'a'));
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_NO_RECORD);
}

// ------------------------------------------------------------- savepoints

TEST_F(Journal, SavepointOfAnEmptyJournalIsTheStart) {
  int spt = -1;
  ASSERT_EQ(dl_txm_savepoint(xid_, 0, &st_, &spt), 0);
  EXPECT_EQ(spt, 0);
  EXPECT_EQ(st_.count, 0u);
  ASSERT_EQ(write(4, 'a'), 0);
  // No entry was made: the first real savepoint is number 1.
  EXPECT_EQ(savepoint(), 1);
  EXPECT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(read(), "aaaa");
}

TEST_F(Journal, SeekReadsForwardFromASavepoint) {
  ASSERT_EQ(write(3, 'a'), 0);
  ASSERT_EQ(savepoint(), 1);
  ASSERT_EQ(write(4, 'b'), 0);
  ASSERT_EQ(write(5, 'c'), 0);
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 1), 0);
  EXPECT_EQ(st_.bufflen, 5u);
  EXPECT_EQ(read(), "bbbb");
  EXPECT_EQ(read(), "ccccc");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(st_.error, DL_TXM_END);
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(read(), "aaa");
}

TEST_F(Journal, SavepointErrorsOfSeekAndFlush) {
  ASSERT_EQ(write(3, 'a'), 0);
  ASSERT_EQ(savepoint(), 1);
  struct Case {
    int spt;
    int error;
    const char* buffer;
  };
  // Nothing follows savepoint 1 yet; 2 and -1 do not exist.
  for (const Case& c : {Case{1, DL_TXM_SAVEPOINT_AT_END, ""}, Case{2, DL_TXM_BAD_SAVEPOINT, "txm"},
                        Case{-1, DL_TXM_BAD_SAVEPOINT, "txm"}}) {
    SCOPED_TRACE(c.spt);
    EXPECT_EQ(dl_txm_seek(xid_, 0, &st_, c.spt), c.error);
    EXPECT_EQ(std::string(st_.buffer).substr(0, 3), c.buffer);
    EXPECT_EQ(dl_txm_flush(xid_, 0, &st_, c.spt), c.error);
  }
  EXPECT_EQ(dl_txm_flush(xid_, 0, &st_, 2), DL_TXM_BAD_SAVEPOINT);
  EXPECT_STREQ(st_.buffer, "txm flush");
}

// ---------------------------------------------------------------- flushes

TEST_F(Journal, FlushToASavepointDiscardsWhatFollows) {
  ASSERT_EQ(write(10, 'a'), 0);
  ASSERT_EQ(write(30, 'b'), 0);
  ASSERT_EQ(savepoint(), 1);
  ASSERT_EQ(write(30, 'c'), 0);
  EXPECT_EQ(read_last(), std::string(30, 'c'));
  ASSERT_EQ(dl_txm_flush(xid_, 0, &st_, 1), 0);
  EXPECT_EQ(st_.count, 1u);
  // Forward reading stops at the first dead record.
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(read(), std::string(10, 'a'));
  EXPECT_EQ(read(), std::string(30, 'b'));
  EXPECT_EQ(read(), "");
  EXPECT_EQ(st_.error, DL_TXM_END);
  EXPECT_EQ(file().size(), 130u);  // not truncated
  // The next record goes to the savepoint's offset, linked to the live head.
  ASSERT_EQ(write(6, 'd'), 0);
  dl_txn_rec_t rec = header_at(file(), 80);
  EXPECT_EQ(rec.txn_length, 6);
  EXPECT_EQ(rec.last_txn_offset, 30u);
  EXPECT_EQ(rec.last_txn_length, 30);
  EXPECT_EQ(savepoint(), 2);
  EXPECT_EQ(st_.count, 3u);
}

TEST_F(Journal, FlushWithoutReadingBackRestoresTheSavepointsHead) {
  ASSERT_EQ(write(1, 'A'), 0);
  ASSERT_EQ(savepoint(), 1);
  ASSERT_EQ(write(2, 'B'), 0);
  ASSERT_EQ(write(3, 'C'), 0);
  ASSERT_EQ(dl_txm_flush(xid_, 0, &st_, 1), 0);
  EXPECT_EQ(st_.count, 2u);
  ASSERT_EQ(write(4, 'D'), 0);
  EXPECT_EQ(read_last(), "DDDD");
  EXPECT_EQ(read_last(), "A");
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_NO_RECORD);
}

TEST_F(Journal, FullFlushEmptiesTheJournal) {
  ASSERT_EQ(write(5, 'a'), 0);
  ASSERT_EQ(write(5, 'b'), 0);
  ASSERT_EQ(dl_txm_flush(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(st_.count, 2u);
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_NO_RECORD);
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(st_.error, DL_TXM_END);
  // A private journal stays usable after a new begin; writing restarts at 0.
  ASSERT_EQ(dl_txm_begin(handle_, 0, &st_, &xid_), 0);
  ASSERT_EQ(write(2, 'z'), 0);
  EXPECT_EQ(header_at(file(), 0).txn_length, 2);
  EXPECT_EQ(header_at(file(), 0).last_txn_length, -1);
}

// ---------------------------------------------------------------- limits

TEST_F(Journal, WritePastFourGibibytesIsRefusedAndChangesNothing) {
  ASSERT_EQ(write(8, 'a'), 0);
  ASSERT_EQ(dl_txm_test_set_eof(xid_, 4294967200u, &st_), 0);
  EXPECT_EQ(write(100, 'b'), DL_VALUE_OVER_LIMIT);
  EXPECT_EQ(st_.data64[0], 4294967295LL);
  EXPECT_EQ(st_.data64[1], 4294967200LL + 20 + 100);
  EXPECT_EQ(msg_text(st_), "Value 4294967320 of journal end exceeds the limit of 4294967295");
  EXPECT_EQ(file().size(), 28u);
  // The count and the chain are as before.
  ASSERT_EQ(dl_txm_test_set_eof(xid_, 28, &st_), 0);
  EXPECT_EQ(savepoint(), 1);
  EXPECT_EQ(st_.count, 1u);
  EXPECT_EQ(read_last(), std::string(8, 'a'));
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_NO_RECORD);
}

// ------------------------------------------------------- damaged files

TEST_F(Journal, DamagedHeaderAtTheChainHeadIsRefused) {
  ASSERT_EQ(write(10, 'a'), 0);
  ASSERT_EQ(write(10, 'b'), 0);
  int fd = open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  int32_t huge = 1 << 30;
  ASSERT_EQ(pwrite(fd, &huge, 4, 30 + 8), 4);
  close(fd);
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_SHORT_HEADER);
  EXPECT_EQ(st_.data64[0], 30);
}

TEST_F(Journal, ForwardReadRefusesALengthBeyondTheBufferSize) {
  ASSERT_EQ(write(10, 'a'), 0);
  int fd = open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  int32_t huge = 5000;
  ASSERT_EQ(pwrite(fd, &huge, 4, 8), 4);
  close(fd);
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(st_.error, DL_TXM_SHORT_RECORD);
  EXPECT_EQ(st_.data[0], 5000);
}

TEST_F(Journal, FileCutInsideARecordGivesShortRecord) {
  ASSERT_EQ(write(10, 'a'), 0);
  ASSERT_EQ(truncate(path_.c_str(), 25), 0);
  ASSERT_EQ(dl_txm_seek(xid_, 0, &st_, 0), 0);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(st_.error, DL_TXM_SHORT_RECORD);
  EXPECT_EQ(read_last(), "");
  EXPECT_EQ(st_.error, DL_TXM_SHORT_RECORD);
}

// ------------------------------------------------------- ids and handles

TEST_F(Journal, UnknownTransactionsAndHandlesAreRefused) {
  int xid = 0;
  EXPECT_EQ(dl_txm_begin(handle_ + 1000, 0, &st_, &xid), DL_TXM_NO_HANDLE);
  EXPECT_EQ(xid, 0);
  EXPECT_EQ(dl_txm_close(handle_ + 1000, 0, 0, &st_), DL_TXM_NO_HANDLE);
  char b[1] = {'x'};
  for (int bad : {0, -1, 9999}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(dl_txm_write(bad, 0, &st_, 1, b, 0), DL_TXM_BAD_XID);
    EXPECT_STREQ(st_.buffer, "txm write");
    EXPECT_EQ(st_.data[0], bad);
    int spt = 0;
    EXPECT_EQ(dl_txm_savepoint(bad, 0, &st_, &spt), DL_TXM_BAD_XID);
    EXPECT_STREQ(st_.buffer, "txm savepoint");
    EXPECT_EQ(dl_txm_seek(bad, 0, &st_, 0), DL_TXM_BAD_XID);
    EXPECT_STREQ(st_.buffer, "txm seek");
    EXPECT_EQ(dl_txm_flush(bad, 0, &st_, 0), DL_TXM_BAD_XID);
    EXPECT_EQ(dl_txm_close(0, bad, 0, &st_), DL_TXM_NO_XID);
  }
  EXPECT_EQ(dl_txm_write(9999, 0, &st_, 1, b, 0), DL_TXM_BAD_XID);
  EXPECT_EQ(msg_text(st_), "Transaction 9999 is not in use (txm write)");
  // A journal under the caller's name is never removed through its xid.
  EXPECT_EQ(dl_txm_close(0, xid_, 0, &st_), DL_TXM_NO_XID);
  EXPECT_TRUE(dltest::lexists(path_));
}

TEST_F(Journal, NameLongerThan255IsRefused) {
  std::string name = dir_ + "/" + std::string(256 - dir_.size(), 'n');
  ASSERT_EQ(name.size(), 257u);
  int handle = 7;
  EXPECT_EQ(dl_txm_open(name.c_str(), 0, &st_, "", &handle), DL_FILE_NAME_EMPTY);
  EXPECT_STREQ(st_.buffer, ">255 long");
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(dltest::lexists(name));
}

TEST_F(Journal, ExistingFileOrLinkIsNeverOpened) {
  int handle = 0;
  EXPECT_NE(dl_txm_open(path_.c_str(), 0, &st_, "", &handle), 0);
  EXPECT_EQ(handle, 0);
  std::string target = at("target");
  dltest::write_file(target, "keep");
  std::string link = at("link.log");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(dl_txm_open(link.c_str(), 0, &st_, "", &handle), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(dltest::read_file(target), "keep");
}

TEST_F(Journal, ClosingAPrivateJournalKeepsItsFile) {
  ASSERT_EQ(write(3, 'a'), 0);
  ASSERT_EQ(dl_txm_close(handle_, 0, 0, &st_), 0);
  handle_ = 0;
  EXPECT_EQ(dltest::read_file(path_).size(), 23u);
  char b[1] = {'x'};
  EXPECT_EQ(dl_txm_write(xid_, 0, &st_, 1, b, 0), DL_TXM_BAD_XID);
}

// ---------------------------------------------------- temporary journals

class TempJournal : public dltest::TempDirTest {
 protected:
  void SetUp() override { dl_set_tmpdir(dir_.c_str()); }
  void TearDown() override {
    for (int xid : xids_) dl_txm_close(0, xid, 0, &st_);
    dl_set_tmpdir("");
  }
  int begin() {
    int xid = 0;
    EXPECT_EQ(dl_txm_begin(0, 0, &st_, &xid), 0) << st_.location;
    xids_.push_back(xid);
    return xid;
  }
  void end(int xid) {
    EXPECT_EQ(dl_txm_close(0, xid, 0, &st_), 0);
    xids_.erase(std::find(xids_.begin(), xids_.end(), xid));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path());
    return names;
  }

  dl::Status st_{0};
  std::vector<int> xids_;
};

TEST_F(TempJournal, FileIsPrivateUnderTheUmaskAndGoesWithClose) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  for (const Case& c : {Case{022, 0600}, Case{0277, 0400}}) {
    SCOPED_TRACE(c.umask);
    mode_t old = umask(c.umask);
    int xid = begin();
    umask(old);
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(dltest::mode_of(names[0]), c.mode);
    char b[4] = "abc";
    ASSERT_EQ(dl_txm_write(xid, 0, &st_, 3, b, 0), 0);
    EXPECT_EQ(dltest::read_file(names[0]).size(), 23u);
    end(xid);
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(TempJournal, FlushForReuseHandsTheSameFileToTheNextBegin) {
  int xid = begin();
  char b[4] = "abc";
  ASSERT_EQ(dl_txm_write(xid, 0, &st_, 3, b, 0), 0);
  std::vector<std::string> before = files();
  ASSERT_EQ(dl_txm_flush(xid, 1, &st_, 0), 0);
  EXPECT_EQ(st_.count, 1u);
  EXPECT_EQ(dl_txm_write(xid, 0, &st_, 3, b, 0), DL_TXM_BAD_XID);
  xids_.pop_back();
  EXPECT_EQ(begin(), xid);
  EXPECT_EQ(files(), before);
  ASSERT_EQ(dl_txm_write(xid, 0, &st_, 3, b, 0), 0);
}

TEST_F(TempJournal, IdsAreReusedLowestFirstBeforeTheTableGrows) {
  std::vector<int> got;
  for (int i = 0; i < 16; ++i) got.push_back(begin());
  // Other tests of this process may hold ids; ours are distinct and rising.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i], got[i - 1]);
  int a = got[2];
  int b = got[6];
  end(b);
  end(a);
  EXPECT_EQ(begin(), a);
  EXPECT_EQ(begin(), b);
  EXPECT_EQ(files().size(), 16u);
}

TEST_F(TempJournal, SixteenthTransactionGrowsTheTable) {
  // A re-executed process starts without a table: ids 1 to 15, then 16 up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = true;
        std::vector<int> got;
        for (int i = 0; i < 17; ++i) got.push_back(begin());
        for (int i = 0; i < 17; ++i) ok = ok && got[static_cast<size_t>(i)] == i + 1;
        char buf[2] = "x";
        ok = ok && dl_txm_write(16, 0, &st_, 1, buf, 0) == 0;
        ok = ok && dl_txm_write(17, 0, &st_, 1, buf, 0) == 0;
        for (int xid : got) ok = ok && dl_txm_close(0, xid, 0, &st_) == 0;
        ok = ok && files().empty();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
