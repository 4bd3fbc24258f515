// The continue prompts on the bottom text row.
#include <string>

#include "frame/frame.h"
#include "frame/frame_internal.h"

namespace lintel {

using namespace frame_detail;

namespace {

// Waits for the answer without a line end; an ANSI caller's row 23 is
// cleared again and the tracked cursor put back where it was.
FieldAnswer AwaitAnswer(Frame& f, const InputFieldOptions& o, bool ansi, int16_t row,
                        int16_t col) {
  f.noNewlineOnce = true;
  FieldAnswer answer = InputField(f, o);
  if (ansi) {
    ClearToEol(f, 23, 1, 0);
    f.curRow = row;
    f.curCol = col;
  }
  return answer;
}

}  // namespace

void ContinuePrompt(Frame& f) {
  FrameGuarded(f, [&] {
    bool ansi = f.session.ansiOn;
    if (f.curRow == 23) NewLines(f, 1);
    int16_t row = f.curRow, col = f.curCol;
    if (ansi) {
      ClearToEol(f, 23, 1, 0);
      ShowText(f, " Press <%}ENTER}> to Continue ",
               {.fg = 12, .bg = 0, .row = 23, .col = 1, .centre = true, .codes = true});
    } else {
      if (f.curRow < 23) NewLines(f, 1);
      ShowText(f, std::string(27, ' ') + " Press <ENTER> to Continue ", {.fg = 15, .bg = 0});
    }
    AwaitAnswer(f, {.maxLength = 80, .timeoutSeconds = 0, .echoFg = 0, .echoBg = 0,
                    .autoAccept = false, .prompt = "", .promptFg = 11, .promptBg = 0,
                    .promptRow = 0, .promptCol = 0, .echoOn = false},
                ansi, row, col);
  });
}

FieldAnswer ContinueOrExitPrompt(Frame& f) {
  return FrameGuarded(f, [&] {
    bool ansi = f.session.ansiOn;
    if (f.curRow == 23) {
      NewLines(f, 1);
    } else if (ansi) {
      ClearToEol(f, 23, 1, 0);
    }
    int16_t row = f.curRow, col = f.curCol;
    if (ansi) {
      ShowText(f, " Press (%}ENTER}) to Continue or (%}E}) to Exit ",
               {.fg = 12, .bg = 0, .row = 23, .col = 1, .centre = true, .codes = true});
    } else {
      if (f.curRow < 23) NewLines(f, 1);
      ShowText(f, std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit",
               {.fg = 15, .bg = 0, .lineEnd = true});
    }
    return AwaitAnswer(f, {.maxLength = 1, .timeoutSeconds = 0, .echoFg = 10, .echoBg = 0,
                           .autoAccept = true, .prompt = "", .promptFg = 11, .promptBg = 0,
                           .promptRow = 0, .promptCol = 0, .echoOn = false},
                       ansi, row, col);
  });
}

}  // namespace lintel
