#!/usr/bin/env bash
# Builds the URL benchmark in its own tree (build-bench-url/, release flags) and prints the
# parse rate of our parser and of Node's URL over the same corpus, and their ratio.
#   bench/url/run.sh [SECONDS_PER_ROUND]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-bench-url
seconds=${1:-0.5}
corpus=$here/corpus.txt

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORVA_BUILD_GTK=OFF \
  -DQORVA_BUILD_TESTS=OFF -DQORVA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_url >/dev/null

ours=$("$build/bench/url/bench_url" "$corpus" "$seconds")
node=$(node "$here/bench_url.js" "$corpus" "$seconds")
rate() { awk '/^urls_per_second/ {print $2}' <<<"$1"; }
echo "corpus: $(grep -c '' "$corpus") URLs ($corpus), node $(node --version)"
echo "qorva::url  $(rate "$ours") URLs/s   ($(head -n1 <<<"$ours"))"
echo "node URL    $(rate "$node") URLs/s   ($(head -n1 <<<"$node"))"
awk -v a="$(rate "$ours")" -v b="$(rate "$node")" 'BEGIN { printf "ratio       %.2fx (ours / node)\n", a / b }'
