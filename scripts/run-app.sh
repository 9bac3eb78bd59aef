#!/usr/bin/env bash
# Sets up, builds and starts the desktop application.
# usage: run-app.sh [--demo]
#   --demo  also starts the local test vault server with a demo account for as long
#           as the application runs, and prints its address, e-mail and master password.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=false
for arg in "$@"; do
  case "$arg" in
    --demo) demo=true ;;
    *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
bash scripts/build.sh release
if ! $demo; then
  exec build/release/src/tornvale
fi

work="$(mktemp -d)"
node tests/vault-server/server.mjs --demo --port 0 >"$work/server.out" 2>"$work/server.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

# The server prints its account once it listens.
until grep -q '^Demo account:' "$work/server.out"; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The demo vault server did not start:" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  sleep 0.1
done
read -r _ _ _ address _ email _ _ password < <(grep '^Demo account:' "$work/server.out")

cat <<EOF

Demo vault server (stops when the application ends)
  address          $address
  e-mail           $email
  master password  $password

In the window: press "Server", enter the address, then the e-mail and the master password, and "Login".

EOF
status=0
build/release/src/tornvale || status=$?
exit "$status"
