#include "e2e/door_test.h"

#include <algorithm>
#include <filesystem>

namespace ovend::e2e {

Want Is(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return {std::regex_replace(std::string(text), special, R"(\$&)")};
}

Want Like(std::string pattern) { return {std::move(pattern)}; }

Want GrantedLine(std::string_view what, std::string_view price, std::string_view code) {
  return Like(Is("GRANTED " + std::string(what) + " FOR THE $" + std::string(price) + ".00 CODE " +
                 std::string(code) + " TO USER RECORD ").pattern +
              ".*");
}

std::vector<Want> operator+(std::vector<Want> a, const std::vector<Want>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void DoorTest::SetUp() {
  UseConfig(config);
  UseCaller(caller);
  users = UsersDat({"07/04/41", "03/15/40", "NONE"});
  bbs.Write("BBS/USERS.DAT", users);
  bbs.Write("ACT10.SID", CrLf({"4711002", "4711003", " 815001 ", "4711004"}));
  bbs.Write("ACT25.SID", CrLf({"2500017", "2500018"}));
  bbs.Write("OMTERM.LST", CrLf({"OMT-7731-@^X1", "OMT-7731-Q2"}));
  bbs.Write("TOOLBOX.LST", CrLf({"TBX-0001"}));
  bbs.Write("access.txt", CrLf({"\x1b[1;33mWHAT YOU GET\x1b[0m",
                                "3 months of full access for $10.00."}));
  startDate = TodayDashed();
  startMinute = MinuteOfDay();
}

void DoorTest::UseCaller(const Caller& c) {
  caller = c;
  bbs.Write("TRIBBS.SYS", CrLf(TribbsLines(c)));
}

void DoorTest::UseConfig(const ConfigItems& c) {
  config = c;
  bbs.Write("OVEND.CFG", ConfigText(c));
}

std::vector<std::string> DoorTest::DefaultFiles() const {
  return {"ACT10.SID",     "ACT25.SID",   "BBS/DISPLAY/SUBS.BBS", "BBS/USERS.DAT",
          "OMTERM.LST",    "OVEND.CFG",   "OVEND.LOG",            "TOOLBOX.LST",
          "TRIBBS.SYS",    "access.txt"};
}

std::unique_ptr<DoorProcess> DoorTest::Start(std::vector<std::string> args) {
  return StartWith({.args = std::move(args)});
}

std::unique_ptr<DoorProcess> DoorTest::StartWith(DoorOptions options) {
  // The bulletin's folder is the BBS's own; the door creates only the file.
  std::filesystem::create_directories(bbs.PathOf("BBS/DISPLAY"));
  options.cwd = bbs.Path();
  return std::make_unique<DoorProcess>(options);
}

void DoorTest::See(DoorProcess& door, std::string_view text, std::chrono::milliseconds timeout) {
  if (door.Expect(text, timeout)) return;
  ADD_FAILURE() << "waited for \"" << text << "\"; the caller's screen ends with:\n"
                << door.Tail();
  throw SessionStopped{};
}

void DoorTest::Choose(DoorProcess& door, std::string_view key) {
  See(door, kMenuPrompt);
  door.Send(key);
}

void DoorTest::SysopImports(DoorProcess& door, std::string_view key) {
  Choose(door, key);
  See(door, "to Continue");
  door.Send("\r");
}

void DoorTest::EnterCode(DoorProcess& door, std::string_view menuKey, std::string_view code) {
  Choose(door, menuKey);
  See(door, menuKey == "4" ? "ENTER A VALID $10.00 CODE:" : "ENTER A VALID $25.00 CODE:");
  door.Send(code);
}

void DoorTest::TakeKey(DoorProcess& door, std::string_view code, std::string_view title) {
  EnterCode(door, "4", code);
  See(door, "<1 or 2>");
  door.Send("2");
  See(door, "ENTER SELECTION. <A> TO ABORT!");
  door.Send(title);
}

void DoorTest::ExpectExit(DoorProcess& door, std::chrono::milliseconds timeout) {
  auto status = door.WaitExit(timeout);
  if (!status) {
    ADD_FAILURE() << "the door did not end; the screen ends with:\n" << door.Tail();
    throw SessionStopped{};
  }
  EXPECT_EQ(*status, 0);
}

void DoorTest::Quit(DoorProcess& door) {
  Choose(door, "Q");
  ExpectExit(door);
}

std::string DoorTest::Today() const {
  std::string now = TodayDashed();
  return now == startDate ? now : "(?:" + startDate + "|" + now + ")";
}

std::vector<Want> DoorTest::Header(const Caller& c) const {
  return {Is(std::string(24, '*')), Is(" "),
          Like(Is(c.name).pattern + " ENTERED DOOR AT " + kTime + " ON " + Today() + "\\.")};
}

Want DoorTest::NormalExitLine(const Caller& c) const {
  return Like(Is(c.name).pattern + " EXITED THE DOOR AT " + kTime + " ON " + Today());
}

Want DoorTest::EndLine(const Caller& c, std::string_view why) const {
  return Like(Is(c.name).pattern + " EXITED THE DOOR AT " + kTime + " ON " + Today() +
              Is(". " + std::string(why)).pattern);
}

Want DoorTest::ExitWithMessageLine(const Caller& c) const {
  return Like(Is(c.name).pattern + " EXITED THE DOOR AT " + kTime + " ON " + Today() +
              Is(". RECIEVED THE FOLLOWING MESSAGE:").pattern);
}

Want DoorTest::ErrorLine(int number, int location) const {
  return Like(Is("Lintel: ERROR #  " + std::to_string(number) + "  in Line " +
                 std::to_string(location) + "  ON ")
                  .pattern +
              Today() + " AT " + kTime);
}

Want DoorTest::DetailLine(std::string_view file, std::string_view relative,
                          std::string_view reason) const {
  return Is("    " + std::string(file) + " -> " + bbs.PathOf(relative) + ": " + std::string(reason));
}

void DoorTest::ExpectScreenRows(const DoorProcess& door, int from,
                                const std::vector<std::string>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = from + static_cast<int>(i);
    std::string want = rows[i];
    want.resize(lintel::kScreenCols, ' ');
    EXPECT_EQ(door.CallerScreen().RowText(row), want) << "row " << row;
  }
}

void DoorTest::ExpectSameAsReference(const DoorProcess& door) {
  EXPECT_EQ(ScreenDifferences(door.CallerScreen(), door.Reference()), "");
}

void DoorTest::ExpectRowsOnEveryHeight(const DoorProcess& door, int from,
                                       const std::vector<std::string>& rows) {
  for (const ReferenceTerminal* terminal : {&door.Reference(), &door.Reference25()}) {
    SCOPED_TRACE(std::to_string(terminal->Rows()) + " rows");
    for (size_t i = 0; i < rows.size(); ++i) {
      const int row = from + static_cast<int>(i);
      std::string want = rows[i], got;
      want.resize(lintel::kScreenCols, ' ');
      for (int col = 1; col <= lintel::kScreenCols; ++col)
        got += static_cast<char>(terminal->At(row, col).ch < 128 ? terminal->At(row, col).ch : '?');
      EXPECT_EQ(got, want) << "row " << row;
    }
  }
}

void DoorTest::ExpectLines(std::string_view file, const std::vector<Want>& want) {
  SCOPED_TRACE(std::string(file));
  std::string bytes = bbs.Read(file);
  ASSERT_TRUE(bbs.Exists(file)) << file << " is missing";
  if (!bytes.empty()) {
    EXPECT_TRUE(bytes.ends_with("\r\n")) << file << " does not end with a line end";
  }
  std::vector<std::string> got = SplitCrLf(bytes);
  if (file == "OVEND.LOG") got = WithoutNode(std::move(got));
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i >= got.size()) {
      ADD_FAILURE() << "line " << i + 1 << " missing, wanted /" << want[i].pattern << "/";
    } else if (i >= want.size()) {
      ADD_FAILURE() << "line " << i + 1 << " not wanted: \"" << got[i] << "\"";
    } else {
      EXPECT_TRUE(std::regex_match(got[i], std::regex(want[i].pattern)))
          << "line " << i + 1 << ": \"" << got[i] << "\" does not match /" << want[i].pattern
          << "/";
    }
  }
}

void DoorTest::ExpectDropFile(const Caller& c, int level, int bonus, std::string_view file,
                              int node) {
  SCOPED_TRACE(std::string(file));
  std::vector<std::string> got = SplitCrLf(bbs.Read(file));
  std::vector<std::string> want = TribbsLines(c, node);
  want[3] = std::to_string(level);
  ASSERT_EQ(got.size(), want.size()) << bbs.Read(file);
  ExpectMinutesLeft(got[6], c.minutes, bonus);
  got[6] = want[6];
  EXPECT_EQ(got, want);
}

void DoorTest::ExpectMinutesLeft(const std::string& line, int atEntry, int bonus) const {
  int spent = MinuteOfDay() - startMinute;
  if (spent < 0) spent += 1440;
  const int minutes = std::atoi(line.c_str());
  EXPECT_EQ(line, std::to_string(minutes));
  EXPECT_GE(minutes, atEntry + bonus - spent) << "minutes left: " << line;
  EXPECT_LE(minutes, atEntry + bonus) << "minutes left: " << line;
}

void DoorTest::ExpectFiles(std::vector<std::string> want) {
  std::vector<std::string> got;
  for (auto& f : bbs.Files()) {
    if (!f.ends_with(".LCK")) {
      got.push_back(f);
    } else {
      EXPECT_EQ(bbs.Read(f), "") << f << ": a lock file stays empty";
    }
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

}  // namespace ovend::e2e
