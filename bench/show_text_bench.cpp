// The output engine's cost per call: a menu line with colour codes for a
// colour caller, a caller's echoed keystroke, and a long text full of runs.
#include <benchmark/benchmark.h>

#include <string>

#include "display/display.h"
#include "support/fake_platform.h"

namespace {

struct Remote {
  Remote(bool color) {
    door.session.localMode = false;
    door.session.localDisplayOn = true;
    door.session.ansiOn = true;
    door.session.colorOn = color;
    platform.ComOpen({.port = 1, .xonXoff = false, .rtsCts = false});
  }
  lintel::testing::FakePlatform platform;
  lintel::Door door{platform};
};

void BM_MenuLine(benchmark::State& state) {
  Remote r(true);
  const std::string line = " <%*@4@> Enter a $10.00 code   <%*@5@> Enter a $25.00 code   <{Q}> Quit";
  for (auto _ : state) {
    lintel::ShowText(r.door, line, {.fg = 15, .bg = 0, .row = 10, .col = 1, .codes = true});
    r.platform.sent.clear();
  }
}
BENCHMARK(BM_MenuLine);

void BM_EchoedKey(benchmark::State& state) {
  Remote r(true);
  for (auto _ : state) {
    r.door.noCodesOnce = true;
    lintel::ShowText(r.door, "7", {.fg = 15, .bg = 0, .row = 5, .col = 40});
    r.platform.sent.clear();
  }
}
BENCHMARK(BM_EchoedKey);

void BM_LongTextOfRuns(benchmark::State& state) {
  Remote r(true);
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "%*@ab@ ^cd^ ";
  for (auto _ : state) {
    lintel::ShowText(r.door, text, {.fg = 14, .blink = true, .row = 1, .col = 1, .codes = true});
    r.platform.sent.clear();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongTextOfRuns)->Range(64, 64 << 10)->Complexity();

}  // namespace

BENCHMARK_MAIN();
