#include "platform/host_common.h"

#include <algorithm>
#include <cctype>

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

}  // namespace lintel
