#!/usr/bin/env bash
# Sets up everything and runs every test: the sanitizer build's unit tests (twice, in random
# orders, so that no test leans on another having run first), a short fuzz run, then the full
# suite (unit and end-to-end) of the release and test-settings builds.
# Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh

echo "== sanitizer build (ASan + UBSan): unit tests, twice, each time in a random order"
scripts/build.sh asan
for run in 1 2; do
  echo "-- unit run $run"
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -L unit --schedule-random
done

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets: build and a short run"
  scripts/build.sh fuzz
  scripts/fuzz.sh 20
fi

echo "== release build"
scripts/build.sh release
scripts/build.sh e2e
echo "== all tests"
ctest --test-dir build-e2e --output-on-failure -j "$(nproc)" --schedule-random
