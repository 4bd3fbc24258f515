// What the caller's terminal shows, cell row by cell row: the menu and the
// information screens as an 80 by 25 ANSI terminal draws the door's bytes.
#include <gtest/gtest.h>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

// A line of the information screens: blanks, the text, blanks.
std::string L(int lead, std::string_view text, int trail = 0) {
  return std::string(static_cast<size_t>(lead), ' ') + std::string(text) +
         std::string(static_cast<size_t>(trail), ' ');
}

class CallerScreen : public DoorTest {};

TEST_F(CallerScreen, MenuInformationAndHowItWorks) {
  auto door = Start();
  See(*door, kMenuPrompt);
  auto menuLine = [](std::string_view text) {
    std::string line = std::string(18, ' ') + std::string(text);
    return line + std::string(66 - line.size(), ' ');
  };
  ExpectScreenRows(*door, 1,
                   {menuLine("VEND SUBSCRIPTION DOOR"), menuLine(""), menuLine("(1)....VEND INFO."),
                    menuLine("(2)....WHAT YOU GET."), menuLine("(3)....HOW IT WORKS."),
                    menuLine("(4)....ENTER A $10.00 CODE."), menuLine("(5)....ENTER A $25.00 CODE"),
                    menuLine(""), "ENTER NUMBER...(Q) TO QUIT:"});
  ExpectSameAsReference(*door);

  door->Send("1");
  See(*door, kContinue);
  ExpectScreenRows(*door, 1,
                   {L(15, "The VEND service allows people to pay for", 1),
                    L(12, "a subscription through the use of a 900 number."),
                    L(13, "A $10.00 call costs you $10.00. A $25.00 call"),
                    L(28, "costs $25.00.", 3),
                    L(10, "Once you have followed the directions and entered a"),
                    L(8, "valid code you will not need to use the 900 number again"),
                    L(8, "unless and until the terms provided in the 'WHAT YOU GET'"),
                    L(10, "selection have expired. In other words, if you call", 2),
                    L(9, "the number to recieve a $10.00 code, and the service"),
                    L(9, "offered is 3 months for that $10.00, then at the end"),
                    L(9, "of 3 months, if you wish to continue to recieve the", 1),
                    L(8, "service, you will need to use the VEND 900 door again.")});
  ExpectScreenRows(*door, 23, {L(25, " Press <ENTER> to Continue ")});
  ExpectSameAsReference(*door);
  ExpectRowsOnEveryHeight(*door, 23, {L(25, " Press <ENTER> to Continue ")});
  ExpectRowsOnEveryHeight(*door, 1, {L(15, "The VEND service allows people to pay for", 1)});
  door->Send("\r");

  // The what-you-get text is written from the top of the cleared screen,
  // which a VT-style terminal only does when the clear also sends the
  // cursor home.
  Choose(*door, "2");
  See(*door, kContinue);
  ExpectScreenRows(*door, 1, {"WHAT YOU GET"});
  ExpectSameAsReference(*door);
  door->Send("\r");

  // The how-it-works screen: 17 lines, a prompt, then 14 more lines on a
  // cleared screen and a prompt: right on 24 rows and on 25, nothing
  // scrolled.
  const std::vector<std::string> how{
      L(22, "How to use Ombral Vend for TriBBS", 1), L(1, ""),
      L(17, "Step 1: Check your Drivers liscense to be sure"),
      L(24, "that you are at least 18 years of age.", 1),
      L(20, "(If not, you'll need your parents permission)."), L(1, ""),
      L(17, "Step 2: Read the 'WHAT YOU GET' section to see if"),
      L(24, "you actually want to spend the money.:)"), L(1, ""),
      L(17, "Step 3: Place a Voice Phone Call to either,", 2),
      L(29, "a) 1-900-555-0110 for a $10.00 code."), L(29, "b) 1-900-555-0125 for a $25.00 code."),
      L(17, "Numbers provided by Premium Line Services"), L(1, ""),
      L(17, "Step 4: This is an automated call, so when asked,"),
      L(24, "enter the phone number (without area code),"), L(24, "of this BBS."),
      L(17, "Step 5: You will be given a seven digit code. Write"),
      L(17, "it down exactly as you recieve it. If you don't, and"),
      L(17, "you forget it, there is no way to retrieve it later."), L(1, ""),
      L(17, "Step 6: Log back on to this BBS and reenter this"), L(23, "program."), L(2, ""),
      L(17, "Step 7: Enter your code in the apropriate area."), L(1, ""),
      L(17, "Step 8: Depending on how your Sysop has his/her"),
      L(25, "system set up, you may have to wait for"),
      L(25, "his/her verification of your number.", 1),
      L(25, "Otherwise, you can check your info and"), L(25, "make sure.")};
  ASSERT_EQ(how.size(), 31u);
  Choose(*door, "3");
  See(*door, kContinue);
  std::vector<std::string> first(how.begin(), how.begin() + 17);
  first.resize(22);
  first.push_back(L(25, " Press <ENTER> to Continue "));
  ExpectScreenRows(*door, 1, first);
  ExpectSameAsReference(*door);
  ExpectRowsOnEveryHeight(*door, 1, first);
  door->Send("\r");
  See(*door, "make sure.");
  See(*door, kContinue);
  std::vector<std::string> second(how.begin() + 17, how.end());
  second.resize(22);
  second.push_back(L(25, " Press <ENTER> to Continue "));
  ExpectScreenRows(*door, 1, second);
  ExpectSameAsReference(*door);
  ExpectRowsOnEveryHeight(*door, 1, second);
  door->Send("\r");
  Quit(*door);
}

// The viewer's pages ("what you get", the sysop's log) count screen rows:
// a line wider than 80 columns takes two, and a page never reaches past
// row 22, so that it and its prompt on row 23 are right on a terminal of 24
// rows and on one of 25.
TEST_F(CallerScreen, ViewerPagesFitEveryHeight) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i)
    lines.push_back(i % 5 == 0 ? "Line " + std::to_string(i) + " " + std::string(90, '=')
                               : "Line " + std::to_string(i));
  bbs.Write("access.txt", CrLf(lines));
  auto door = Start();
  Choose(*door, "2");
  See(*door, "(E) to Exit");
  // Lines 1 to 18: three of them take two rows, 21 rows in all.
  std::vector<std::string> page;
  for (int i = 1; i <= 18; ++i) {
    const std::string& line = lines[static_cast<size_t>(i - 1)];
    page.push_back(line.substr(0, 80));
    if (line.size() > 80) page.push_back(line.substr(80));
  }
  ASSERT_EQ(page.size(), 21u);
  ExpectRowsOnEveryHeight(*door, 1, page);
  ExpectRowsOnEveryHeight(*door, 22, {""});
  ExpectSameAsReference(*door);
  door->Send("\r");
  See(*door, "Line 30");
  See(*door, kContinue);
  ExpectRowsOnEveryHeight(*door, 1, {"Line 19", lines[19].substr(0, 80), lines[19].substr(80)});
  ExpectSameAsReference(*door);
  door->Send("\r");
  Quit(*door);
}

// A caller whose terminal speaks UTF-8 (/UTF8): line graphics and accents
// arrive as UTF-8 and show as the same characters.
TEST_F(CallerScreen, WhatYouGetOnAUtf8Terminal) {
  bbs.Write("access.txt", "\x1b[1;33m\xc9\xcd\xcd\xbb\x1b[0m caf\x82 \xb0\xb1\xb2\xdb\r\n");
  auto door = Start({"OVEND.CFG", "/FD", "/UTF8"});
  Choose(*door, "2");
  See(*door, kContinue);
  ExpectScreenRows(*door, 1, {"\xc9\xcd\xcd\xbb caf\x82 \xb0\xb1\xb2\xdb"});
  ExpectSameAsReference(*door);
  door->Send("\r");
  Quit(*door);
}

TEST_F(CallerScreen, ARedemptionAndAKey) {
  auto door = Start();
  EnterCode(*door, "4", "4711002");
  See(*door, "<1 or 2>");
  door->Send("1");
  See(*door, "Thank you!");
  ExpectScreenRows(*door, 1,
                   {"ENTER A VALID $10.00 CODE:4711002",
                    "Are you (1) subscribing to this BBS, or (2) registering software? <1 or 2>1",
                    "Thank you! Your subscription will expire on 06/15/40!", ""});
  ExpectSameAsReference(*door);
  TakeKey(*door, "4711003", "1");
  See(*door, "Write this down NOW!!!");
  ExpectScreenRows(*door, 1,
                   {"ENTER A VALID $10.00 CODE:4711003",
                    "Are you (1) subscribing to this BBS, or (2) registering software? <1 or 2>2",
                    " 1   Ombral Terminal", " ", " 2   Sysop's Toolbox, Deluxe", " ",
                    "ENTER SELECTION. <A> TO ABORT!1",
                    "Here is your key code. OMT-7731-@^X1 Write this down NOW!!!", ""});
  ExpectSameAsReference(*door);
  See(*door, kMenuPrompt, 20s);
  door->Send("Q");
  ExpectExit(*door);
}

}  // namespace
}  // namespace ovend::e2e
