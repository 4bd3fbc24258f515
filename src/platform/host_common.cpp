#include "platform/host_common.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/error.h"

namespace lintel {

bool SameWordAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

namespace {

bool HasWord(const std::vector<std::string>& args, std::string_view word) {
  for (const auto& a : args) {
    for (size_t i = 0; i < a.size();) {
      const size_t b = a.find_first_not_of(" \t", i);
      if (b == std::string::npos) break;
      const size_t e = std::min(a.find_first_of(" \t", b), a.size());
      if (SameWordAnyCase(std::string_view(a).substr(b, e - b), word)) return true;
      i = e;
    }
  }
  return false;
}

}  // namespace

bool FossilTail(const std::vector<std::string>& args) {
  return HasWord(args, "/FD") && !HasWord(args, "LOCAL");
}

LineSocketRules RulesForLine(SocketRules chosen, bool handed, LineSocketRules standardIo) {
  switch (chosen) {
    case SocketRules::kTelnet: return LineSocketRules::kTelnet;
    case SocketRules::kRaw: return LineSocketRules::kRaw;
    case SocketRules::kHostBridge: return handed ? LineSocketRules::kRaw : standardIo;
    case SocketRules::kByConnection: break;
  }
  return handed ? LineSocketRules::kTelnetUnlessUnix : standardIo;
}

int16_t SerialPortNumber(int16_t port) {
  // The PC's I/O base addresses of COM1..COM4.
  switch (port) {
    case 0x3F8: return 1;
    case 0x2F8: return 2;
    case 0x3E8: return 3;
    case 0x2E8: return 4;
    default: break;
  }
  if (port < 1)
    throw DoorError(err::kDeviceUnavailable, loc::kUnnumbered,
                    "no serial port " + std::to_string(port));
  return port;
}

int16_t SerialFlow(const ComOpenOptions& o) {
  return static_cast<int16_t>((o.xonXoff ? 1 : 0) | (o.rtsCts ? 2 : 0));
}

}  // namespace lintel
