#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh                 release tree in build/
#   scripts/build.sh asan            sanitizer tree (ASan + UBSan, headless only) in build-asan/
#   scripts/build.sh e2e             test-settings tree in build-e2e/ (local fixture server, test certificate)
#   scripts/build.sh fuzz            libFuzzer targets (clang) in build-fuzz/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
jobs=$(nproc)
case "$kind" in
  release)
    dir=$root/build
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)
    dir=$root/build-asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DQORVA_SANITIZE=ON -DQORVA_BUILD_GTK=OFF -DQORVA_BUILD_BENCH=OFF) ;;
  e2e)
    dir=$root/build-e2e
    "$root/scripts/e2e-cert.sh" "$dir/fixture"
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORVA_BUILD_BENCH=OFF
          -DQORVA_SERVER_ORIGIN=https://localhost:18443 -DQORVA_SERVER_HOST=localhost
          -DQORVA_BACKEND_HOST=backend.localhost
          -DQORVA_TEST_TRUSTED_CERT="$dir/fixture/cert.pem"
          -DQORVA_UPDATE_PUBKEY="$(cat "$dir/fixture/minisign.pubfile.b64")"
          -DQORVA_E2E=ON) ;;
  fuzz)
    dir=$root/build-fuzz
    # clang 16: the first clang that compiles libstdc++ 12's <expected>, once told the C++20
    # concepts level it implements (it announces an older one, which hides the header's contents).
    args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
          "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-macro-redefined"
          -DQORVA_FUZZ=ON -DQORVA_BUILD_GTK=OFF -DQORVA_BUILD_TESTS=OFF -DQORVA_BUILD_BENCH=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
