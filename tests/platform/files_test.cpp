// Files the DOS way, against a temporary directory of the test platform.
#include "platform/files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/error.h"
#include "support/fake_platform.h"

namespace lintel {
namespace {

using testing::FakePlatform;

int16_t ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const DoorError& e) {
    return e.number;
  }
  return 0;
}

TEST(Paths, ResolveTheDosWay) {
  FakePlatform fp;
  fp.WriteFile("act10.sid", "1\r\n");
  fp.WriteFile("Display/Bulletin.Txt", "x");
  fp.WriteFile("bbs/node1/DOOR.SYS", "d");
  fp.SetEnv("OVEND_DRIVE_C", fp.PathOf("bbs") + "/");
  const struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"act10.sid", fp.PathOf("act10.sid")},
      {"ACT10.SID", fp.PathOf("act10.sid")},
      {"DISPLAY\\BULLETIN.TXT", fp.PathOf("Display/Bulletin.Txt")},
      {"display/bulletin.txt", fp.PathOf("Display/Bulletin.Txt")},
      {".\\Display\\\\bulletin.txt", fp.PathOf("Display/Bulletin.Txt")},
      {"C:\\NODE1\\door.sys", fp.PathOf("bbs/node1/DOOR.SYS")},
      {"c:/node1/DOOR.SYS", fp.PathOf("bbs/node1/DOOR.SYS")},
      {"DISPLAY\\NEW.TXT", fp.PathOf("Display/NEW.TXT")},  // to be created: named as given
      {fp.PathOf("DISPLAY") + "/BULLETIN.TXT", fp.PathOf("Display/Bulletin.Txt")},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(fp, c.dos, 7), c.host) << c.dos;
}

TEST(Paths, WhatDoesNotResolveGivesItsErrorNumber) {
  FakePlatform fp;
  fp.WriteFile("list.txt", "x");
  const struct {
    const char* dos;
    int16_t number;
  } cases[] = {
      {"NOWHERE\\FILE.TXT", err::kPathNotFound},
      {"D:\\FILE.TXT", err::kPathNotFound},  // no OVEND_DRIVE_D
      {"LIST.TXT\\INSIDE", err::kPathNotFound},
      {"MISSING.TXT", err::kFileNotFound},
      {"", err::kBadFileName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadTextLines(fp, c.dos, 12); }), c.number) << c.dos;
    try {
      ReadTextLines(fp, c.dos, 12);
    } catch (const DoorError& e) {
      EXPECT_EQ(e.location, 12);
    }
    EXPECT_TRUE(FileMissing(fp, c.dos));
    EXPECT_FALSE(FileExists(fp, c.dos));
  }
  EXPECT_FALSE(FileMissing(fp, "LIST.TXT"));
  EXPECT_TRUE(FileExists(fp, "LIST.TXT"));
}

TEST(TextFiles, LinesEndInCrLfLfOrCrAndAreWrittenWithCrLf) {
  FakePlatform fp;
  fp.WriteFile("mixed.txt", "one\r\ntwo\nthree\rfour\r\n\r\nlast");
  EXPECT_EQ(ReadTextLines(fp, "MIXED.TXT", 1),
            (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
  EXPECT_EQ(ReadTextLines(fp, "MIXED.TXT", 1, 2), (std::vector<std::string>{"one", "two"}));
  ReplaceTextFile(fp, "OUT.TXT", {"a", "", "b"}, 1);
  EXPECT_EQ(fp.ReadFile("OUT.TXT"), "a\r\n\r\nb\r\n");
  AppendLine(fp, "LOG.TXT", "first", 1);
  AppendLine(fp, "log.txt", "second", 1);
  EXPECT_EQ(fp.ReadFile("LOG.TXT"), "first\r\nsecond\r\n");
}

// The file is read in pieces of 64 KiB: a line end on either side of a
// piece's edge, or split across it, is still one line end.
TEST(TextFiles, LineEndsAtTheEdgeOfAReadPiece) {
  constexpr size_t kPiece = 65536;
  struct Case {
    size_t firstLength;  // the first line's length
    std::string end;     // its line end
  };
  const Case cases[] = {{kPiece - 2, "\r\n"}, {kPiece - 1, "\r\n"}, {kPiece, "\r\n"},
                        {kPiece - 1, "\n"},    {kPiece - 1, "\r"},   {kPiece + 1, "\r"}};
  for (const Case& c : cases) {
    FakePlatform fp;
    const std::string first(c.firstLength, '7');
    fp.WriteFile("ACT10.SID", first + c.end + "4711002" + c.end + "last");
    EXPECT_EQ(ReadTextLines(fp, "ACT10.SID", 1),
              (std::vector<std::string>{first, "4711002", "last"}))
        << c.firstLength;
  }
}

TEST(Replacement, AFailingWriteLeavesTheOldFileWhole) {
  FakePlatform fp;
  fp.WriteFile("ACT10.SID", "1234567\r\n7654321\r\n");
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 8;  // the disk is full after 8 bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int16_t number = ErrorOf([&] { ReplaceTextFile(fp, "ACT10.SID", {"1111111", "2222222"}, 3); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(number, err::kDiskFull);
  EXPECT_EQ(fp.ReadFile("ACT10.SID"), "1234567\r\n7654321\r\n");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(fp.Dir())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no work file is left behind";
}

TEST(Replacement, NothingIsReplacedWithoutCommit) {
  FakePlatform fp;
  fp.WriteFile("KEYS.LST", "old\r\n");
  {
    ReplacementFile f(fp, "KEYS.LST", 1);
    f.WriteLine("new");
  }
  EXPECT_EQ(fp.ReadFile("KEYS.LST"), "old\r\n");
  ReplaceFileBytes(fp, "keys.lst", "new\r\n", 1);
  EXPECT_EQ(fp.ReadFile("KEYS.LST"), "new\r\n");
}

TEST(Records, ReadAndWrittenInPlace) {
  FakePlatform fp;
  fp.WriteFile("USERS.DAT", std::string(300, 'u'));
  WriteAt(fp, "users.dat", 100, "EXPIRY", 1);
  std::string all = fp.ReadFile("USERS.DAT");
  EXPECT_EQ(all.size(), 300u);
  EXPECT_EQ(all.substr(98, 10), "uuEXPIRYuu");
  EXPECT_EQ(ReadAt(fp, "USERS.DAT", 100, 6, 1), "EXPIRY");
  EXPECT_EQ(ReadAt(fp, "USERS.DAT", 296, 10, 1), "uuuu");  // past the end: fewer bytes
  EXPECT_EQ(ErrorOf([&] { WriteAt(fp, "NOUSERS.DAT", 0, "x", 1); }), err::kFileNotFound);
}

TEST(ErrorNumbers, FromErrno) {
  const struct {
    int e;
    int16_t number;
  } cases[] = {
      {ENOENT, err::kFileNotFound},       {ENOTDIR, err::kPathNotFound},
      {EACCES, err::kPermissionDenied},   {EPERM, err::kPermissionDenied},
      {EROFS, err::kPermissionDenied},    {EEXIST, err::kFileAlreadyExists},
      {ENOSPC, err::kDiskFull},           {EDQUOT, err::kDiskFull},
      {EFBIG, err::kDiskFull},            {ENAMETOOLONG, err::kBadFileName},
      {EISDIR, err::kPathFileAccessError}, {EIO, err::kDeviceIoError},
      {ENXIO, err::kDeviceUnavailable},   {EBADF, err::kBadFileNumber},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorNumberFromErrno(c.e), c.number) << c.e;
}

TEST(ErrorNumbers, ADirectoryOrAnUnreadableFile) {
  FakePlatform fp;
  fp.WriteFile("sub/x", "x");
  EXPECT_EQ(ErrorOf([&] { ReadTextLines(fp, "SUB", 1); }), err::kPathFileAccessError);
  EXPECT_FALSE(FileExists(fp, "SUB"));
  if (::geteuid() != 0) {
    fp.WriteFile("secret.txt", "x");
    ::chmod(fp.PathOf("secret.txt").c_str(), 0);
    EXPECT_EQ(ErrorOf([&] { ReadTextLines(fp, "SECRET.TXT", 1); }), err::kPermissionDenied);
  }
}

}  // namespace
}  // namespace lintel
