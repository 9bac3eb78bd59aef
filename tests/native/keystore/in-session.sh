#!/usr/bin/env bash
# Runs a command in a secret-store situation of its own, apart from the common
# test session: fresh HOME and XDG_RUNTIME_DIR, a private D-Bus session, no display
# (so an unlock prompt fails at once instead of waiting for a user) unless named.
#   keyring     gnome-keyring with its "login" collection created and unlocked
#   prompt      the same on an X display of its own, where gnome-keyring's unlock
#               prompt shows and waits for an answer
#   no-service  a bus on which no Secret Service runs and none can be activated
# usage: in-session.sh keyring|prompt|no-service COMMAND [ARG...]
set -euo pipefail
situation="$1"
shift

work="$(mktemp -d /tmp/tornvale-keystore.XXXXXX)"
# Only a server of ours: `kill 0` would end the caller's whole process group.
trap '[ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TORNVALE_KEYSTORE_SITUATION="$situation"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME

status=0
case "$situation" in
  keyring | prompt)
    if [ "$situation" = prompt ]; then
      Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
      xvfb_pid=$!
      for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
      export DISPLAY=":$(cat "$work/display")" NO_AT_BRIDGE=1
    fi
    dbus-run-session -- bash -c '
      printf %s tornvale-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      exec "$@"' bash "$@" || status=$?
    ;;
  no-service)
    # No <servicedir>: nothing on this bus can be started on demand.
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$work/bus.conf" -- "$@" || status=$?
    ;;
  *)
    echo "unknown situation: $situation" >&2
    exit 2
    ;;
esac
exit "$status"
