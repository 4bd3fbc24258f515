#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display_fixture.h"
#include "dropfile/dropfile.h"

namespace lintel {
namespace {

using ErrorReportTest = DisplayTest;

// Runs the report and checks that it ends the program.
#define EXPECT_REPORT_ENDS(door, number, location) \
  EXPECT_THROW(ErrorReport(door, number, location), DoorExit)

TEST_F(ErrorReportTest, FileNotFoundScreenAndLogLine) {
  Remote(true, true);
  door.session.nodeNumber = 1;
  StatusLine(door);
  ShowText(door, "the menu", {.row = 5, .col = 5});
  platform.TakeSent();

  EXPECT_REPORT_ENDS(door, 53, 2010);

  EXPECT_EQ(platform.sent, "");  // nothing goes to the caller
  EXPECT_EQ(platform.beeps, 1);
  EXPECT_EQ(Cells(5, 5, 8), "        ");
  // The banner: "ERROR!" in "#" from row 8, column 20, blinking bright white on red.
  const std::string banner = "ERROR!";
  for (size_t i = 0; i < banner.size(); ++i) {
    const uint8_t* glyph = FontGlyph(static_cast<uint8_t>(banner[i]));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const Cell& cell = Screen().At(8 + y, 20 + static_cast<int>(i) * 8 + x);
        if (glyph[y] & (0x80 >> x)) {
          ASSERT_EQ(cell.ch, '#') << banner[i] << " " << y << "," << x;
          ASSERT_EQ(cell.attr, 207);
        } else {
          ASSERT_EQ(cell.ch, ' ') << banner[i] << " " << y << "," << x;
        }
      }
  }
  for (int col = 1; col < 20; ++col) ASSERT_NE(Screen().At(8, col).ch, '#');
  EXPECT_EQ(Cells(20, 20, 31), "File not found  Aborting.......");
  EXPECT_EQ(Screen().At(20, 20).attr, 0x8C);  // blinking bright red
  EXPECT_EQ(Screen().At(20, 33).attr, 0x8C);
  EXPECT_EQ(Screen().At(20, 34).attr, 0x0F);
  EXPECT_EQ(Screen().CursorRow(), 21);
  EXPECT_EQ(Cells(24, 1, 1), "1");  // the status bar stays

  // Two seconds of waiting: the clock has moved from 09:05:07 to 09:05:08.
  EXPECT_EQ(platform.ReadFile("LINTEL.ERR"),
            "Lintel: ERROR #  53  in Line 2010  ON 01-31-1994 AT 09:05:08\r\n");
}

TEST_F(ErrorReportTest, MessagesAndLogNumbers) {
  const struct {
    int16_t number, location;
    const char* message;
    const char* line;
  } cases[] = {
      {53, 2010, "File not found", "Lintel: ERROR #  53  in Line 2010 "},
      {8, 5, "Undefined error", "Lintel: ERROR #  8  in Line 5 "},
      {0, 0, "Undefined error", "Lintel: ERROR #  0  in Line 0 "},
      {-3, -120, "Undefined error", "Lintel: ERROR # -3  in Line-120 "},
      {76, 1073, "Path not found", "Lintel: ERROR #  76  in Line 1073 "},
      {75, 1, "Path/File access error", "Lintel: ERROR #  75  in Line 1 "},
      {1, 1, "NEXT without FOR", "Lintel: ERROR #  1  in Line 1 "},
      {30, 1, "WEND without WHILE", "Lintel: ERROR #  30  in Line 1 "},
  };
  std::string expectedLog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_REPORT_ENDS(door, c.number, c.location);
    const std::string message = c.message;
    EXPECT_EQ(Cells(20, 20, static_cast<int>(message.size()) + 17), message + "  Aborting.......");
    expectedLog += std::string(c.line) + " ON ";
    const DateTime t = platform.Now();
    char when[32];
    std::snprintf(when, sizeof when, "%02d-%02d-%04d AT %02d:%02d:%02d", t.month, t.day, t.year,
                  t.hour, t.minute, t.second);
    expectedLog += std::string(when) + "\r\n";
    // An existing log grows by one line per report.
    EXPECT_EQ(platform.ReadFile("LINTEL.ERR"), expectedLog);
  }
}

TEST_F(ErrorReportTest, MessageTable) {
  const std::pair<int, const char*> cases[] = {
      {2, "Syntax Error"},          {3, "RETURN without GOSUB"},  {4, "Out of DATA"},
      {5, "Illegal Function Call"}, {6, "Overflow"},              {7, "Out of Memory"},
      {9, "Subscript out of range"}, {10, "Duplicate Definition"}, {11, "Division by Zero"},
      {13, "Type Mismatch"},        {14, "Out of String Space"},  {24, "Device Timeout"},
      {26, "FOR without NEXT"},     {29, "WHILE without WEND"},   {50, "FIELD overflow"},
      {52, "Bad File Number"},      {54, "Bad File Mode"},        {55, "File already OPEN"},
      {57, "Device I/O Error"},     {58, "File Already Exists"},  {61, "Disk Full"},
      {62, "Input Past End"},       {63, "Bad record number"},    {64, "Bad file name"},
      {68, "Device unavailable"},   {70, "Permission denied"},    {12, "Undefined error"},
      {77, "Undefined error"},      {-53, "Undefined error"},     {32767, "Undefined error"},
  };
  for (const auto& [number, message] : cases) EXPECT_EQ(ErrorMessage(number), message) << number;
}

TEST_F(ErrorReportTest, ALocalKeyEndsTheWait) {
  platform.SysopKey(0.5, "x");
  EXPECT_REPORT_ENDS(door, 53, 2010);
  EXPECT_NEAR(platform.Elapsed(), 0.5, 0.01);
  EXPECT_EQ(platform.ReadFile("LINTEL.ERR"),
            "Lintel: ERROR #  53  in Line 2010  ON 01-31-1994 AT 09:05:07\r\n");
}

TEST_F(ErrorReportTest, WithoutTheStatusBarTheWholeScreenIsCleared) {
  Screen().PutText(25, 1, "bottom", 0x07);
  EXPECT_REPORT_ENDS(door, 61, 3);
  EXPECT_EQ(Cells(25, 1, 6), "      ");
  EXPECT_EQ(Cells(20, 20, 9), "Disk Full");
}

TEST_F(ErrorReportTest, ShownEvenWithTheLocalDisplayOff) {
  door.session.localDisplayOn = false;
  EXPECT_REPORT_ENDS(door, 53, 2010);
  EXPECT_EQ(Cells(20, 20, 14), "File not found");
}

TEST_F(ErrorReportTest, AnUnwritableLogEndsWithoutALine) {
  std::filesystem::create_directory(platform.PathOf("LINTEL.ERR"));
  EXPECT_REPORT_ENDS(door, 53, 2010);
  EXPECT_TRUE(std::filesystem::is_directory(platform.PathOf("LINTEL.ERR")));
}

TEST_F(ErrorReportTest, GuardedHandsADoorErrorToTheReport) {
  int after = 0;
  EXPECT_THROW(Guarded(door,
                       [&] {
                         throw DoorError(err::kDiskFull, 42);
                         ++after;
                       }),
               DoorExit);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Cells(20, 20, 9), "Disk Full");
  EXPECT_NE(platform.ReadFile("LINTEL.ERR").find("ERROR #  61  in Line 42 "), std::string::npos);
}

TEST_F(ErrorReportTest, GuardedPassesResultsAndTheDoorsExit) {
  EXPECT_EQ(Guarded(door, [] { return 7; }), 7);
  EXPECT_THROW(Guarded(door, [] { throw DoorExit{}; }), DoorExit);
  EXPECT_FALSE(platform.Exists("LINTEL.ERR"));
}

}  // namespace
}  // namespace lintel

namespace lintel {
namespace {

// A TriBBS caller whose level the door raised, who came in with 45 minutes
// and has spent 10 of them in the door.
class ErrorReportDropFileTest : public DisplayTest {
 protected:
  ErrorReportDropFileTest() {
    DoorSession& s = door.session;
    s.dropFileKind = kTribbsSys;
    s.dropFilePath = "TRIBBS.SYS";
    s.userRecord = 7;
    s.userName = "JANE CALLER";
    s.securityLevel = 95;
    s.minutesLeftAtEntry = 45;
    s.loginMinute = 9 * 60 - 5;
    s.doorStartMinute = 8 * 60 + 55;
    s.connectSpeed = "14400";
    s.portSpeed = "38400";
    platform.WriteFile("TRIBBS.SYS", kOld);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text = platform.ReadFile("TRIBBS.SYS");
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  static constexpr const char* kOld = "7\r\nJANE CALLER\r\nX\r\n20\r\nN\r\nY\r\n45\r\n";
};

TEST_F(ErrorReportDropFileTest, TheCallerGoesBackToTheBbsWithTheChangedValues) {
  door.dropFileRead = true;
  EXPECT_THROW(ErrorReport(door, 53, 2010), DoorExit);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[3], "95");
  EXPECT_EQ(lines[6], "35");
  EXPECT_EQ(Cells(20, 20, 14), "File not found");
  EXPECT_EQ(platform.ReadFile("LINTEL.ERR"),
            "Lintel: ERROR #  53  in Line 2010  ON 01-31-1994 AT 09:05:08\r\n");
  EXPECT_FALSE(door.writingDropFile);
}

TEST_F(ErrorReportDropFileTest, NothingIsWrittenBeforeAReaderOrWhenAWriterFailed) {
  const struct {
    const char* name;
    bool read, writing;
  } cases[] = {{"no reader yet", false, false}, {"failure in a writer", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door.dropFileRead = c.read;
    door.writingDropFile = c.writing;
    EXPECT_THROW(ErrorReport(door, 61, 1073), DoorExit);
    EXPECT_EQ(platform.ReadFile("TRIBBS.SYS"), kOld);
  }
}

TEST_F(ErrorReportDropFileTest, AFailingWriteBackStillEndsWithTheLogLine) {
  door.dropFileRead = true;
  door.session.dropFilePath = "NOWHERE/TRIBBS.SYS";
  EXPECT_THROW(ErrorReport(door, 53, 2010), DoorExit);
  EXPECT_EQ(platform.ReadFile("LINTEL.ERR"),
            "Lintel: ERROR #  53  in Line 2010  ON 01-31-1994 AT 09:05:08\r\n");
  EXPECT_EQ(platform.ReadFile("TRIBBS.SYS"), kOld);
}

}  // namespace
}  // namespace lintel
