#!/usr/bin/env bash
# Installs what is needed, builds, installs Wendrake into a demo tree and starts
# the launcher there: on your display, or on a private Xvfb when there is none
# (then it saves a screenshot of the login dialog and says where).
#
# The demo is self-contained: a demo home (demo/home) holds a Wine prefix laid
# out as game managers make them, with a stand-in for the game's patcher (a
# script that says it ran), and in the game's add-on folder two catalogued
# add-ons and one installed by hand. While the launcher runs, a signed feed of
# add-ons (demo/feed, made by scripts/demo-feed.sh) is served from 127.0.0.1; it
# offers more add-ons (one newer than the installed copy), which the launcher
# downloads.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

demo="${WENDRAKE_DEMO_ROOT:-$PWD/demo}"
cmake --install build --prefix "$demo" >/dev/null
home="$demo/home"
prefix="$home/Games/rift"
game="$prefix/drive_c/Program Files (x86)/Rift"
addons="$game/Interface/AddOns"
mkdir -p "$addons" "$prefix/drive_c/windows"
[ -e "$prefix/system.reg" ] || printf 'WINE REGISTRY Version 2\n' > "$prefix/system.reg"

# The game's patcher: a native script under the patcher's name starts directly.
cat > "$game/riftpatchchinese.exe" <<'PATCHER'
#!/bin/sh
# Stand-in for the game's patcher.
log="$(dirname "$0")/game-started.log"
echo "$(date '+%F %T') 游戏已启动（演示用的替身程序）: $0" >> "$log"
echo "Wendrake demo: the game's patcher was started ($0)"
command -v xmessage >/dev/null && xmessage -center -timeout 5 "游戏已启动（演示）" >/dev/null 2>&1 &
exit 0
PATCHER
chmod +x "$game/riftpatchchinese.exe"

# An add-on folder as the game has it.
make_addon() {  # folder title version manifest
  mkdir -p "$addons/$1"
  printf '## Title: %s\n## Version: %s\n' "$2" "$3" > "$addons/$1/$4"
  printf -- '-- %s %s\n' "$2" "$3" > "$addons/$1/main.lua"
}
if [ ! -e "$demo/.demo-made" ]; then
  make_addon RiftMeter "伤害统计" 1.0 RiftAddon.txt
  make_addon QuestHelper "任务助手" 2.1 RiftAddon.txt
  # Installed by hand: no catalogue lists it, so it is never switched.
  make_addon BagSort "背包整理" 0.4 RiftAddon.toc
  printf '"PluginPath"="%s/"\r\n"Home"="%s"\r\n"Version"="0.1.0"\r\n"Skin"="1"\r\n' "$game" "$demo" >> "$demo/registry.reg"
  "$demo/bin/wendrakectl" call AddPlugin 1719 1.0 RiftMeter >/dev/null
  "$demo/bin/wendrakectl" call AddPlugin 1720 2.1 QuestHelper >/dev/null
  touch "$demo/.demo-made"
fi

echo "Demo installation: $demo"
echo "Log in with any name: the add-ons RiftMeter and QuestHelper are switched on ($addons); BagSort there was installed by hand."
echo "\"开始游戏\" asks for the game's location the first time: \"浏览…\" opens in the demo prefix; the stand-in patcher writes $game/game-started.log."
echo "The program lives in the notification area when closed; end it from its menu there, or with Ctrl+C: the feed's server ends with it."

# The demo home: the game search and the file chooser find the demo prefix there.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$home"
xvfb=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  for number in $(seq 90 199); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  # In a session of its own, out of Ctrl+C's reach: it goes after the launcher.
  setsid Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.05; done
  export DISPLAY=":$number"
  echo "No display is set: the launcher runs on a private Xvfb ($DISPLAY)."
fi
# The feed's script runs the launcher and ends its server with it. Ctrl+C reaches
# only this script, which passes it on once, as TERM: the launcher runs in a
# session of its own, and a command started in the background ignores SIGINT.
setsid scripts/demo-feed.sh "$demo" "$demo/bin/wendrakectl" -- "$demo/bin/wendrake" &
launcher=$!
trap 'kill -TERM $launcher 2>/dev/null || true; signalled=1' INT TERM
if [ -n "$xvfb" ]; then
  # With nobody to see it, a picture of the login dialog once it has drawn.
  shot="$demo/login-dialog.png"
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '367x273' && break
    sleep 0.1
  done
  sleep 2
  import -window root -crop 367x273+"$(xwininfo -root -tree | grep 367x273 | head -1 | sed -E 's/.*367x273\+([0-9]+)\+([0-9]+).*/\1+\2/')" "$shot" && echo "Screenshot of the login dialog: $shot"
fi
# A signal ends a wait early, while the launcher may still be switching add-ons
# off: wait again.
while :; do
  signalled=""
  exec_status=0
  wait "$launcher" || exec_status=$?
  [ -n "$signalled" ] || break
done
echo "wendrake ended ($exec_status)."
exit "$exec_status"
