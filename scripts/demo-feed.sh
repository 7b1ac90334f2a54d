#!/usr/bin/env bash
# Publishes the demo's signed add-on feed and serves it from the loopback address
# while a command runs:
#
#   scripts/demo-feed.sh ROOT WENDRAKECTL -- COMMAND [ARG...]
#
# ROOT/feed holds the publisher's key pair (made once) and site/, the folder served:
# the add-ons' packages, addons.json, and feed.json built afresh (a new version,
# expiring a month from now) and signed. A static server on 127.0.0.1, at a port
# the system picks, serves site/; the installation at ROOT trusts the feed at that
# address and refreshes its feeds before COMMAND starts. The server ends with
# COMMAND, or when this script is ended (TERM or HUP are passed on to COMMAND).
set -euo pipefail

if [ $# -lt 4 ] || [ "$3" != "--" ]; then
  echo "usage: $0 ROOT WENDRAKECTL -- COMMAND [ARG...]" >&2
  exit 2
fi
root=$1
ctl=$2
shift 3
feed="$root/feed"
site="$feed/site"
mkdir -p "$site/packages"

# A package as publishers ship them: the add-on's folder with its manifest.
make_package() {  # folder title version
  local file="$site/packages/$1-$3.zip" stage
  [ -e "$file" ] && return
  stage=$(mktemp -d)
  mkdir "$stage/$1"
  printf '## Title: %s\n## Version: %s\n' "$2" "$3" > "$stage/$1/RiftAddon.toc"
  printf -- '-- %s %s\n' "$2" "$3" > "$stage/$1/main.lua"
  (cd "$stage" && cmake -E tar cf "$file" --format=zip "$1")
  rm -rf "$stage"
}
make_package RiftMeter "伤害统计" 1.2
make_package QuestHelper "任务助手" 2.1
make_package MapPlus "地图增强" 0.9
make_package ChatTabs "聊天标签" 1.0
cat > "$site/addons.json" <<'JSON'
{"feed": "wendrake-demo",
 "addons": [
  {"pid": "1719", "name": "伤害统计 RiftMeter", "folder": "RiftMeter", "version": "1.2",
   "file": "packages/RiftMeter-1.2.zip", "changelog": "新增治疗统计；战斗结束后自动重置。"},
  {"pid": "1720", "name": "任务助手 QuestHelper", "folder": "QuestHelper", "version": "2.1",
   "file": "packages/QuestHelper-2.1.zip", "changelog": "任务目标在地图上标出。"},
  {"pid": "1721", "name": "地图增强 MapPlus", "folder": "MapPlus", "version": "0.9",
   "file": "packages/MapPlus-0.9.zip", "changelog": "首个测试版：坐标显示与缩放。"},
  {"pid": "1722", "name": "聊天标签 ChatTabs", "folder": "ChatTabs", "version": "1.0",
   "file": "packages/ChatTabs-1.0.zip", "changelog": "聊天窗口按频道分页。"}
 ]}
JSON

# The secret key stays beside site/, never in it.
if [ ! -e "$feed/demo.sec" ] || [ ! -e "$feed/demo.pub" ]; then
  rm -f "$feed/demo.sec" "$feed/demo.pub"
  signify-openbsd -G -n -c "Wendrake demo feed" -p "$feed/demo.pub" -s "$feed/demo.sec"
fi
"$ctl" feed build "$site"
signify-openbsd -S -s "$feed/demo.sec" -m "$site/feed.json" -x "$site/feed.json.sig"

server=""
stop_server() {
  [ -n "$server" ] || return 0
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

# Port 0: the system picks a free port, and the server's first line tells which.
coproc http { exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" 2>> "$feed/server.log"; }
server=$http_PID
read -r -t 30 -u "${http[0]}" serving || { echo "demo-feed: the feed's server did not start (see $feed/server.log)" >&2; exit 1; }
port=${serving#* port }
port=${port%% *}
address="http://127.0.0.1:$port/"

# The port differs from run to run. The address trusted before goes: kept, it would
# fail every refresh, and the offers it made at its last good check, with their
# dead package addresses, would stay and win over the new address's, as the feed
# added first has a pid.
if [ -e "$feed/address" ]; then
  "$ctl" --root "$root" feeds remove "$(cat "$feed/address")" 2>/dev/null || true
fi
printf '%s\n' "$address" > "$feed/address"
"$ctl" --root "$root" feeds add "$address" "$feed/demo.pub"
report=$("$ctl" --root "$root" feeds refresh) || true
printf '%s\n' "$report"
if ! grep -qF "$address"$'\taccepted\t' <<< "$report"; then
  echo "demo-feed: the demo feed at $address was not accepted" >&2
  exit 1
fi
echo "Demo feed: $address serves $site (requests logged in $feed/server.log)."

"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true; signalled=1' TERM HUP INT
# A signal ends a wait early, while the command may still be ending: wait again
# (for one that has ended, wait gives the status it ended with).
while :; do
  signalled=""
  status=0
  wait "$child" || status=$?
  [ -n "$signalled" ] || break
done
exit "$status"
