#!/usr/bin/env bash
# Runs every libFuzzer target of build-fuzz/ (scripts/build.sh fuzz) for SECONDS each,
# starting from its seed corpus in fuzz/corpus/<name>/ (fuzz_url -> fuzz/corpus/url/).
# New inputs go to a scratch corpus under build-fuzz/, never into the repository.
# Exits non-zero when a target crashes; the crashing input is kept in build-fuzz/artifacts/.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS}
build=$root/build-fuzz
if [ ! -d "$build/fuzz" ]; then
  echo "no fuzz build in $build (run scripts/build.sh fuzz)" >&2
  exit 2
fi
mkdir -p "$build/artifacts"
status=0
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  short=${name#fuzz_}
  seeds=$root/fuzz/corpus/$short
  work=$build/corpus/$short
  mkdir -p "$work"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  [ -f "$root/fuzz/$short.dict" ] && args+=("-dict=$root/fuzz/$short.dict")
  echo "== $name for ${seconds}s"
  if ! "$target" "${args[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 2>"$build/$name.log"; then
    echo "$name FAILED; see $build/$name.log and $build/artifacts/" >&2
    tail -n 40 "$build/$name.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/$name.log" | tail -n 2 || true
  fi
done
if [ "$found" -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 2
fi
exit $status
