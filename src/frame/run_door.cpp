// The door's body run as a process: every way out is exit code 0.
#include <new>
#include <stdexcept>

#include "frame/frame.h"

namespace lintel {

namespace {

// The door's error number for a failure that was not one of its own.
int16_t NumberOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return 7;       // Out of Memory
  if (dynamic_cast<const std::length_error*>(&e)) return 14;   // Out of String Space
  if (dynamic_cast<const std::out_of_range*>(&e)) return 9;    // Subscript out of range
  if (dynamic_cast<const std::overflow_error*>(&e)) return err::kOverflow;
  return err::kIllegalFunctionCall;
}

void Report(Frame& f, const DoorError& e) {
  try {
    ErrorReport(f, e);
  } catch (...) {
    // The report ends the program; nothing more to do whatever it threw.
  }
}

}  // namespace

int RunDoor(Frame& f, const std::function<void()>& body) {
  try {
    body();
  } catch (const DoorExit&) {
  } catch (const DoorError& e) {
    Report(f, e);
  } catch (const std::exception& e) {
    Report(f, DoorError(NumberOf(e), loc::kUnnumbered));
  } catch (...) {
    Report(f, DoorError(err::kIllegalFunctionCall, loc::kUnnumbered));
  }
  return 0;
}

}  // namespace lintel
