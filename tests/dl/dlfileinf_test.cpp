// File and volume information, file ids, permissions and modes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "../fixtures/dlchild.h"
#include "dlfile.h"

namespace {

namespace fs = std::filesystem;

class FileInfoTree : public dltest::TempDirTest {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::all, ec);  // a case may leave it unreadable
  }
  void touch(const std::string& rel, mode_t mode = 0644) {
    int fd = open(at(rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "abc", 3));
    close(fd);
    ASSERT_EQ(0, chmod(at(rel).c_str(), mode));
  }
  mode_t mode_of(const std::string& rel) {
    struct stat sb;
    EXPECT_EQ(0, lstat(at(rel).c_str(), &sb));
    return sb.st_mode & 07777;
  }
};

TEST_F(FileInfoTree, LinkToDirectorySeenThroughAndAsItself) {
  ASSERT_EQ(0, mkdir(at("d").c_str(), 0750));
  ASSERT_EQ(0, symlink("d", at("l").c_str()));
  dl::Status st(0);
  dl_finfo_t fi;
  ASSERT_EQ(0, dl_finfo(at("l").c_str(), &fi, 0, &st)) << st.error;
  EXPECT_EQ(DL_FILE_TYPE_DIR, fi.type);
  EXPECT_TRUE(fi.symlink);
  EXPECT_STREQ("", fi.linkpath);
  EXPECT_EQ(0750u, fi.mode);
  EXPECT_EQ(at("d"), fi.hardpath);
  EXPECT_EQ(at("l"), fi.realpath);
  EXPECT_TRUE(fi.read_access);
  EXPECT_NE('\0', fi.owner[0]);
  ASSERT_EQ(0, dl_lfinfo(at("l").c_str(), &fi, 0, &st));
  EXPECT_EQ(DL_FILE_TYPE_SYMLINK, fi.type);
  EXPECT_STREQ("d", fi.linkpath);
}

TEST_F(FileInfoTree, FileRecordHoldsSizeTimesAndAccess) {
  touch("f", 0444);
  dl::Status st(0);
  dl_timestamp_t times[2] = {{1000000000, 250000}, {1100000000, 500000}};
  ASSERT_EQ(0, dl_utimes(at("f").c_str(), times, 0, &st));
  dl_finfo_t fi;
  ASSERT_EQ(0, dl_finfo(at("f").c_str(), &fi, 0, &st));
  EXPECT_EQ(DL_FILE_TYPE_FILE, fi.type);
  EXPECT_EQ(3, fi.eof);
  EXPECT_EQ(1100000000, fi.modified.sec);
  EXPECT_EQ(500000, fi.modified.usec);
  EXPECT_EQ(1000000000, fi.accessed.sec);
  EXPECT_EQ(0444u, fi.mode);
  if (geteuid() != 0) {
    EXPECT_FALSE(fi.write_access);
  }
  EXPECT_EQ(DL_PATH_ABSOLUTE, fi.path_type);
}

TEST_F(FileInfoTree, MissingNamesAndLongNamesFail) {
  dl::Status st(0);
  dl_finfo_t fi;
  EXPECT_EQ(DL_FILE_NOT_FOUND, dl_finfo(at("none").c_str(), &fi, 0, &st));
  EXPECT_EQ(ENOENT, st.info);
  EXPECT_EQ(DL_FILE_NOT_FOUND, dl_access(at("none").c_str(), 0, &st));
  EXPECT_EQ(at("none"), st.msgs[0]);
  std::string longer(300, 'x');
  EXPECT_EQ(DL_NAME_TOO_LONG, dl_access(longer.c_str(), 0, &st));
  EXPECT_EQ(300, st.data[0]);
  EXPECT_EQ(255, st.data[1]);
  touch("f");
  EXPECT_EQ(0, dl_access(at("f").c_str(), 0, &st));
}

TEST(FileStatus, StandardStreamsMaskTheWrongDirection) {
  struct stat sb;
  ASSERT_EQ(0, dl_stat("stdin", &sb));
  EXPECT_EQ(0u, sb.st_mode & 0222);
  ASSERT_EQ(0, dl_stat("STDOUT", &sb));
  EXPECT_EQ(0u, sb.st_mode & 0444);
  errno = 0;
  EXPECT_EQ(-1, dl_stat("/nonexistent/x", &sb));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, dl_fstat(-1, &sb));
}

TEST_F(FileInfoTree, SameFileByIdentity) {
  touch("f");
  ASSERT_EQ(0, link(at("f").c_str(), at("h").c_str()));
  ASSERT_EQ(0, symlink(at("f").c_str(), at("s").c_str()));
  touch("g");
  EXPECT_EQ(-1, dl_same_file(at("f").c_str(), nullptr));
  EXPECT_EQ(1, dl_same_file(at("f").c_str(), at("h").c_str()));
  EXPECT_EQ(1, dl_same_file(at("f").c_str(), at("s").c_str()));
  EXPECT_EQ(0, dl_lsame_file(at("f").c_str(), at("s").c_str()));
  EXPECT_EQ(0, dl_same_file(at("f").c_str(), at("g").c_str()));
  EXPECT_EQ(-1, dl_same_file(at("f").c_str(), at("none").c_str()));
}

TEST(FileIds, FormatAndCompare) {
  dl_file_id_t a{2051, 1234567}, b{2051, 1234567}, c{2051, 7};
  char buf[40];
  EXPECT_STREQ("0x0000000000000803:1234567", dl_fmt_file_id(&a, buf));
  EXPECT_EQ(1, dl_same_file_id(&a, &b));
  EXPECT_EQ(0, dl_same_file_id(&a, &c));
  EXPECT_EQ(-1, dl_same_file_id(&a, nullptr));
}

TEST_F(FileInfoTree, LinkTextLongerThanTheBufferFails) {
  std::string text(40, 't');
  ASSERT_EQ(0, symlink(text.c_str(), at("l").c_str()));
  dl::Status st(0);
  char small[16];
  EXPECT_EQ(DL_NAME_TOO_LONG, dl_file_unix_stat(-1, at("l").c_str(), nullptr, true, nullptr,
                                                nullptr, nullptr, small, sizeof small, nullptr, 0,
                                                "test", 0, &st));
  EXPECT_EQ(40, st.data[0]);
  EXPECT_EQ(15, st.data[1]);
}

TEST_F(FileInfoTree, VolumeOptionsAndSizes) {
  touch("f");
  dl::Status st(0);
  dl_vinfo_t vi;
  EXPECT_EQ(DL_OPT_UNKNOWN_OPTION, dl_vinfo(at("f").c_str(), "SIZE", &vi, 0, &st));
  ASSERT_EQ(0, dl_vinfo(at("f").c_str(), "ALL", &vi, 0, &st));
  EXPECT_GT(vi.size, 0);
  EXPECT_GE(vi.size, vi.free);
  EXPECT_NE('\0', vi.volume[0]);
  ASSERT_EQ(0, dl_vinfo(at("f").c_str(), nullptr, &vi, 0, &st));
  EXPECT_EQ(0, vi.size);
  ASSERT_EQ(0, dl_vinfo("stdout", "", &vi, 0, &st));
  EXPECT_STREQ("", vi.volume);
}

TEST_F(FileInfoTree, HandleInformationFollowsTheOpenMode) {
  touch("f", 0644);
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_init(0, &st));
  dl_file_t rec;
  std::memset(&rec, 0, sizeof rec);
  rec.fd = open(at("f").c_str(), O_WRONLY);
  ASSERT_GE(rec.fd, 0);
  rec.oflag = O_WRONLY;
  std::strcpy(rec.original_filename, at("f").c_str());
  int h = dl_file_assign_handle(&rec, &st);
  ASSERT_GT(h, 0);
  dl_finfo_t fi;
  EXPECT_EQ(0, dl_ffinfo(h, &fi, 0, &st));
  EXPECT_FALSE(fi.read_access);
  EXPECT_TRUE(fi.write_access);
  EXPECT_EQ(3, fi.eof);
  EXPECT_EQ(DL_BAD_HANDLE, dl_ffinfo(h + 1, &fi, 0, &st));
  dl_file_release_handle(h);
  close(rec.fd);
}

TEST(FileModes, ModeStrings) {
  struct Case {
    unsigned mode;
    const char* text;
  } cases[] = {{04755, "rwsr-xr-x"}, {04644, "rwsr--r--"}, {01777, "rwxrwxrwx"}, {0, "---------"}};
  char buf[10];
  for (const Case& c : cases) EXPECT_STREQ(c.text, dl_file_mode_string(c.mode, buf)) << c.mode;
}

TEST(FileModes, ModeValues) {
  struct Case {
    const char* text;
    unsigned mode;
  } cases[] = {{"rwxr-x---", 0750}, {"rwsr-sr-x", 06755}, {"rwx", 0},
               {"0744", 0744},      {"9", 0},            {"rw-r--r-T", 0644}};
  for (const Case& c : cases) EXPECT_EQ(c.mode, dl_file_mode_value(c.text)) << c.text;
  EXPECT_STREQ("PUBLIC", dl_file_permissions_name(1));
  EXPECT_STREQ("UNKNOWN", dl_file_permissions_name(5));
}

TEST_F(FileInfoTree, ChmodOptionsChangeTheMode) {
  struct Case {
    mode_t before;
    const char* options;
    mode_t after;
  } cases[] = {{0444, "WRITE", 0644},   {0400, "WRITE", 0600},     {0555, "WRITE", 0755},
               {04775, "READ_ONLY", 04555}, {0600, "PUBLIC", 0666}, {0666, "PRIVATE", 0600},
               {0600, "MODE=0744", 0744}, {0640, "MODE=rwxr-x---", 0750}, {0640, "", 0640}};
  for (const Case& c : cases) {
    touch("f", c.before);
    dl::Status st(0);
    EXPECT_EQ(0, dl_chmod(at("f").c_str(), c.options, 0, &st)) << c.options;
    EXPECT_EQ(c.after, mode_of("f")) << c.options;
  }
}

TEST_F(FileInfoTree, ChmodErrors) {
  touch("f", 0600);
  dl::Status st(0);
  EXPECT_EQ(DL_OPT_BAD_SYNTAX, dl_chmod(at("f").c_str(), "MODE=0", 0, &st));
  EXPECT_STREQ("MODE", st.msgs[0]);
  EXPECT_EQ(DL_OPT_GROUP_CONFLICT, dl_chmod(at("f").c_str(), "PUBLIC PRIVATE", 0, &st));
  EXPECT_EQ(DL_FILE_NOT_FOUND, dl_chmod(at("none").c_str(), "PUBLIC", 0, &st));
  EXPECT_EQ(0, dl_chmod(at("none").c_str(), "PUBLIC IF_EXISTS", 0, &st));
  EXPECT_EQ(0600u, mode_of("f"));
}

TEST_F(FileInfoTree, PublicRecurseStaysInsideTheTree) {
  ASSERT_EQ(0, mkdir(at("top").c_str(), 0700));
  ASSERT_EQ(0, mkdir(at("top/sub").c_str(), 0700));
  touch("top/sub/f", 0600);
  touch("outside", 0600);
  ASSERT_EQ(0, mkdir(at("outdir").c_str(), 0700));
  ASSERT_EQ(0, symlink(at("outside").c_str(), at("top/link").c_str()));
  ASSERT_EQ(0, symlink(at("outdir").c_str(), at("top/sub/dlink").c_str()));
  ASSERT_EQ(0, symlink(at("top").c_str(), at("top/sub/loop").c_str()));
  dl::Status st(0);
  ASSERT_EQ(0, dl_chmod(at("top").c_str(), "PUBLIC RECURSE", 0, &st)) << st.error;
  EXPECT_EQ(01777u, mode_of("top"));
  EXPECT_EQ(01777u, mode_of("top/sub"));
  EXPECT_EQ(0666u, mode_of("top/sub/f"));
  EXPECT_EQ(0600u, mode_of("outside"));
  EXPECT_EQ(0700u, mode_of("outdir"));
}

TEST_F(FileInfoTree, SetPermissionsByClass) {
  touch("f", 0600);
  ASSERT_EQ(0, mkdir(at("d").c_str(), 0700));
  dl::Status st(0);
  EXPECT_EQ(0, dl_file_set_permissions(at("f").c_str(), DL_PERMISSIONS_PUBLIC, &st));
  EXPECT_EQ(0666u, mode_of("f"));
  EXPECT_EQ(0, dl_file_set_permissions(at("d").c_str(), DL_PERMISSIONS_PUBLIC, &st));
  EXPECT_EQ(01777u, mode_of("d"));
  EXPECT_EQ(0, dl_file_set_permissions(at("d").c_str(), DL_PERMISSIONS_PRIVATE, &st));
  EXPECT_EQ(0700u, mode_of("d"));
  EXPECT_EQ(DL_INVALID_ARGUMENT, dl_file_set_permissions(at("f").c_str(), 7, &st));
  EXPECT_EQ(EINVAL, st.info);
}

TEST_F(FileInfoTree, FchmodChangesTheHandlesFileAndLeavesStreamsAlone) {
  touch("f", 0444);
  dl::Status st(0);
  ASSERT_EQ(0, dl_file_init(0, &st));
  dl_file_t rec;
  std::memset(&rec, 0, sizeof rec);
  rec.fd = open(at("f").c_str(), O_RDONLY);
  std::strcpy(rec.filename, at("f").c_str());
  int h = dl_file_assign_handle(&rec, &st);
  EXPECT_EQ(0, dl_fchmod(h, "WRITE", 0, &st));
  EXPECT_EQ(0644u, mode_of("f"));
  EXPECT_EQ(DL_OPT_UNKNOWN_OPTION, dl_fchmod(h, "RECURSE", 0, &st));
  rec.tty = 2;
  EXPECT_EQ(0, dl_fchmod(h, "MODE=0", 0, &st));
  dl_file_release_handle(h);
  close(rec.fd);
}

}  // namespace
