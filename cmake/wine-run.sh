#!/usr/bin/env bash
# Runs a cross-built program under 32-bit Wine, headless and quiet, in a
# private prefix (QX_WINEPREFIX, or one beside the build). With --boot alone
# it only boots the prefix, so that a run of many programs boots it once.
# Windows, dialogs and message boxes need Wine's null graphics driver when
# there is no display: the prefix gets it once, after it is booted.
set -eu
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="${QX_WINEPREFIX:-${TMPDIR:-/tmp}/qx-wine-prefix-$(id -u)}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
if [ ! -f "$WINEPREFIX/.qx-null-graphics" ]; then
  # The desktop process that booting started keeps the driver it began with:
  # shut the prefix down once the value is set, so that the next program
  # starts a desktop on the null driver.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
    wineboot -s >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.qx-null-graphics"
fi
[ "$#" -eq 1 ] && [ "$1" = --boot ] && exit 0
exec wine "$@"
