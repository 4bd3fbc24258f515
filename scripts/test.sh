#!/usr/bin/env bash
# Builds the door and runs every test. Extra words are handed to cmake's
# configure step, e.g. scripts/test.sh -DOVEND_WERROR=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
