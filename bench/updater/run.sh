#!/usr/bin/env bash
# Signature-check figure: a 200 MiB random archive signed by minisign (prehashed), checked by
# the updater's verifier and by `minisign -V` on the same files.
#   bench/updater/run.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
size_mib=${2:-200}
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/build.sh" release >/dev/null
  build=$root/build
fi
cmake --build "$build" --target updater_verify_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/qorva-bench.tar.gz"
minisign -G -W -p "$work/bench.pub" -s "$work/bench.key" >/dev/null
minisign -S -s "$work/bench.key" -m "$work/qorva-bench.tar.gz" -t "bench" >/dev/null
"$build/bench/updater/updater_verify_bench" "$work/qorva-bench.tar.gz" "$work/bench.pub" 7
