// The main menu and the line routine every screen of the door writes with.
#include "app/ovend.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

constexpr size_t kMenuWidth = 66;
constexpr size_t kMenuIndent = 18;

struct MenuLine {
  std::string_view text;
  bool sysopOnly;
};

constexpr MenuLine kMenuLines[] = {
    {"VEND SUBSCRIPTION DOOR", false},
    {"", false},
    {"(1)....VEND INFO.", false},
    {"(2)....WHAT YOU GET.", false},
    {"(3)....HOW IT WORKS.", false},
    {"(4)....ENTER A $10.00 CODE.", false},
    {"(5)....ENTER A $25.00 CODE", false},
    {"", false},
    {"(I)....IMPORT NEW SIDS", true},
    {"", true},
    {"(V)....VIEW LOG FILE", true},
    {"", true},
};

// A menu line: 18 blanks, the text, blanks up to 66 characters; a blank
// line is 66 blanks.
std::string MenuText(std::string_view text) {
  std::string line;
  if (!text.empty()) line = std::string(kMenuIndent, ' ') + std::string(text);
  if (line.size() < kMenuWidth) line.append(kMenuWidth - line.size(), ' ');
  return line;
}

void DrawMenu(Ovend& app) {
  lintel::ClearScreen(app.f);
  app.textColor = 13;
  for (const MenuLine& line : kMenuLines)
    if (!line.sysopOnly || app.f.session.isSysop) ShowLine(app, MenuText(line.text));
}

void ShowWhatYouGet(Ovend& app) {
  lintel::ViewFile(app.f, kAccessName, {.pauseAtEnd = true, .clearFirst = true});
}

void ViewLog(Ovend& app) {
  CloseLog(app);
  lintel::ViewPrintableFile(app.f, kLogName, {.pauseAtEnd = true, .clearFirst = true});
  OpenLog(app);
  LogLine(app, "SELECTED 'VIEW LOG FILE'.");
}

}  // namespace

void ShowLine(Ovend& app, std::string_view text) {
  lintel::ShowText(app.f, text, {.fg = app.textColor, .lineEnd = true, .codes = true});
}

void ShowLiteralLine(Ovend& app, std::string_view text) {
  lintel::ShowText(app.f, text, {.fg = app.textColor, .lineEnd = true, .codes = false});
}

lintel::FieldAnswer AskOneKey(Ovend& app, std::string_view prompt, int16_t promptFg,
                              int16_t echoFg, std::string_view onlyKeys) {
  return lintel::InputField(app.f, {.maxLength = 1,
                                    .timeoutSeconds = 240,
                                    .echoFg = echoFg,
                                    .echoBg = 0,
                                    .autoAccept = true,
                                    .prompt = std::string(prompt),
                                    .promptFg = promptFg,
                                    .promptBg = 0,
                                    .echoOn = true,
                                    .onlyKeys = std::string(onlyKeys)});
}

void MenuCycle(Ovend& app) {
  DrawMenu(app);
  const bool sysop = app.f.session.isSysop;
  // Keys that are no choice are ignored at the prompt: a caller typing
  // ahead costs no redraw of the menu.
  const lintel::FieldAnswer answer =
      AskOneKey(app, "ENTER NUMBER...(Q) TO QUIT:", 12, 12, sysop ? "12345QIV" : "12345Q");
  const std::string& choice = answer.typed;
  const std::string upper = lintel::textfile::Upper(choice);

  if (choice == "1") {
    LogLine(app, " SELECTED OPTION 'VEND INFO'.");
    InfoScreen(app);
  } else if (choice == "2") {
    LogLine(app, "SELECTED 'WHAT YOU GET'.");
    ShowWhatYouGet(app);
  } else if (choice == "3") {
    LogLine(app, "SELECTED 'HOW IT WORKS'.");
    HowItWorksScreen(app);
  } else if (choice == kCode10.menuKey) {
    LogLine(app, "SELECTED 'ENTER $10.00 CODE'.");
    BeforeFirstNewFile(app);
    RedeemCode(app, kCode10);
  } else if (choice == kCode25.menuKey) {
    LogLine(app, "SELECTED 'ENTER $25.00 CODE'.");
    BeforeFirstNewFile(app);
    RedeemCode(app, kCode25);
  } else if (upper == "I" && sysop) {
    LogLine(app, "CHOSE TO IMPORT NEW SIDS.");
    BeforeFirstNewFile(app);
    ImportCodes(app);
  } else if (upper == "V" && sysop) {
    ViewLog(app);
  } else if (upper == "Q") {
    LogLine(app, "SELECTED 'QUIT'.");
    NormalExit(app);
  }
}

void MainMenu(Ovend& app) {
  while (true) AppGuarded(app, [&] { MenuCycle(app); });
}

}  // namespace ovend
