#!/bin/sh
# Runs a test program on a display of its own: a fresh Xvfb whose framebuffer the tests read, and a
# home of its own (downloads, GTK's files). Exits 77, which CTest counts as skipped, when no Xvfb
# is installed.
#   under_xvfb.sh <program> [arguments...]
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (scripts/setup installs it)"
  exit 77
fi
for tool in xprop xwininfo xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs x11-utils and xdotool)"
    exit 77
  fi
done
work=$(mktemp -d /tmp/orvane-xvfb-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fb" "$work/home"
export ORVANE_XVFB_FBDIR="$work/fb" HOME="$work/home" NO_AT_BRIDGE=1
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp -fbdir $work/fb" "$@"
