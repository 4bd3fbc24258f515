#!/usr/bin/env bash
# Builds the frame benchmark (optimised) and runs it: the CPU use of a door
# waiting in InputField for 30 seconds and the echo latency on a pty.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVEND_BENCH=ON >/dev/null
cmake --build build-bench -j"${JOBS:-8}" --target frame_bench
build-bench/frame_bench "$@"
