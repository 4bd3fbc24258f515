// Start-up, the main menu, the information screens and the exits, as
// sessions on the test platform.
#include "app/ovend_fixture.h"

namespace ovend::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kExitLine = "JOHN DOE EXITED THE DOOR AT ";

TEST_F(DoorTest, StartUpWritesTheSessionHeaderAndQuitEndsNormally) {
  Answers({"Q"});
  Run();
  auto log = Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], std::string(24, '*'));
  EXPECT_EQ(log[1], " ");
  EXPECT_EQ(log[2], "JOHN DOE ENTERED DOOR AT 12:00:00 ON 01-10-1997.");
  EXPECT_EQ(log[3], "SELECTED 'QUIT'.");
  EXPECT_THAT(log[4], HasSubstr(kExitLine));
  EXPECT_TRUE(log[4].ends_with(" ON 01-10-1997"));  // no full stop after a normal exit
  EXPECT_TRUE(p.Exists("BBS/DISPLAY/SUBS.BBS"));
  EXPECT_EQ(p.ReadFile("BBS/DISPLAY/SUBS.BBS"), "");
  EXPECT_FALSE(p.Exists("LINTEL.ERR"));
  EXPECT_EQ(Session().doorTitle, "OMBRAL VEND FOR TRIBBS");
  EXPECT_EQ(Session().doorVersion, "v4.5");
  EXPECT_EQ(Session().inactivitySeconds, 240);
}

TEST_F(DoorTest, TwoSessionsAppendToTheLogAndTheBulletin) {
  p.WriteFile("OVEND.LOG", "OLD LINE\r\n");
  p.WriteFile("BBS/DISPLAY/SUBS.BBS", "OLD BULLETIN\r\n");
  Answers({"q"});
  Run();
  auto log = Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "OLD LINE");
  EXPECT_EQ(log[1], std::string(24, '*'));
  EXPECT_EQ(log[2], " ");
  EXPECT_EQ(log[4], "SELECTED 'QUIT'.");
  EXPECT_EQ(p.ReadFile("BBS/DISPLAY/SUBS.BBS"), "OLD BULLETIN\r\n");
}

TEST_F(DoorTest, MenuShowsSysopEntriesOnlyToTheSysop) {
  for (bool sysop : {false, true}) {
    lintel::testing::FakePlatform& plat = p;
    BbsSetup b;
    b.userRecord = sysop ? "1" : "2";
    Install(b);
    plat.sent.clear();
    nextAnswer = plat.Elapsed() + 2;
    Answers({"Q"});
    Run();
    std::string line9 = std::string(18, ' ') + "(I)....IMPORT NEW SIDS";
    line9.append(66 - line9.size(), ' ');
    EXPECT_EQ(Sent(line9), sysop);
    EXPECT_EQ(Sent("(V)....VIEW LOG FILE"), sysop);
    std::string line7 = std::string(18, ' ') + "(5)....ENTER A $25.00 CODE";
    line7.append(66 - line7.size(), ' ');
    EXPECT_TRUE(Sent(line7));
    EXPECT_TRUE(Sent(std::string(18, ' ') + "VEND SUBSCRIPTION DOOR" + std::string(26, ' ')));
    EXPECT_TRUE(Sent("ENTER NUMBER...(Q) TO QUIT:"));
  }
}

struct ChoiceCase {
  const char* name;
  bool sysop;
  std::vector<std::string> answers;
  std::vector<std::string> logged;  // between the header and the exit line
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }


class MenuChoiceTest : public DoorTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(MenuChoiceTest, LogsOneLinePerChoice) {
  const ChoiceCase& c = GetParam();
  BbsSetup b;
  b.userRecord = c.sysop ? "1" : "2";
  Install(b);
  p.WriteFile("access.txt", "WHAT YOU GET\r\n");
  Answers(c.answers);
  Run();
  auto actions = Actions();
  ASSERT_FALSE(actions.empty());
  actions.pop_back();  // the exit line
  EXPECT_EQ(actions, c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuChoiceTest,
    ::testing::Values(
        ChoiceCase{"caller_cannot_import_or_view", false, {"I", "V", "i", "v", "Q"},
                   {"SELECTED 'QUIT'."}},
        ChoiceCase{"unknown_keys_do_nothing", false, {"7", "x", " ", "Q"}, {"SELECTED 'QUIT'."}},
        ChoiceCase{"info_screens", false, {"1", "\r", "3", "\r", "\r", "2", "\r", "Q"},
                   {" SELECTED OPTION 'VEND INFO'.", "SELECTED 'HOW IT WORKS'.",
                    "SELECTED 'WHAT YOU GET'.", "SELECTED 'QUIT'."}},
        // Each screen waits for Enter (the how-it-works screen twice): a menu
        // key typed at its prompt is taken silently and runs nothing.
        ChoiceCase{"info_screen_waits_for_enter", false, {"1", "3\r", "Q"},
                   {" SELECTED OPTION 'VEND INFO'.", "SELECTED 'QUIT'."}},
        ChoiceCase{"how_it_works_waits_twice", false, {"3", "1\r", "1\r", "Q"},
                   {"SELECTED 'HOW IT WORKS'.", "SELECTED 'QUIT'."}},
        // The import's message stays until a key.
        ChoiceCase{"sysop_lower_case", true, {"i", "\r", "q"},
                   {"CHOSE TO IMPORT NEW SIDS.", "SELECTED 'QUIT'."}},
        ChoiceCase{"code_prompt_keys_run_no_second_action", false,
                   {"4", "5QQQQQQ", "Q"},
                   {"SELECTED 'ENTER $10.00 CODE'.", "SELECTED 'QUIT'."}}),
    [](const auto& info) { return info.param.name; });

TEST_F(DoorTest, InputTypedBeforeTheMenuIsDiscarded) {
  p.CallerTypes(0, "1");
  Answers({"Q"});
  Run();
  EXPECT_EQ(Actions().at(0), "SELECTED 'QUIT'.");
}

// A caller whose drop file asks for colour gets ANSI too; the information
// screen is in bright cyan, the how-it-works screen and every menu in
// bright magenta.
TEST_F(DoorTest, ScreensAndMenuInTheirColours) {
  const std::string cyan = "\x1b[1;36;40m", magenta = "\x1b[1;35;40m";
  const std::string menu = "VEND SUBSCRIPTION DOOR", info = "The VEND service allows";
  const std::string how = "How to use Ombral Vend", step5 = "Step 5: You will be given";
  UseDoorSys("GR", "01/01/97");
  Answers({"1", "\r", "3", "\r", "\r", "Q"});
  Run();
  EXPECT_TRUE(Session().ansiOn);
  const std::string& s = p.sent;
  for (const auto& text : {info, how, step5})
    ASSERT_NE(s.find(text), std::string::npos) << text;
  EXPECT_TRUE(Sent(cyan + std::string(15, ' ') + info));
  EXPECT_TRUE(Sent(magenta + std::string(22, ' ') + how));
  EXPECT_TRUE(Sent(magenta + std::string(17, ' ') + step5));
  // Three menus: before, between and after the screens, all in 13.
  size_t menus = 0;
  for (size_t at = s.find(menu); at != std::string::npos; at = s.find(menu, at + 1)) {
    EXPECT_EQ(s.substr(at - 18 - magenta.size(), magenta.size()), magenta);
    ++menus;
  }
  EXPECT_EQ(menus, 3u);
  EXPECT_LT(s.find(menu), s.find(info));
  EXPECT_LT(s.find(info), s.find(menu, s.find(info)));
}

TEST_F(DoorTest, CallerWithoutColourAndAnsiGetsPlainText) {
  UseDoorSys("NG", "01/01/97");
  Answers({"Q"});
  Run();
  EXPECT_FALSE(Session().ansiOn);
  EXPECT_TRUE(Sent("VEND SUBSCRIPTION DOOR"));
  EXPECT_FALSE(Sent("\x1b"));
}

TEST_F(DoorTest, ViewLogLogsAfterViewing) {
  InstallSysop();
  Answers({"V", "\r", "Q"});
  Run();
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], "SELECTED 'VIEW LOG FILE'.");
  EXPECT_EQ(actions[1], "SELECTED 'QUIT'.");
  // The log shown held the header but not yet the line of the view.
  EXPECT_TRUE(Sent("ENTERED DOOR AT 12:00:00"));
  EXPECT_FALSE(Sent("SELECTED 'VIEW LOG FILE'."));
}

TEST_F(DoorTest, MenuTimeOutShowsTheMenuAgain) {
  // A local control key at 100 s keeps the session active but answers
  // nothing: at 240 s the field ends with "-1", which matches no key, and
  // the menu is drawn again; the answer after that still counts.
  p.SysopTypes(100, "\x01");
  p.CallerTypes(300, "Q");
  Run();
  size_t first = p.sent.find("ENTER NUMBER...(Q) TO QUIT:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(p.sent.find("ENTER NUMBER...(Q) TO QUIT:", first + 1), std::string::npos);
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], "SELECTED 'QUIT'.");
  EXPECT_THAT(actions[1], ::testing::HasSubstr("EXITED THE DOOR AT 12:05:00"));
}

TEST_F(DoorTest, InfoScreensShowTheirLinesAndTheSysopsNumbers) {
  Answers({"1", "\r", "3", "\r", "\r", "Q"});
  Run();
  EXPECT_TRUE(Sent(std::string(15, ' ') + "The VEND service allows people to pay for "));
  EXPECT_TRUE(Sent(std::string(28, ' ') + "costs $25.00.   "));
  EXPECT_TRUE(Sent(std::string(22, ' ') + "How to use Ombral Vend for TriBBS "));
  EXPECT_TRUE(Sent(std::string(29, ' ') + "a) 1-900-555-0110 for a $10.00 code."));
  EXPECT_TRUE(Sent(std::string(29, ' ') + "b) 1-900-555-0125 for a $25.00 code."));
  EXPECT_TRUE(Sent(std::string(17, ' ') + "Numbers by Premium Co."));
  EXPECT_TRUE(Sent(std::string(25, ' ') + "make sure."));
}

TEST_F(DoorTest, HowItWorksWithoutNumbersTellsTheCallerToAsk) {
  BbsSetup b;
  b.phoneItems = "";
  Install(b);
  Answers({"3", "\r", "\r", "Q"});
  Run();
  EXPECT_TRUE(Sent("a) (ask your sysop) for a $10.00 code."));
  EXPECT_TRUE(Sent("b) (ask your sysop) for a $25.00 code."));
  EXPECT_TRUE(Sent(std::string(17, ' ') + "Ask your sysop for the numbers to call."));
  // The lines the door fills in itself fit the caller's 80 columns; a
  // longer one would wrap and the next line would overwrite its end.
  for (const char* start : {"a) ", "b) ", "Ask your sysop"}) {
    size_t at = p.sent.find(start);
    ASSERT_NE(at, std::string::npos) << start;
    // The line starts after the last escape sequence in front of it.
    size_t lineStart = p.sent.find_first_of("fm", p.sent.rfind('\x1b', at)) + 1;
    size_t lineEnd = p.sent.find('\x1b', at);
    EXPECT_LE(lineEnd - lineStart, 80u) << start;
  }
}

TEST_F(DoorTest, MissingUserFileEndsWithItsPathAndLogsNothing) {
  std::filesystem::remove(p.PathOf("BBS/USERS.DAT"));
  Answers({"Q"});
  Run();
  EXPECT_TRUE(Sent("FILE ACCESS ERROR.BBS\\USERS.DAT. PLEASE CHECK THE DOCS AND YOUR "
                   "CONFIGURATION FILE."));
  EXPECT_FALSE(p.Exists("OVEND.LOG"));
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr(" 53 "));
}

TEST_F(DoorTest, ConfigurationEndingEarlyGoesToTheErrorReport) {
  p.WriteFile("OVEND.CFG", "TRIBBS.SYS\r\nTest BBS\r\nSam\r\nSysop\r\nSUBS\r\n20\r\n");
  Answers({"Q"});
  Run();
  EXPECT_FALSE(p.Exists("OVEND.LOG"));
  EXPECT_TRUE(p.Exists("LINTEL.ERR"));
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr(" 62 "));  // input past end
  EXPECT_THAT(p.sent, Not(HasSubstr("VEND SUBSCRIPTION DOOR")));
}

TEST_F(DoorTest, LocalSessionWithoutItsConfigurationGoesToTheErrorReport) {
  std::filesystem::remove(p.PathOf("OVEND.CFG"));
  p.SetCommandTail("LOCAL");
  p.SysopTypes(2, "Q");
  Run();
  EXPECT_FALSE(p.Exists("OVEND.LOG"));
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr(" 53 "));  // file not found
  for (int row = 1; row <= 23; ++row)
    EXPECT_THAT(p.Row(row), Not(HasSubstr("VEND SUBSCRIPTION DOOR"))) << row;
}

TEST_F(DoorTest, LocalSessionReadsTheNamedConfigurationOrOvendCfg) {
  struct LocalCase {
    const char* tail;
    const char* name;
    const char* frameLines;  // GTUSER.BBS has two more: port and node
  };
  const LocalCase cases[] = {
      {"LOCAL", "OVEND.CFG", "TRIBBS.SYS\r\nx\r\ny\r\nz\r\n"},
      {"OTHER.CFG LOCAL", "OTHER.CFG", "TRIBBS.SYS\r\nx\r\ny\r\nz\r\n"},
      {"OTHER.CFG LOCAL", "OTHER.CFG", "c:\\bbs\\gtuser.bbs\r\nx\r\ny\r\nz\r\n2\r\n1\r\n"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.tail) + " / " + c.frameLines;
    p.WriteFile(c.name, std::string(c.frameLines) +
                            "LOCALSUBS\r\n20\r\n30\r\n3\r\n6\r\n15\r\n30\r\nBBS\r\nBBS\r\n0\r\n");
    p.SetCommandTail(c.tail);
    p.SysopTypes(p.Elapsed() + 2, "Q");
    Run();
    EXPECT_TRUE(p.Exists("BBS/DISPLAY/LOCALSUBS.BBS")) << label;
    EXPECT_THAT(Actions(), ::testing::Contains("SELECTED 'QUIT'.")) << label;
    std::filesystem::remove(p.PathOf("BBS/DISPLAY/LOCALSUBS.BBS"));
  }
}

// 64 KiB typed ahead that holds no menu choice (letters, digits that are no
// choice, Enter, backspace, a sysop's key for a caller) is read without a
// redraw: the menu is drawn once, nothing is echoed, and the Q after it quits.
TEST_F(DoorTest, KeysThatAreNoChoiceAreIgnoredWithoutARedraw) {
  std::string typed;
  while (typed.size() < 65536) typed += "x7\r\b0IV-";
  p.CallerTypes(2, typed + "Q");
  Run();
  size_t menus = 0;
  for (size_t at = p.sent.find("VEND SUBSCRIPTION DOOR"); at != std::string::npos;
       at = p.sent.find("VEND SUBSCRIPTION DOOR", at + 1))
    ++menus;
  EXPECT_EQ(menus, 1u);
  // After the prompt, only the Q's echo.
  const std::string prompt = "ENTER NUMBER...(Q) TO QUIT:";
  const std::string afterPrompt = p.sent.substr(p.sent.find(prompt) + prompt.size());
  EXPECT_EQ(afterPrompt.find_first_of("x7IV-"), std::string::npos);
  EXPECT_LT(afterPrompt.size(), 200u);
  EXPECT_EQ(Actions(), (std::vector<std::string>{"SELECTED 'QUIT'.", Log().back()}));
}

// The sysop's log viewer shows every line in its printable form: a line
// that holds control sequences (a caller's name written by an older door,
// a line added by hand) never reaches the sysop's terminal as one.
TEST_F(DoorTest, TheLogViewerShowsControlBytesPrintable) {
  InstallSysop();
  p.WriteFile("OVEND.LOG", "EVIL\x1b]0;OWNED\x07 NAME\x1b[2J\r\n");
  Answers({"V", "\r", "Q"});
  Run();
  EXPECT_NE(p.sent.find("EVIL^[]0;OWNED^G NAME^[[2J"), std::string::npos);
  EXPECT_EQ(p.sent.find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(p.sent.find("\x07"), std::string::npos);
}

}  // namespace
}  // namespace ovend::testing
