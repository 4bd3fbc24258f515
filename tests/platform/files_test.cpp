// Files the DOS way, against a temporary directory of the test platform.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "support/fake_platform.h"
#include "support/host_system.h"

namespace lintel {
namespace {

using testing::FakePlatform;
using testing::HostNeed;
using testing::WhyNot;

int16_t ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const DoorError& e) {
    return e.number;
  }
  return 0;
}

TEST(Paths, AsWrittenFirstThenWithoutRegardToCase) {
  if (const std::string why = WhyNot(HostNeed::kCaseSensitiveNames); !why.empty())
    GTEST_SKIP() << why;
  FakePlatform fp;
  fp.WriteFile("act10.sid", "1\r\n");
  fp.WriteFile("Display/Bulletin.Txt", "x");
  fp.WriteFile("bbs/node1/DOOR.SYS", "d");
  // Siblings whose names differ only in case: a file and a folder each.
  fp.WriteFile("Node/Door.sys", "mixed");
  fp.WriteFile("Node/DOOR.SYS", "capitals");
  fp.WriteFile("Data/x", "mixed folder");
  fp.WriteFile("DATA/x", "capital folder");
  fp.WriteFile("home/Sysop/Data/USERS.DAT", "u");
  fp.WriteFile("home/Sysop/DATA/USERS.DAT", "U");
  fp.SetEnv("OVEND_DRIVE_C", fp.PathOf("bbs") + "/");
  const struct {
    const char* name;
    std::string dos;
    std::string host;  // empty: error 76
  } cases[] = {
      {"exists as written", "act10.sid", fp.PathOf("act10.sid")},
      {"only in other case", "ACT10.SID", fp.PathOf("act10.sid")},
      {"folder and file only in other case", "DISPLAY\\BULLETIN.TXT",
       fp.PathOf("Display/Bulletin.Txt")},
      {"empty parts and dots", ".\\Display\\\\bulletin.txt", fp.PathOf("Display/Bulletin.Txt")},
      {"absolute, folder in other case", fp.PathOf("DISPLAY") + "/BULLETIN.TXT",
       fp.PathOf("Display/Bulletin.Txt")},
      {"sibling file: capitals", "Node/DOOR.SYS", fp.PathOf("Node/DOOR.SYS")},
      {"sibling file: mixed", "Node/Door.sys", fp.PathOf("Node/Door.sys")},
      {"folder in other case, the file as written", "node/DOOR.SYS", fp.PathOf("Node/DOOR.SYS")},
      {"sibling folder: capitals", "DATA/x", fp.PathOf("DATA/x")},
      {"sibling folder: mixed", "Data/x", fp.PathOf("Data/x")},
      // Below a folder found in other case, a name as written still wins.
      {"sibling below a search", "HOME/SYSOP/DATA/USERS.DAT",
       fp.PathOf("home/Sysop/DATA/USERS.DAT")},
      {"to be created: named as given", "DISPLAY\\NEW.TXT", fp.PathOf("Display/NEW.TXT")},
      {"missing deepest folder", "Display\\NEW\\FILE.TXT", ""},
      {"missing folder below a search", "DISPLAY\\NEW\\FILE.TXT", ""},
      {"drive letter", "C:\\NODE1\\door.sys", fp.PathOf("bbs/node1/DOOR.SYS")},
      {"drive letter in small letters", "c:/node1/DOOR.SYS", fp.PathOf("bbs/node1/DOOR.SYS")},
      {"drive not set", "D:\\DOOR.SYS", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.host.empty()) {
      EXPECT_EQ(ErrorOf([&] { ResolvePath(fp, c.dos, 7); }), err::kPathNotFound) << c.dos;
      continue;
    }
    EXPECT_EQ(ResolvePath(fp, c.dos, 7), c.host) << c.dos;
    // What opens is the file resolved to.
    if (c.host.ends_with(".TXT") && !std::filesystem::exists(c.host)) continue;
    EXPECT_EQ(ReadFileBytes(fp, c.dos, 7), fp.ReadFile(c.host.substr(fp.Dir().size() + 1)));
    EXPECT_TRUE(FileExists(fp, c.dos));
  }
}

TEST(Paths, TheDoorsOwnNamesAreLookedForOnlyAsWritten) {
  if (const std::string why = WhyNot(HostNeed::kCaseSensitiveNames); !why.empty())
    GTEST_SKIP() << why;
  FakePlatform fp;
  fp.WriteFile("act10.sid.jnl", "someone else's");
  fp.WriteFile("Lists/x", "");
  EXPECT_EQ(ResolvePath(fp, "ACT10.SID.JNL", 7, Lookup::kAsWritten), fp.PathOf("ACT10.SID.JNL"));
  EXPECT_FALSE(FileExists(fp, "ACT10.SID.JNL", Lookup::kAsWritten));
  EXPECT_TRUE(FileMissing(fp, "ACT10.SID.JNL", Lookup::kAsWritten));
  EXPECT_TRUE(FileExists(fp, "ACT10.SID.JNL"));
  // Its folder is found as any path's is.
  EXPECT_EQ(ResolvePath(fp, "LISTS\\ACT10.SID.LCK", 7, Lookup::kAsWritten),
            fp.PathOf("Lists/ACT10.SID.LCK"));
  AppendLine(fp, "LISTS\\OWN.LOG", "line", 7);  // kAnyCase: created as named, in Lists
  EXPECT_EQ(fp.ReadFile("Lists/OWN.LOG"), "line\r\n");
  {
    AppendFile log(fp, "ACT10.SID.JNL", 7, Lookup::kAsWritten);
    log.WriteLine("mine");
  }
  EXPECT_EQ(fp.ReadFile("ACT10.SID.JNL"), "mine\r\n");
  EXPECT_EQ(fp.ReadFile("act10.sid.jnl"), "someone else's");
}

TEST(Paths, WhatDoesNotResolveGivesItsErrorNumber) {
  FakePlatform fp;
  fp.WriteFile("list.txt", "x");
  const struct {
    const char* dos;
    int16_t number;
  } cases[] = {
      {"NOWHERE\\FILE.TXT", err::kPathNotFound},
      // No OVEND_DRIVE_D: no path leads there, unless the letter stays a drive
      // of the system's own (Windows), where the file is not found.
      {"D:\\FILE.TXT", fp.DriveRoot('D').empty() ? err::kPathNotFound : err::kFileNotFound},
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

// Pieces of whole lines: together they are the file, each ends at a line
// end, and a CR LF is never split, wherever the buffer's edge falls.
TEST(TextFiles, BlocksAreTheFileCutAtLineEnds) {
  constexpr size_t kBlock = 262144;
  const std::string longLine(3 * kBlock + 5, '5');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF", "1234567\r\n7654321\r\n"},
      {"no final line end", "1234567\r\n7654321"},
      {"LF and CR", "1\n2\r3\r\n\r\n4"},
      {"CR LF across the edge", std::string(kBlock - 1, '7') + "\r\n" + "8\r\n"},
      {"CR at the edge", std::string(kBlock - 1, '7') + "\r" + "8\r"},
      {"a line longer than the buffer", "1\r\n" + longLine + "\r\n2\r\n"},
      {"one long line without a line end", longLine},
      {"many short lines", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += std::to_string(1000000 + i) + "\r\n";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    FakePlatform fp;
    fp.WriteFile("ACT25.SID", c.bytes);
    TextReader reader(fp, "ACT25.SID", 1);
    std::string joined;
    for (std::string_view block = reader.NextBlock(); !block.empty();
         block = reader.NextBlock()) {
      EXPECT_EQ(reader.BlockOffset(), joined.size()) << c.name;
      joined += block;
      if (joined.size() < c.bytes.size()) {
        EXPECT_TRUE(block.back() == '\n' || block.back() == '\r') << c.name;
        EXPECT_FALSE(block.back() == '\r' && c.bytes[joined.size()] == '\n') << c.name;
      }
    }
    EXPECT_EQ(joined, c.bytes) << c.name;
  }
}

// A line of 10 MB among short lines is read whole, and the lines around it
// are as they were.
TEST(TextFiles, AVeryLongLineIsOneLine) {
  FakePlatform fp;
  const std::string longLine(10 << 20, '9');
  fp.WriteFile("ACT25.SID", "2500017\r\n" + longLine + "\n2500018\r");
  EXPECT_EQ(ReadTextLines(fp, "ACT25.SID", 1),
            (std::vector<std::string>{"2500017", longLine, "2500018"}));
}

TEST(TextFiles, OnlyCrLfLineEnds) {
  const struct {
    std::string bytes;
    char before;
    bool crLf;
  } cases[] = {
      {"", 0, true},
      {"1234567\r\n", 0, true},
      {std::string(100, '1') + "\r\n" + std::string(37, '2') + "\r\n\r\n", 0, true},
      {"abc", 0, true},
      {"\n1\r\n", '\r', true},
      {"\n1\r\n", '\n', false},
      {"1\n", 0, false},
      {"1\r", 0, false},
      {"1\r2\r\n", 0, false},
      {std::string(40, '1') + "\n" + std::string(40, '2') + "\r\n", 0, false},
      {std::string(40, '1') + "\r\r\n" + std::string(40, '2'), 0, false},
      {std::string(40, '1') + "\n\r" + std::string(40, '2'), 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(OnlyCrLfLineEnds(c.bytes, c.before), c.crLf) << c.bytes;
}

// A work file takes byte ranges of an open file, and a reader tells
// whether its file was replaced or written since it was opened.
TEST(Replacement, CopiesRangesOfAnOpenFile) {
  FakePlatform fp;
  const std::string big(200000, 'x');
  fp.WriteFile("ACT25.SID", "1111111\r\n" + big + "\r\n2222222\r\n");
  TextReader list(fp, "ACT25.SID", 1);
  EXPECT_TRUE(list.Unchanged());
  ReplacementFile rest(fp, "ACT25.SID", 1);
  rest.CopyFrom(list, 0, 9);
  rest.Write(big);  // large: written directly, still in order
  rest.WriteLine("");
  rest.CopyFrom(list, 9 + big.size() + 2, 9);
  rest.Commit();
  EXPECT_EQ(fp.ReadFile("ACT25.SID"), "1111111\r\n" + big + "\r\n2222222\r\n");
  EXPECT_FALSE(list.Unchanged()) << "replaced";

  TextReader again(fp, "ACT25.SID", 1);
  AppendLine(fp, "ACT25.SID", "3333333", 1);
  EXPECT_FALSE(again.Unchanged()) << "written";
}

TEST(Replacement, AFailingWriteLeavesTheOldFileWhole) {
  if (const std::string why = WhyNot(HostNeed::kFileSizeLimit); !why.empty()) GTEST_SKIP() << why;
  FakePlatform fp;
  fp.WriteFile("ACT10.SID", "1234567\r\n7654321\r\n");
  int16_t number = 0;
  {
    const auto small = testing::LimitFileSize(8);  // the disk is full after 8 bytes
    ASSERT_TRUE(small);
    number = ErrorOf([&] { ReplaceTextFile(fp, "ACT10.SID", {"1111111", "2222222"}, 3); });
  }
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

std::vector<std::string> DirEntries(const FakePlatform& fp) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(fp.Dir()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The list is named in other case at the commit: where the system finds
// names in any case the door found it as written, and its work file is
// still one of its own.
TEST(Replacement, ASealedAndKeptWorkFileOutlivesItsWriterAndCommitsLater) {
  FakePlatform fp;
  fp.WriteFile("ACT25.SID", "old\r\n");
  std::string work;
  {
    ReplacementFile f(fp, "ACT25.SID", 1);
    f.WriteLine("new");
    work = f.Seal();
    f.Keep();
  }
  EXPECT_TRUE(IsWorkFileName(fp, "ACT25.SID", work)) << work;
  EXPECT_EQ(fp.ReadFile("ACT25.SID"), "old\r\n");
  EXPECT_EQ(fp.ReadFile(work), "new\r\n");
  EXPECT_TRUE(CommitWorkFile(fp, "act25.sid", work, 1));
  EXPECT_EQ(fp.ReadFile("ACT25.SID"), "new\r\n");
  EXPECT_FALSE(CommitWorkFile(fp, "ACT25.SID", work, 1)) << "already in place";
  EXPECT_EQ(DirEntries(fp), std::vector<std::string>{"ACT25.SID"});
  // A sealed work file that is not kept goes with its writer.
  {
    ReplacementFile f(fp, "ACT25.SID", 1);
    f.WriteLine("newer");
    f.Seal();
  }
  EXPECT_EQ(DirEntries(fp), std::vector<std::string>{"ACT25.SID"});
}

TEST(WorkFiles, NamesAndStaleOnesRemoved) {
  FakePlatform fp;
  // A name in other case is the list's own where the system matches names
  // without regard to case.
  const bool anyCase = fp.Files().MatchesNamesAnyCase();
  struct Case {
    const char* list;
    const char* name;
    bool work;
  } cases[] = {
      {"ACT25.SID", ".ACT25.SID.aZ09xy", true},
      {"act25.sid", ".ACT25.SID.aZ09xy", anyCase},
      {"KEYS\\Toolbox.Lst", ".TOOLBOX.LST.Q1w2E3", anyCase},
      {"act25.sid", ".act25.SID.aZ09xy", anyCase},
      {"act25.sid", ".act10.sid.aZ09xy", false},
      {"KEYS\\TOOLBOX.LST", ".TOOLBOX.LST.Q1w2E3", true},
      {"ACT25.SID", ".ACT25.SID.JNL.aZ09xy", false},
      {"ACT25.SID.JNL", ".ACT25.SID.JNL.aZ09xy", true},
      {"ACT25.SID", ".ACT25.SID.aZ09x", false},
      {"ACT25.SID", ".ACT25.SID.aZ/9xy", false},
      {"ACT25.SID", ".ACT25.SID.aZ09xyz", false},
      {"ACT25.SID", "ACT25.SID.aZ09xy.", false},
      {"ACT25.SID", ".ACT10.SID.aZ09xy", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWorkFileName(fp, c.list, c.name), c.work) << c.name;

  fp.WriteFile("ACT25.SID", "1\r\n");
  fp.WriteFile(".ACT25.SID.aaaaaa", "x");
  fp.WriteFile(".ACT25.SID.bbbbbb", "x");
  fp.WriteFile(".ACT10.SID.cccccc", "x");
  fp.WriteFile(".ACT25.SID.JNL.dddddd", "x");
  EXPECT_EQ(RemoveStaleWorkFiles(fp, "ACT25.SID", 1), 2);
  EXPECT_EQ(RemoveStaleWorkFiles(fp, "ACT25.SID.JNL", 1), 1);
  EXPECT_EQ(DirEntries(fp), (std::vector<std::string>{".ACT10.SID.cccccc", "ACT25.SID"}));
  // A name from a journal that is not one of the list's work files is
  // never renamed over the list.
  fp.WriteFile("OTHER", "y");
  EXPECT_EQ(ErrorOf([&] { CommitWorkFile(fp, "ACT25.SID", "../OTHER", 1); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { CommitWorkFile(fp, "ACT25.SID", ".ACT10.SID.cccccc", 1); }),
            err::kBadFileName);
  EXPECT_EQ(fp.ReadFile("ACT25.SID"), "1\r\n");
}

TEST(DurableSteps, SmallFilesWrittenAndRemovedAppendsSizedAndRaw) {
  FakePlatform fp;
  WriteFileDurably(fp, "ACT25.SID.JNL", "step\r\n", 1);
  EXPECT_EQ(fp.ReadFile("ACT25.SID.JNL"), "step\r\n");
  EXPECT_TRUE(RemoveFileDurably(fp, "act25.sid.jnl", 1));
  EXPECT_FALSE(RemoveFileDurably(fp, "ACT25.SID.JNL", 1));
  EXPECT_TRUE(DirEntries(fp).empty());

  AppendFile used(fp, "USED25.TXT", 1);
  EXPECT_EQ(used.Size(), 0u);
  used.Write("25000");
  used.WriteLine("01");
  used.Sync();
  EXPECT_EQ(used.Size(), 9u);
  EXPECT_EQ(fp.ReadFile("USED25.TXT"), "2500001\r\n");
}

TEST(DurableSteps, ADirectoryThatTakesNoNewFileSaysWhy) {
  FakePlatform fp;
  EXPECT_EQ(DirectoryUnwritable(fp, "."), std::nullopt);
  EXPECT_TRUE(DirEntries(fp).empty()) << "the probe is removed";
  auto missing = DirectoryUnwritable(fp, "NO\\SUCH");
  ASSERT_TRUE(missing.has_value());
  // A folder that refuses new files takes mode bits (a read-only folder
  // still takes files on Windows).
  if (!WhyNot(HostNeed::kOwnersAndModes).empty()) return;
  std::filesystem::create_directories(fp.PathOf("RO"));
  fp.WriteFile("RO/file", "x");
  std::filesystem::permissions(fp.PathOf("RO"), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_exec);
  if (!testing::RunsAsAdministrator()) {
    auto ro = DirectoryUnwritable(fp, "RO");
    ASSERT_TRUE(ro.has_value());
    EXPECT_NE(ro->find("Permission denied"), std::string::npos) << *ro;
  }
  std::filesystem::permissions(fp.PathOf("RO"), std::filesystem::perms::owner_all);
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
  if (WhyNot(HostNeed::kOrdinaryUser).empty() && !testing::RunsAsAdministrator()) {
    fp.WriteFile("secret.txt", "x");
    ASSERT_EQ(testing::SetMode(fp.PathOf("secret.txt"), 0), 0);
    EXPECT_EQ(ErrorOf([&] { ReadTextLines(fp, "SECRET.TXT", 1); }), err::kPermissionDenied);
  }
}

// --- Owners and modes ---------------------------------------------------------

testing::OwnerAndMode StatOf(const FakePlatform& fp, std::string_view name) {
  const auto st = testing::OwnerAndModeOf(fp.PathOf(name));
  EXPECT_TRUE(st) << name;
  return st.value_or(testing::OwnerAndMode{});
}

// The tests of owners and modes on a system that keeps them.
#define SKIP_WITHOUT_OWNERS_AND_MODES()                                           \
  if (const std::string why = WhyNot(HostNeed::kOwnersAndModes); !why.empty()) \
  GTEST_SKIP() << why

// Under umask 000 every file the door makes (an append's file, a lock, a
// replacement with nothing to replace, a journal with no list) is 0660:
// nothing is ever writable by others.
TEST(Modes, NewFilesAreNeverWorldWritable) {
  SKIP_WITHOUT_OWNERS_AND_MODES();
  FakePlatform fp;
  auto open = testing::UseUmask(0);
  AppendLine(fp, "OVEND.LOG", "line", 1);
  CreateIfMissing(fp, "SUBS.BBS", 1);
  { ListLock lock(fp, "ACT25.SID", 1); }
  ReplaceFileBytes(fp, "OVEND.SUB", "x\r\n", 1);
  WriteFileDurably(fp, "ACT10.SID.JNL", "step\r\n", 1, "ACT10.SID");
  for (const char* name : {"OVEND.LOG", "SUBS.BBS", "ACT25.SID.LCK", "OVEND.SUB", "ACT10.SID.JNL"})
    EXPECT_EQ(StatOf(fp, name).mode, 0660u) << name;
  auto tight = testing::UseUmask(027);
  AppendLine(fp, "USED25.TXT", "2500001", 1);
  EXPECT_EQ(StatOf(fp, "USED25.TXT").mode, 0640u);
}

// A rewritten file, and a journal beside its list, keep the list's owner,
// group and mode when root rewrites a file of another user.
TEST(Modes, ARewriteKeepsOwnerGroupAndMode) {
  SKIP_WITHOUT_OWNERS_AND_MODES();
  if (!testing::RunsAsAdministrator()) GTEST_SKIP() << "giving a file to another user takes root";
  FakePlatform fp;
  fp.WriteFile("ACT25.SID", "2500001\r\n");
  ASSERT_EQ(testing::SetOwner(fp.PathOf("ACT25.SID"), 1234, 2345), 0);
  ASSERT_EQ(testing::SetMode(fp.PathOf("ACT25.SID"), 0640), 0);
  ReplaceFileBytes(fp, "ACT25.SID", "2500002\r\n", 1);
  WriteFileDurably(fp, "ACT25.SID.JNL", "step\r\n", 1, "ACT25.SID");
  // The claim journal, a file of records, is made as its list too.
  ASSERT_TRUE(RecordFile::Open(fp, fp.PathOf("ACT25.SID.REC"), "ACT25.SID.REC", true, 1,
                               fp.PathOf("ACT25.SID")));
  for (const char* name : {"ACT25.SID", "ACT25.SID.JNL", "ACT25.SID.REC"}) {
    const testing::OwnerAndMode st = StatOf(fp, name);
    EXPECT_EQ(st.uid, 1234u) << name;
    EXPECT_EQ(st.gid, 2345u) << name;
    EXPECT_EQ(st.mode, 0640u) << name;
  }
  EXPECT_EQ(fp.ReadFile("ACT25.SID"), "2500002\r\n");
}

// A user who may not give the old file's owner back (the file belongs to
// someone else) stops the rewrite before anything changes, naming the file.
TEST(Modes, ARewriteThatCannotKeepTheOwnerStopsBeforeAnythingChanges) {
  SKIP_WITHOUT_OWNERS_AND_MODES();
  if (const std::string why = WhyNot(HostNeed::kChildProcesses); !why.empty()) GTEST_SKIP() << why;
  if (!testing::RunsAsAdministrator()) GTEST_SKIP() << "giving a file to another user takes root";
  FakePlatform fp;
  fp.WriteFile("ACT25.SID", "2500001\r\n");
  ASSERT_EQ(testing::SetOwner(fp.PathOf("ACT25.SID"), 1234, 2345), 0);
  ASSERT_EQ(testing::SetMode(fp.PathOf("ACT25.SID"), 0666), 0);
  ASSERT_EQ(testing::SetMode(fp.Dir(), 0777), 0);
  // Another process, so that its user is an ordinary one throughout.
  const int status = testing::RunInChild(
      [&] {
        try {
          ReplaceFileBytes(fp, "ACT25.SID", "2500002\r\n", 7);
        } catch (const DoorError& e) {
          const bool named = e.file == "ACT25.SID" && e.number == err::kPermissionDenied &&
                             std::string(e.what()).find("owner, group and mode cannot be kept") !=
                                 std::string::npos;
          return named ? 0 : 3;
        }
        return 4;
      },
      65534);
  testing::SetMode(fp.Dir(), 0700);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fp.ReadFile("ACT25.SID"), "2500001\r\n");
  EXPECT_EQ(StatOf(fp, "ACT25.SID").uid, 1234u);
  EXPECT_EQ(DirEntries(fp), (std::vector<std::string>{"ACT25.SID"})) << "no work file left";
}

// A lock file removed while its lock is held lets another take a new lock
// file's lock at once; the first holder then finds it no longer holds the
// lock file's lock, and refuses to go on, naming it. The door itself never
// removes a lock file.
TEST(Locks, AHolderKnowsWhenItsLockFileWasRemovedOrReplaced) {
  if (const std::string why = WhyNot(HostNeed::kRemovingOpenFiles); !why.empty())
    GTEST_SKIP() << why;
  FakePlatform fp;
  ListLock first(fp, "ACT25.SID", 4);
  EXPECT_TRUE(first.StillHeld());
  std::filesystem::remove(fp.PathOf("ACT25.SID.LCK"));
  EXPECT_FALSE(first.StillHeld());
  ListLock second(fp, "ACT25.SID", 4);  // a new lock file, free at once
  EXPECT_TRUE(second.StillHeld());
  EXPECT_FALSE(first.StillHeld());
  auto e = [&]() -> std::optional<DoorError> {
    try {
      first.CheckHeld();
    } catch (const DoorError& err) {
      return err;
    }
    return std::nullopt;
  }();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, err::kPermissionDenied);
  EXPECT_EQ(e->location, 4);
  EXPECT_EQ(e->file, "ACT25.SID.LCK");
  EXPECT_TRUE(fp.Exists("ACT25.SID.LCK"));
}

}  // namespace
}  // namespace lintel
