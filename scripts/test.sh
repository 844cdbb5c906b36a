#!/usr/bin/env bash
# Sets up everything and runs every test: the sanitizer build's unit tests, a short fuzz
# run, then the full suite (unit and end-to-end) of the release and test-settings builds.
# Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh

echo "== sanitizer build (ASan + UBSan): unit tests"
scripts/build.sh asan
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -L unit

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets: build and a short run"
  scripts/build.sh fuzz
  scripts/fuzz.sh 20
fi

echo "== release build"
scripts/build.sh release
scripts/build.sh e2e
echo "== all tests"
ctest --test-dir build-e2e --output-on-failure -j "$(nproc)"
