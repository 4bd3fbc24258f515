#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, the door kit instrumented for coverage) and
# runs each for a while on a scratch copy of its corpus, so that a target
# that no longer builds or a crash it finds fails the run.
#
#   scripts/fuzz.sh [seconds per target, default 10] [target ...]
#
# The corpora in fuzz/corpus stay as they are: what a run finds goes to the
# scratch copy. Installs clang and its fuzzer runtime when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(dropfile_fuzz pcboard_fuzz platform_input_fuzz show_text_fuzz)

need=()
command -v clang++ >/dev/null || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

CC=clang CXX=clang++ CXXFLAGS=-fsanitize=fuzzer-no-link \
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVEND_FUZZ=ON \
  -DOVEND_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  corpus="$scratch/${target%_fuzz}"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/${target%_fuzz}" ] && cp "fuzz/corpus/${target%_fuzz}"/* "$corpus"/
  # Each target starts in its scratch folder: its files stay there.
  (cd "$scratch" && "$OLDPWD/build-fuzz/$target" -max_total_time="$seconds" \
    -print_final_stats=1 "$corpus" >"$scratch/$target.log" 2>&1) || {
    tail -40 "$scratch/$target.log"
    echo "fuzz: $target failed" >&2
    exit 1
  }
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")"
  echo "fuzz: $target: $runs runs in $seconds s"
done
