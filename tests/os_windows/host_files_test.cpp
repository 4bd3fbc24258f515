// The Windows file system behind the door's file routines: opens, reads
// and writes at places, replacement, locks between two open files, and the
// errors as the file routines expect them.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/windows_platform.h"
#include "os_windows/windows_fixture.h"
#include "platform/file_system.h"
#include "platform/files.h"

namespace lintel {
namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

class HostFilesTest : public testing::ScratchFolder {
 protected:
  FileSystem& fs = HostFileSystem();

  int Create(const std::string& name, std::string_view bytes) {
    const int fd = fs.Open(Path(name), FileSystem::kRead | FileSystem::kWrite | FileSystem::kCreate);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fs.Write(fd, bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
    return fd;
  }
  std::string ReadAll(const std::string& name) {
    const int fd = fs.Open(Path(name), FileSystem::kRead);
    if (fd < 0) return "<" + std::to_string(fd) + ">";
    std::string all;
    char buf[256];
    for (int64_t n; (n = fs.Read(fd, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
    fs.Close(fd);
    return all;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    EXPECT_EQ(fs.List(dir_, names), 0);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Replaces the file through a work file beside it, as the door does: the
  // rename's result.
  int Replace(const std::string& name, std::string_view bytes) {
    std::string work;
    const int fd = fs.CreateWorkFile(Path(name), work);
    EXPECT_GE(fd, 0);
    if (fd < 0) return fd;
    EXPECT_EQ(fs.Write(fd, bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
    fs.Close(fd);
    return fs.Rename(work, Path(name));
  }
};

TEST_F(HostFilesTest, MissingFilesAndFoldersAreNotFound) {
  EXPECT_EQ(fs.Open(Path("none.txt"), FileSystem::kRead), -ENOENT);
  EXPECT_EQ(fs.Open(Path("nofolder/none.txt"), FileSystem::kRead), -ENOENT);
  FileStatus st;
  EXPECT_EQ(fs.PathStatus(Path("none.txt"), st), -ENOENT);
  EXPECT_FALSE(fs.Exists(Path("none.txt")));
  EXPECT_EQ(fs.Access(Path("none.txt"), FileSystem::kRead), -ENOENT);
}

TEST_F(HostFilesTest, AFolderIsNoFileToOpen) {
  const int fd = fs.Open(dir_, FileSystem::kRead);
  if (fd >= 0) {
    // Wine opens a folder for reading as Linux does: its type says what it is.
    FileStatus st;
    EXPECT_EQ(fs.Status(fd, st), 0);
    EXPECT_EQ(st.type, FileType::kDirectory);
    fs.Close(fd);
  } else {
    EXPECT_EQ(fd, -EISDIR);
  }
  FileStatus st;
  ASSERT_EQ(fs.PathStatus(dir_, st), 0);
  EXPECT_EQ(st.type, FileType::kDirectory);
}

TEST_F(HostFilesTest, PositionedReadsAndWritesLeaveTheFilePointer) {
  const int fd = Create("a.txt", "0123456789");
  char buf[4] = {};
  EXPECT_EQ(fs.ReadAt(fd, buf, 3, 2), 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(fs.WriteAt(fd, "AB", 2, 0), 2);
  // The plain write goes on where the last plain write ended.
  EXPECT_EQ(fs.Write(fd, "!", 1), 1);
  EXPECT_EQ(fs.ReadAt(fd, buf, 4, 20), 0);  // past the end
  FileStatus st;
  ASSERT_EQ(fs.Status(fd, st), 0);
  EXPECT_EQ(st.type, FileType::kRegular);
  EXPECT_EQ(st.size, 11u);
  EXPECT_EQ(fs.Sync(fd), 0);
  fs.Close(fd);
  EXPECT_EQ(ReadAll("a.txt"), "AB23456789!");
}

TEST_F(HostFilesTest, AppendsGoToTheEnd) {
  fs.Close(Create("log.txt", "one\n"));
  const int fd = fs.Open(Path("log.txt"), FileSystem::kWrite | FileSystem::kAppend);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.Write(fd, "two\n", 4), 4);
  fs.Close(fd);
  EXPECT_EQ(ReadAll("log.txt"), "one\ntwo\n");
}

TEST_F(HostFilesTest, AWorkFileReplacesItsTargetWhileTheTargetIsOpen) {
  fs.Close(Create("LIST.TXT", "old"));
  // The door's own reader of the list, or another node's.
  const int reader = fs.Open(Path("LIST.TXT"), FileSystem::kRead);
  ASSERT_GE(reader, 0);
  std::string work;
  const int fd = fs.CreateWorkFile(Path("LIST.TXT"), work);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(work.rfind(Path(".LIST.TXT.")), 0u) << work;
  EXPECT_EQ(work.size(), Path(".LIST.TXT.").size() + 6);
  EXPECT_EQ(fs.Write(fd, "new", 3), 3);
  EXPECT_EQ(fs.Sync(fd), 0);
  fs.Close(fd);
  EXPECT_EQ(fs.Rename(work, Path("LIST.TXT")), 0);
  EXPECT_EQ(fs.SyncDirectory(dir_), 0);
  EXPECT_EQ(ReadAll("LIST.TXT"), "new");
  // The reader keeps what it opened.
  char buf[8];
  EXPECT_EQ(fs.Read(reader, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "old");
  fs.Close(reader);
  std::vector<std::string> names;
  ASSERT_EQ(fs.List(dir_, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"LIST.TXT"});
}

TEST_F(HostFilesTest, AListHeldOpenIsReplacedTwice) {
  fs.Close(Create("LIST.TXT", "first"));
  const int reader = fs.Open(Path("LIST.TXT"), FileSystem::kRead);
  ASSERT_GE(reader, 0);
  for (const std::string content : {"second", "third"}) {
    std::string work;
    const int fd = fs.CreateWorkFile(Path("LIST.TXT"), work);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs.Write(fd, content.data(), content.size()), int64_t(content.size()));
    fs.Close(fd);
    // The second reader holds the second list while the third replaces it.
    const int next = fs.Open(Path("LIST.TXT"), FileSystem::kRead);
    EXPECT_EQ(fs.Rename(work, Path("LIST.TXT")), 0) << content;
    EXPECT_EQ(ReadAll("LIST.TXT"), content);
    fs.Close(next);
  }
  fs.Close(reader);
}

// A replacement that moves the open list aside and ends between its two
// moves (the process is killed, the machine stops) leaves no list and the
// old one under its aside name. The next lookup of the name, of any kind,
// puts the old content back; an open that would create the name does not
// make it empty.
class AsideFilesTest : public HostFilesTest {
 protected:
  // A file whose content was last written `age` hours ago.
  void Stage(const std::string& name, std::string_view bytes, int age) {
    const int fd = Create(name, bytes);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= uint64_t(age) * 3600 * 10000000;
    const FILETIME then{t.LowPart, t.HighPart};
    EXPECT_TRUE(::SetFileTime(reinterpret_cast<HANDLE>(intptr_t{fd}), nullptr, nullptr, &then));
    fs.Close(fd);
  }
};

TEST_F(AsideFilesTest, AMissingListIsPutBackFromItsAsideFileByAnyLookup) {
  const struct {
    const char* lookup;
    std::function<void(FileSystem&, const std::string&)> step;
  } lookups[] = {
      {"open for reading",
       [](FileSystem& fs, const std::string& p) { fs.Close(fs.Open(p, FileSystem::kRead)); }},
      {"open that creates",
       [](FileSystem& fs, const std::string& p) {
         fs.Close(fs.Open(p, FileSystem::kAppend | FileSystem::kCreate));
       }},
      {"exists", [](FileSystem& fs, const std::string& p) { EXPECT_TRUE(fs.Exists(p)); }},
      {"status",
       [](FileSystem& fs, const std::string& p) {
         FileStatus st;
         EXPECT_EQ(fs.PathStatus(p, st), 0);
         EXPECT_EQ(st.size, 9u);
       }},
      {"status of the name",
       [](FileSystem& fs, const std::string& p) { EXPECT_EQ(fs.LinkStatus(p), 0); }},
      {"access", [](FileSystem& fs, const std::string& p) {
         EXPECT_EQ(fs.Access(p, FileSystem::kRead), 0);
       }},
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.lookup);
    Stage(".ACT25.SID.old3k9zq0", "2500001\r\n", 1);
    l.step(fs, Path("ACT25.SID"));
    EXPECT_EQ(ReadAll("ACT25.SID"), "2500001\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"ACT25.SID"});
    ASSERT_EQ(fs.Remove(Path("ACT25.SID")), 0);
  }
}

// Of two aside files the newest comes back; the other goes with the next
// replacement of the list.
TEST_F(AsideFilesTest, TheNewestAsideFileComesBackAndTheNextReplacementRemovesTheRest) {
  Stage(".LIST.TXT.oldaaaaaa", "older", 5);
  Stage(".LIST.TXT.oldzzzzzz", "newer", 1);
  EXPECT_EQ(ReadAll("LIST.TXT"), "newer");
  EXPECT_EQ(Names(), (std::vector<std::string>{".LIST.TXT.oldaaaaaa", "LIST.TXT"}));
  const int reader = fs.Open(Path("LIST.TXT"), FileSystem::kRead);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Replace("LIST.TXT", "newest"), 0);
  fs.Close(reader);
  EXPECT_EQ(ReadAll("LIST.TXT"), "newest");
  EXPECT_EQ(Names(), std::vector<std::string>{"LIST.TXT"});
}

// Only the door's own aside names of that very name are put back, and a
// name that is there is never replaced by an aside file.
TEST_F(AsideFilesTest, OnlyTheNamesOwnAsideFilesComeBackAndOnlyWhenItIsMissing) {
  const std::vector<std::string> strangers = {
      ".LIST.TXT.oldabc12", ".LIST.TXT.oldabc1234", "LIST.TXT.oldabc123", ".LIST.TXT.old-bc123",
      ".OTHER.TXT.oldabc123", ".LIST.TXT.abc123", ".LIST.TXT.OLD.oldabc123"};
  for (const std::string& name : strangers) Stage(name, "not the list", 1);
  EXPECT_FALSE(fs.Exists(Path("LIST.TXT")));
  EXPECT_EQ(fs.Open(Path("LIST.TXT"), FileSystem::kRead), -ENOENT);
  EXPECT_EQ(Names().size(), strangers.size());
  fs.Close(Create("LIST.TXT", "current"));
  Stage(".LIST.TXT.oldabc123", "old", 1);
  EXPECT_EQ(ReadAll("LIST.TXT"), "current");
}

// A removed name stays removed: its aside files go with it.
TEST_F(AsideFilesTest, ARemovedNameTakesItsAsideFilesWithIt) {
  fs.Close(Create("ACT25.SID.JNL", "step\r\n"));
  Stage(".ACT25.SID.JNL.old0a1b2c", "an older step\r\n", 1);
  EXPECT_EQ(fs.Remove(Path("ACT25.SID.JNL")), 0);
  EXPECT_FALSE(fs.Exists(Path("ACT25.SID.JNL")));
  EXPECT_TRUE(Names().empty());
}

TEST_F(HostFilesTest, ARenameOntoAFolderFails) {
  ASSERT_TRUE(::CreateDirectoryA(Path("SUB").c_str(), nullptr));
  fs.Close(Create("a.txt", "x"));
  EXPECT_LT(fs.Rename(Path("a.txt"), Path("SUB")), 0);
  EXPECT_EQ(ReadAll("a.txt"), "x");
  ::RemoveDirectoryA(Path("SUB").c_str());
}

TEST_F(HostFilesTest, TheLockIsHeldByOneOpenFileAtATime) {
  const int first = Create("OVEND.LCK", "");
  const int second = fs.Open(Path("OVEND.LCK"), FileSystem::kRead | FileSystem::kWrite);
  ASSERT_GE(second, 0);
  EXPECT_EQ(fs.TryLock(first), 0);
  EXPECT_EQ(fs.TryLock(second), -EWOULDBLOCK);
  EXPECT_EQ(fs.Unlock(first), 0);
  EXPECT_EQ(fs.Lock(second), 0);
  EXPECT_EQ(fs.TryLock(first), -EWOULDBLOCK);
  // Closing the file ends its lock.
  fs.Close(second);
  EXPECT_EQ(fs.TryLock(first), 0);
  fs.Close(first);
}

TEST_F(HostFilesTest, HeldRangesLeaveTheBytesReadable) {
  const int first = Create("ACT10.SID", "1234567\r\n7654321\r\n");
  const int second = fs.Open(Path("ACT10.SID"), FileSystem::kRead | FileSystem::kWrite);
  ASSERT_GE(second, 0);
  EXPECT_EQ(fs.LockRange(first, 0, 9, true), 0);
  EXPECT_EQ(fs.LockRange(second, 0, 9, true), -EAGAIN);
  EXPECT_EQ(fs.LockRange(second, 9, 9, true), 0);  // another record
  EXPECT_EQ(fs.RangeLocked(second, 0, 9), 1);
  char buf[7];
  EXPECT_EQ(fs.ReadAt(second, buf, 7, 0), 7);  // the door's locks are advisory
  EXPECT_EQ(fs.LockRange(first, 0, 9, false), 0);
  EXPECT_EQ(fs.RangeLocked(second, 0, 9), 0);
  fs.Close(first);
  fs.Close(second);
}

TEST_F(HostFilesTest, NamesAreFoundWithoutRegardToCase) {
  fs.Close(Create("Ovend.Cfg", "x"));
  const int fd = fs.Open(Path("OVEND.CFG"), FileSystem::kRead);
  EXPECT_GE(fd, 0);
  if (fd >= 0) fs.Close(fd);
  EXPECT_TRUE(fs.Exists(Path("ovend.cfg")));
  EXPECT_TRUE(fs.MatchesNamesAnyCase());
}

// A list the door names in capitals keeps its name as the sysop spelled it
// when the door replaces it, whether or not a reader holds it open.
TEST_F(HostFilesTest, AReplacedFileKeepsItsNameAsItsFolderSpellsIt) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held open" : "closed");
    fs.Close(Create("act25.sid", "old"));
    const int reader = held ? fs.Open(Path("act25.sid"), FileSystem::kRead) : -1;
    EXPECT_EQ(Replace("ACT25.SID", "new"), 0);
    if (reader >= 0) fs.Close(reader);
    EXPECT_EQ(Names(), std::vector<std::string>{"act25.sid"});
    EXPECT_EQ(ReadAll("act25.sid"), "new");
    EXPECT_EQ(fs.Remove(Path("act25.sid")), 0);
  }
  // A new name is made as it is written.
  EXPECT_EQ(Replace("USED25.TXT", ""), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"USED25.TXT"});
}

TEST_F(HostFilesTest, AReadOnlyFileIsRefusedForWriting) {
  fs.Close(Create("RO.TXT", "x"));
  ASSERT_TRUE(::SetFileAttributesA(Path("RO.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fs.Access(Path("RO.TXT"), FileSystem::kRead), 0);
  EXPECT_EQ(fs.Access(Path("RO.TXT"), FileSystem::kWrite), -EACCES);
  // A replacement keeps the mark.
  std::string work;
  const int fd = fs.CreateWorkFile(Path("RO.TXT"), work);
  ASSERT_GE(fd, 0);
  fs.Close(fd);
  EXPECT_TRUE(::GetFileAttributesA(work.c_str()) & FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesA(work.c_str(), FILE_ATTRIBUTE_NORMAL);
  const int writer = fs.Open(Path("RO.TXT"), FileSystem::kWrite);
  if (writer >= 0) {
    fs.Close(writer);
    ::SetFileAttributesA(Path("RO.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system opened a read-only file for writing (Wine run as root keeps "
                    "the mark as Unix permissions, which root passes); the door's own check "
                    "(Access) refused it above";
  }
  EXPECT_EQ(writer, -EACCES);
  ::SetFileAttributesA(Path("RO.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(HostFilesTest, DriveLettersStayAsTheyAreUnlessADriveVariableMovesThem) {
  WindowsPlatform plain({.env = std::map<std::string, std::string>{}, .handleEvents = false});
  EXPECT_EQ(plain.DriveRoot('C'), "C:");
  WindowsPlatform moved({.env = std::map<std::string, std::string>{{"OVEND_DRIVE_D", dir_}},
                         .handleEvents = false});
  EXPECT_EQ(moved.DriveRoot('D'), dir_);
  fs.Close(Create("DOOR.SYS", "x"));
  // Windows finds a name without regard to case itself.
  EXPECT_EQ(Upper(ResolvePath(moved, "D:\\door.sys", 0)), Upper(Path("DOOR.SYS")));
  // The folder the door runs in, with one kind of separator.
  WindowsPlatform here({.env = std::map<std::string, std::string>{}, .workDir = dir_,
                        .handleEvents = false});
  EXPECT_EQ(Upper(ResolvePath(here, "door.sys", 0)), Upper(Path("DOOR.SYS")));
}

}  // namespace
}  // namespace lintel
