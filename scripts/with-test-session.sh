#!/usr/bin/env bash
# Runs a command inside what the tests need: a fresh home folder, an X server
# (Xvfb), a private D-Bus session and an unlocked gnome-keyring.
set -euo pipefail

work="$(mktemp -d /tmp/tornvale-test.XXXXXX)"
# An X server of our own is stopped at the end; with DISPLAY given there is none
# (a bare "kill 0" would end the caller's whole process group).
trap '[ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
fi

dbus-run-session -- bash -c '
  printf %s tornvale-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' bash "$@"
