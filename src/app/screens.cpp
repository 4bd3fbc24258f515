// The two information screens: what the VEND service is, and how to use it.
#include "app/ovend.h"

namespace ovend {
namespace {

// A line of a screen: leading blanks, the text, trailing blanks.
struct ScreenLine {
  int lead;
  std::string_view text;
  int trail;
};

std::string Compose(const ScreenLine& l) {
  return std::string(static_cast<size_t>(l.lead), ' ') + std::string(l.text) +
         std::string(static_cast<size_t>(l.trail), ' ');
}

template <size_t N>
void ShowLines(Ovend& app, const ScreenLine (&lines)[N]) {
  for (const ScreenLine& l : lines) ShowLine(app, Compose(l));
}

constexpr ScreenLine kInfoLines[] = {
    {15, "The VEND service allows people to pay for", 1},
    {12, "a subscription through the use of a 900 number.", 0},
    {13, "A $10.00 call costs you $10.00. A $25.00 call", 0},
    {28, "costs $25.00.", 3},
    {10, "Once you have followed the directions and entered a", 0},
    {8, "valid code you will not need to use the 900 number again", 0},
    {8, "unless and until the terms provided in the 'WHAT YOU GET'", 0},
    {10, "selection have expired. In other words, if you call", 2},
    {9, "the number to recieve a $10.00 code, and the service", 0},
    {9, "offered is 3 months for that $10.00, then at the end", 0},
    {9, "of 3 months, if you wish to continue to recieve the", 1},
    {8, "service, you will need to use the VEND 900 door again.", 0},
};

constexpr ScreenLine kHowLinesTop[] = {
    {22, "How to use Ombral Vend for TriBBS", 1},
    {1, "", 0},
    {17, "Step 1: Check your Drivers liscense to be sure", 0},
    {24, "that you are at least 18 years of age.", 1},
    {20, "(If not, you'll need your parents permission).", 0},
    {1, "", 0},
    {17, "Step 2: Read the 'WHAT YOU GET' section to see if", 0},
    {24, "you actually want to spend the money.:)", 0},
    {1, "", 0},
    {17, "Step 3: Place a Voice Phone Call to either,", 2},
};

constexpr ScreenLine kHowLinesStep4[] = {
    {1, "", 0},
    {17, "Step 4: This is an automated call, so when asked,", 0},
    {24, "enter the phone number (without area code),", 0},
    {24, "of this BBS.", 0},
};

constexpr ScreenLine kHowLinesPage2[] = {
    {17, "Step 5: You will be given a seven digit code. Write", 0},
    {17, "it down exactly as you recieve it. If you don't, and", 0},
    {17, "you forget it, there is no way to retrieve it later.", 0},
    {1, "", 0},
    {17, "Step 6: Log back on to this BBS and reenter this", 0},
    {23, "program.", 0},
    {2, "", 0},
    {17, "Step 7: Enter your code in the apropriate area.", 0},
    {1, "", 0},
    {17, "Step 8: Depending on how your Sysop has his/her", 0},
    {25, "system set up, you may have to wait for", 0},
    {25, "his/her verification of your number.", 1},
    {25, "Otherwise, you can check your info and", 0},
    {25, "make sure.", 0},
};

// What the how-it-works screen says when the sysop has set no numbers (short
// enough that "a) ... for a $10.00 code." stays within 80 columns).
constexpr std::string_view kAskForNumber = "(ask your sysop)";
constexpr std::string_view kAskForCredit = "Ask your sysop for the numbers to call.";

std::string OrDefault(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::vector<std::string> HowItWorksSettingLines(const SubscriptionConfig& c) {
  return {std::string(29, ' ') + "a) " + OrDefault(c.phone10, kAskForNumber) + " for a $10.00 code.",
          std::string(29, ' ') + "b) " + OrDefault(c.phone25, kAskForNumber) + " for a $25.00 code.",
          std::string(17, ' ') + OrDefault(c.phoneCredit, kAskForCredit)};
}

void InfoScreen(Ovend& app) {
  lintel::ClearScreen(app.f);
  app.textColor = 11;
  ShowLines(app, kInfoLines);
  lintel::ContinuePrompt(app.f);
}

void HowItWorksScreen(Ovend& app) {
  lintel::ClearScreen(app.f);
  app.textColor = 13;
  const SubscriptionConfig& c = app.config;
  ShowLines(app, kHowLinesTop);
  // The sysop's numbers and credit are shown as written.
  for (const std::string& line : HowItWorksSettingLines(c)) ShowLiteralLine(app, line);
  ShowLines(app, kHowLinesStep4);
  lintel::ContinuePrompt(app.f);
  // The second page starts on a cleared screen: written on below the first,
  // it would need the caller's terminal to scroll, and one of 25 rows
  // scrolls later than one of 24.
  lintel::ClearScreen(app.f);
  ShowLines(app, kHowLinesPage2);
  lintel::ContinuePrompt(app.f);
}

}  // namespace ovend
