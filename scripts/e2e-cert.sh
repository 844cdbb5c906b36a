#!/usr/bin/env bash
# Makes the throw-away material that test builds trust: a self-signed certificate for
# localhost and a minisign key pair for signing test updates. Kept across runs.
set -euo pipefail
dir=$1
mkdir -p "$dir"
if [ ! -s "$dir/cert.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,DNS:backend.localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
fi
if [ ! -s "$dir/minisign.pub" ] || [ ! -s "$dir/minisign.key" ]; then
  rm -f "$dir/minisign.key" "$dir/minisign.pub"
  # an empty password: -W
  minisign -G -W -p "$dir/minisign.pub" -s "$dir/minisign.key" >/dev/null
fi
# The build setting is the base64 of the whole two-line public-key file.
base64 -w0 < "$dir/minisign.pub" > "$dir/minisign.pubfile.b64"
