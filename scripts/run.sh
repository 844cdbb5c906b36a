#!/usr/bin/env bash
# Sets up, builds and starts the program against a local stand-in of the web application: the
# test-settings build (build-e2e/, whose server is https://localhost:18443 with a test certificate)
# and the stand-in server of scripts/stand-in/, whose page reaches every desktop service of the
# program. The stand-in stops when the program ends. Arguments go to the program (a deep link,
# say). The shipped build is `scripts/build.sh` and `scripts/make-bundle.sh` (see README.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" e2e
build=$root/build-e2e
program=$build/src/main/qorva
origin=$(sed -n 's/^QORVA_SERVER_ORIGIN:STRING=//p' "$build/CMakeCache.txt")
port=${origin##*:}
version=$(sed -n 's/^project(qorva VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

state=$(mktemp -d)
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap stop_server EXIT
python3 "$root/scripts/stand-in/serve.py" --program "$program" --version "$version" --port "$port" \
  --cert "$build/fixture/cert.pem" --key "$build/fixture/key.pem" --ready-file "$state/ready" \
  --bind-timeout 10 > "$state/server.log" 2>&1 &
server=$!
for _ in $(seq 150); do
  [ -e "$state/ready" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "the stand-in server did not start:" >&2
    cat "$state/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -e "$state/ready" ] || { echo "the stand-in server did not start in time" >&2; exit 1; }
echo "stand-in of the web application at $origin/app/ (stops with the program)"
"$program" "$@"
