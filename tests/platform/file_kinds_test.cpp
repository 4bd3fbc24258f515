// The file routines over the two file systems (the host's and the one in
// memory), and what they do with something that is no regular file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/memory_files.h"
#include "support/fake_platform.h"
#include "support/host_system.h"

namespace lintel {
namespace {

using testing::FakePlatform;
using testing::HostNeed;
using testing::WhyNot;

// The test platform with its working directory in memory.
class MemoryPlatform : public FakePlatform {
 public:
  MemoryPlatform() { memory.MakeDirectories(Dir()); }
  FileSystem& Files() override { return memory; }
  MemoryFileSystem memory;
};

enum class Store { kHost, kMemory };

std::unique_ptr<FakePlatform> MakePlatform(Store store) {
  if (store == Store::kMemory) return std::make_unique<MemoryPlatform>();
  return std::make_unique<FakePlatform>();
}

std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::kHost ? "Host" : "Memory";
}

// The failure of a step, or nullopt when it went through.
std::optional<DoorError> FailureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const DoorError& e) {
    return e;
  }
  return std::nullopt;
}

class BothStores : public ::testing::TestWithParam<Store> {};

TEST_P(BothStores, FilesAreWrittenReadAndFoundTheSameWay) {
  auto p = MakePlatform(GetParam());
  ReplaceFileBytes(*p, "Act10.Sid", "1111111\r\n2222222\n3333333", 1);
  EXPECT_TRUE(FileExists(*p, "ACT10.SID"));
  EXPECT_FALSE(FileMissing(*p, "act10.sid"));
  EXPECT_EQ(FileSize(*p, "ACT10.SID", 1), 24u);
  EXPECT_EQ(ReadTextLines(*p, "act10.sid", 1),
            (std::vector<std::string>{"1111111", "2222222", "3333333"}));
  ReplaceTextFile(*p, "ACT10.SID", {"4444444"}, 1);
  EXPECT_EQ(ReadFileBytes(*p, "ACT10.SID", 1), "4444444\r\n");
  {
    ReplacementFile uncommitted(*p, "ACT10.SID", 1);
    uncommitted.WriteLine("lost");
  }
  EXPECT_EQ(ReadFileBytes(*p, "ACT10.SID", 1), "4444444\r\n");
  std::string work;
  {
    ReplacementFile kept(*p, "ACT10.SID", 1);
    kept.WriteLine("5555555");
    work = kept.Seal();
    kept.Keep();
  }
  EXPECT_TRUE(IsWorkFileName(*p, "Act10.Sid", work)) << work;  // the name on disk
  EXPECT_TRUE(CommitWorkFile(*p, "act10.sid", work, 1));
  EXPECT_EQ(ReadFileBytes(*p, "ACT10.SID", 1), "5555555\r\n");
  {
    ReplacementFile left(*p, "ACT10.SID", 1);
    left.Seal();
    left.Keep();
  }
  EXPECT_EQ(RemoveStaleWorkFiles(*p, "ACT10.SID", 1), 1);
  EXPECT_EQ(DirectoryUnwritable(*p, "."), std::nullopt);

  ReplaceFileBytes(*p, "USERS.DAT", std::string(20, 'u'), 1);
  WriteAt(*p, "users.dat", 4, "DATE", 1);
  EXPECT_EQ(ReadAt(*p, "USERS.DAT", 2, 8, 1), "uuDATEuu");
  EXPECT_EQ(ReadAt(*p, "USERS.DAT", 18, 8, 1), "uu");
  { ListLock lock(*p, "ACT10.SID", 1); }
  CreateIfMissing(*p, "NEW.TXT", 1);
  EXPECT_EQ(FileSize(*p, "NEW.TXT", 1), 0u);
  RemoveFile(*p, "new.txt", 1);
  EXPECT_TRUE(FileMissing(*p, "NEW.TXT"));

  const struct {
    const char* dos;
    int16_t number;
  } missing[] = {
      {"NOPE.TXT", err::kFileNotFound},
      {"NOWHERE\\NOPE.TXT", err::kPathNotFound},
      {"USERS.DAT\\INSIDE", err::kPathNotFound},
  };
  for (const auto& c : missing) {
    auto e = FailureOf([&] { ReadFileBytes(*p, c.dos, 5); });
    ASSERT_TRUE(e) << c.dos;
    EXPECT_EQ(e->number, c.number) << c.dos;
    EXPECT_EQ(e->file, c.dos);
  }
}

// A record appended to a file whose last line has no line end starts on a
// line of its own; the last line keeps its bytes.
TEST_P(BothStores, AnAppendKeepsRecordsApart) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "2500002\r\n"},
      {"2400000", "2400000\r\n2500002\r\n"},
      {"2400000\r\n", "2400000\r\n2500002\r\n"},
      {"2400000\n", "2400000\n2500002\r\n"},
      {"2400000\r", "2400000\r2500002\r\n"},
      {"2400000 ", "2400000 \r\n2500002\r\n"},
  };
  for (const auto& c : cases) {
    auto p = MakePlatform(GetParam());
    ReplaceFileBytes(*p, "USED25.TXT", c.before, 1);
    AppendLine(*p, "USED25.TXT", "2500002", 1);
    EXPECT_EQ(ReadFileBytes(*p, "USED25.TXT", 1), c.after) << c.before;
  }
}

// The log stays open while others write to it too: a line another program
// left without its end is ended before the next line.
TEST_P(BothStores, AnOpenLogEndsALineLeftOpenByAnotherWriter) {
  auto p = MakePlatform(GetParam());
  AppendFile log(*p, "OVEND.LOG", 1);
  log.WriteLine("first");
  AppendLine(*p, "OVEND.LOG", "other node", 1);
  FileSystem& fs = p->Files();
  const int other = fs.Open(p->PathOf("OVEND.LOG"), FileSystem::kWrite | FileSystem::kAppend);
  ASSERT_GE(other, 0);
  ASSERT_EQ(fs.Write(other, "half", 4), 4);
  fs.Close(other);
  log.WriteLine("second");
  EXPECT_EQ(ReadFileBytes(*p, "OVEND.LOG", 1), "first\r\nother node\r\nhalf\r\nsecond\r\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, BothStores, ::testing::Values(Store::kHost, Store::kMemory),
                         StoreName);

// Paths from a drive letter, as the Windows host's are: each drive its own
// root, its letter in either case, made with its first directory.
TEST(MemoryStore, ADriveLetterStartsARootOfItsOwn) {
  MemoryFileSystem fs;
  fs.MakeDirectories("c:/BBS/DOOR");
  const int h = fs.Open("C:/BBS/DOOR/ACT10.SID", FileSystem::kWrite | FileSystem::kCreate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fs.Write(h, "1111111\r\n", 9), 9);
  fs.Close(h);
  EXPECT_TRUE(fs.Exists("c:/BBS/./DOOR//ACT10.SID"));
  EXPECT_TRUE(fs.Exists("C:/BBS/DOOR/../DOOR/ACT10.SID"));
  std::vector<std::string> names;
  for (const char* root : {"C:", "C:/", "c:"}) {
    ASSERT_EQ(fs.List(root, names), 0) << root;
    EXPECT_EQ(names, std::vector<std::string>{"BBS"}) << root;
  }
  ASSERT_EQ(fs.List("/", names), 0);
  EXPECT_TRUE(names.empty());  // the drive is no folder of "/"
  EXPECT_EQ(fs.Open("D:/ACT10.SID", FileSystem::kWrite | FileSystem::kCreate), -ENOENT);
  EXPECT_EQ(fs.Open("C:ACT10.SID", FileSystem::kRead), -ENOENT);  // not from a root
  std::string work;
  const int w = fs.CreateWorkFile("C:/BBS/DOOR/ACT10.SID", work);
  ASSERT_GE(w, 0);
  fs.Close(w);
  EXPECT_EQ(work.substr(0, work.size() - 6), "C:/BBS/DOOR/.ACT10.SID.") << work;
  EXPECT_EQ(fs.Rename(work, "c:/BBS/DOOR/ACT10.SID"), 0);
  FileStatus st;
  ASSERT_EQ(fs.PathStatus("C:/BBS/DOOR/ACT10.SID", st), 0);
  EXPECT_EQ(st.size, 0u);
  EXPECT_EQ(fs.SyncDirectory("C:"), 0);
}

// --- Something that is no regular file ----------------------------------------

struct Special {
  const char* name;
  FileType type;
  const char* said;
  bool hostLink = false;  // on the host, a symbolic link to it
};

constexpr Special kSpecials[] = {
    {"Fifo", FileType::kFifo, "is a FIFO, not a regular file"},
    {"DevZero", FileType::kCharDevice, "is a character device, not a regular file", true},
    {"DevNull", FileType::kCharDevice, "is a character device, not a regular file", true},
    {"Directory", FileType::kDirectory, "is a directory, not a regular file"},
    {"Socket", FileType::kSocket, "is a socket, not a regular file"},
};
constexpr std::string_view kLinkSaid = "is a symbolic link; the door writes no file through a link";

// Why the host cannot have the special entry; empty when it can.
std::string WhyNotOnTheHost(const Special& s) {
  if (s.type == FileType::kDirectory) return {};
  if (const std::string why = WhyNot(HostNeed::kFifos); !why.empty()) return why;
  return s.hostLink ? WhyNot(HostNeed::kSymbolicLinks) : std::string();
}

// Puts the special entry at LIST.TXT of the host platform's directory.
void MakeHostSpecial(FakePlatform& p, const Special& s) {
  const std::string path = p.PathOf("LIST.TXT");
  const std::string name = s.name;
  if (name == "Fifo") {
    ASSERT_EQ(testing::MakeFifo(path), 0);
  } else if (name == "DevZero") {
    ASSERT_EQ(testing::MakeSymbolicLink("/dev/zero", path), 0);
  } else if (name == "DevNull") {
    ASSERT_EQ(testing::MakeSymbolicLink("/dev/null", path), 0);
  } else if (name == "Directory") {
    ASSERT_TRUE(std::filesystem::create_directory(path));
  } else {
    ASSERT_EQ(testing::MakeSocketFile(path), 0);
  }
}

// Every routine that opens a file, with the special entry as that file.
const struct {
  const char* what;
  std::function<void(Platform&)> step;
  bool writes;
} kSteps[] = {
    {"read as text", [](Platform& p) { TextReader r(p, "LIST.TXT", 9); }, false},
    {"read whole", [](Platform& p) { ReadFileBytes(p, "LIST.TXT", 9); }, false},
    {"size", [](Platform& p) { FileSize(p, "LIST.TXT", 9); }, false},
    {"append a line", [](Platform& p) { AppendLine(p, "LIST.TXT", "2500002", 9); }, true},
    {"open for appending", [](Platform& p) { AppendFile f(p, "LIST.TXT", 9); }, true},
    {"replace", [](Platform& p) { ReplaceFileBytes(p, "LIST.TXT", "x\r\n", 9); }, true},
    {"create when missing", [](Platform& p) { CreateIfMissing(p, "LIST.TXT", 9); }, true},
    {"read a record", [](Platform& p) { ReadAt(p, "LIST.TXT", 0, 8, 9); }, false},
    {"write a record", [](Platform& p) { WriteAt(p, "LIST.TXT", 0, "x", 9); }, true},
};

class NotARegularFile : public ::testing::TestWithParam<std::tuple<Store, Special>> {};

// Each step is refused at once (nothing waits on a FIFO's other end, nothing
// reads /dev/zero without end or writes into /dev/null), with error 75,
// the step's location, the file as the door named it and what it is; the
// entry is left as it was.
TEST_P(NotARegularFile, IsRefusedWithItsOwnMessage) {
  const auto [store, special] = GetParam();
  if (const std::string why = WhyNotOnTheHost(special); store == Store::kHost && !why.empty())
    GTEST_SKIP() << why;
  auto p = MakePlatform(store);
  if (store == Store::kMemory) {
    static_cast<MemoryPlatform&>(*p).memory.MakeSpecial(p->PathOf("LIST.TXT"), special.type);
  } else {
    MakeHostSpecial(*p, special);
  }
  for (const auto& step : kSteps) {
    auto e = FailureOf([&] { step.step(*p); });
    ASSERT_TRUE(e) << step.what;
    EXPECT_EQ(e->number, err::kPathFileAccessError) << step.what;
    EXPECT_EQ(e->location, 9) << step.what;
    EXPECT_EQ(e->file, "LIST.TXT") << step.what;
    // A link where the door writes is refused as a link, whatever it leads to.
    const std::string_view said =
        store == Store::kHost && special.hostLink && step.writes ? kLinkSaid : special.said;
    EXPECT_NE(std::string(e->what()).find(said), std::string::npos)
        << step.what << ": " << e->what();
  }
  FileStatus st;
  ASSERT_EQ(p->Files().PathStatus(p->PathOf("LIST.TXT"), st), 0);
  EXPECT_EQ(st.type, special.type);
  // There (so that its user says what it is), unless it is a directory.
  EXPECT_EQ(FileExists(*p, "LIST.TXT"), special.type != FileType::kDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    ::testing::Combine(::testing::Values(Store::kHost, Store::kMemory),
                       ::testing::ValuesIn(kSpecials)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == Store::kHost ? "Host" : "Memory") +
             std::get<1>(info.param).name;
    });

// A symbolic link to a regular file is read as that file, and never written
// through: every step that writes, creates or replaces refuses it, naming
// the link, and neither the link nor its target changes.
TEST(FileKinds, ALinkToARegularFileIsReadButNeverWritten) {
  if (const std::string why = WhyNot(HostNeed::kSymbolicLinks); !why.empty()) GTEST_SKIP() << why;
  FakePlatform p;
  p.WriteFile("real/USED25.TXT", "2400000\r\n");
  ASSERT_EQ(testing::MakeSymbolicLink(p.PathOf("real/USED25.TXT"), p.PathOf("USED25.TXT")), 0);
  EXPECT_EQ(ReadTextLines(p, "used25.txt", 1), (std::vector<std::string>{"2400000"}));
  EXPECT_EQ(FileSize(p, "USED25.TXT", 1), 9u);
  const std::vector<std::function<void()>> writes = {
      [&] { AppendLine(p, "USED25.TXT", "2500002", 1); },
      [&] { AppendFile f(p, "USED25.TXT", 1); },
      [&] { ReplaceFileBytes(p, "USED25.TXT", "2500002\r\n", 1); },
      [&] { CreateIfMissing(p, "USED25.TXT", 1); },
      [&] { WriteAt(p, "USED25.TXT", 0, "x", 1); },
      [&] { ListLock lock(p, "USED25", 1); },  // USED25.LCK, below
  };
  ASSERT_EQ(testing::MakeSymbolicLink(p.PathOf("real/LOCK"), p.PathOf("USED25.LCK")), 0);
  for (size_t i = 0; i < writes.size(); ++i) {
    auto e = FailureOf(writes[i]);
    ASSERT_TRUE(e) << i;
    EXPECT_EQ(e->number, err::kPathFileAccessError) << i;
    EXPECT_NE(std::string(e->what()).find(kLinkSaid), std::string::npos) << e->what();
    EXPECT_EQ(e->hostPath.substr(e->hostPath.rfind('/') + 1), i + 1 == writes.size() ? "USED25.LCK" : "USED25.TXT");
  }
  EXPECT_EQ(p.ReadFile("real/USED25.TXT"), "2400000\r\n");
  EXPECT_FALSE(p.Exists("real/LOCK"));  // a dangling link is not created at its target
  EXPECT_EQ(std::filesystem::symlink_status(p.PathOf("USED25.TXT")).type(),
            std::filesystem::file_type::symlink);
  std::vector<std::string> names;
  ASSERT_EQ(p.Files().List(p.Dir(), names), 0);
  EXPECT_EQ(names.size(), 3u);  // real, the two links: no work file left
}

}  // namespace
}  // namespace lintel
