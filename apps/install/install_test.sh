#!/usr/bin/env bash
# Installs the built programs as the README says (stripped) into a
# temporary prefix whose name holds a space, and runs them from there as a
# user would: from another folder, with a search path of the prefix and the
# system folders only and, as root, with the source and build trees hidden
# behind empty mounts. Checks the desktop entry and icon, `brinvalk-cli
# --version`, a crawl of a loopback site, that the programs name the
# installed brinvalk-cli in what they write for the user (the cron line, the
# background service, the MCP snippets), and the desktop program's
# screenshot mode.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail

if [ "${1:-}" = "--hidden" ]; then
  # Inside a mount namespace of our own: nothing of the two trees is left.
  if mount --make-rprivate / && mount -t tmpfs none "$BUILD_DIR" && mount -t tmpfs none "$SOURCE_DIR"; then
    HIDDEN=yes exec bash "$WORK/run.sh" --run
  fi
  echo "note: the build and source trees stay readable (they cannot be covered here)" >&2
  exec bash "$WORK/run.sh" --run
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "${1:-}" != "--run" ]; then
  cmake=$1 build=$(cd "$2" && pwd) source=$(cd "$3" && pwd) version=$4
  command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing: run scripts/install-deps"
  work=$(mktemp -d "${TMPDIR:-/tmp}/brinvalk-install-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  prefix="$work/pre fix"
  "$cmake" --install "$build" --prefix "$prefix" --strip >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }
  # What runs next must not read this script or the demo site from the tree.
  cp "$0" "$work/run.sh"
  cp -r "$source/demo/site" "$work/site"
  export WORK=$work PREFIX=$prefix VERSION=$version BUILD_DIR=$build SOURCE_DIR=$source
  case "$work/" in "$build/"* | "$source/"*) hide=no ;; *) hide=yes ;; esac
  if [ "$hide" = yes ] && [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    unshare -m bash "$work/run.sh" --hidden
  else
    echo "note: the build and source trees stay readable (not root, or no mount namespace)" >&2
    bash "$work/run.sh" --run
  fi
  exit $?
fi

# --run: everything below uses only the prefix and the system.
if [ "${HIDDEN:-}" = yes ] && [ -e "$BUILD_DIR/CMakeCache.txt" ]; then fail "the build tree is still there"; fi
cd "$WORK"
export PATH="$PREFIX/bin:/usr/bin:/bin" HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime"
unset XDG_CONFIG_HOME XDG_DATA_HOME BRINVALK_BACKEND BRINVALK_CHROME BRINVALK_SCRIPT APPIMAGE DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
server_pid=""
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true' EXIT

# The files of the prefix.
entry="$PREFIX/share/applications/com.mostrevallen.brinvalk.desktop"
[ -x "$PREFIX/bin/brinvalk-cli" ] && [ -x "$PREFIX/bin/brinvalk" ] || fail "the programs are not in $PREFIX/bin"
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qxF "Exec=\"$PREFIX/bin/brinvalk\"" "$entry" || fail "Exec does not name the installed program: $(grep ^Exec= "$entry")"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$PREFIX/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon.svg in the hicolor theme"
grep -q "<svg" "$PREFIX/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the icon is not an SVG"
grep -q "^Applies to: " "$PREFIX/share/doc/brinvalk/third-party-notices.txt" || fail "no licence notices"

# The command line.
[ "$(command -v brinvalk-cli)" = "$PREFIX/bin/brinvalk-cli" ] || fail "brinvalk-cli is found at $(command -v brinvalk-cli)"
# --version gives the command line's own version; doctor the product's.
[ "$(brinvalk-cli --version)" = "brinvalk-cli 0.1.0" ] || fail "--version says: $(brinvalk-cli --version)"

data="$WORK/data"
mkdir -p "$data"
printf '{\n  "cli": {\n    "enabled": true\n  }\n}\n' >"$data/settings.json"
product=$(brinvalk-cli --data-dir "$data" --json doctor | python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])') ||
  fail "doctor"
[ "$product" = "$VERSION" ] || fail "doctor says version $product"
# The server takes a free port itself and names it (a port picked beforehand
# can be taken by another test meanwhile).
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$WORK/site" >"$WORK/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 600); do
  port=$(sed -n 's/.* port \([0-9][0-9]*\) .*/\1/p' "$WORK/server.out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || fail "the test site's server did not start: $(cat "$WORK/server.out")"
brinvalk-cli --data-dir "$data" crawl "http://127.0.0.1:$port/" >"$WORK/crawl.out" 2>"$WORK/crawl.err" ||
  { cat "$WORK/crawl.err" >&2; fail "the crawl failed"; }
urls=$(brinvalk-cli --data-dir "$data" --json urls latest --tab internal | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["rows"]))') ||
  fail "urls latest"
[ "$urls" -ge 5 ] || fail "the crawl stored $urls internal URLs"

# A cron line starts the installed program.
brinvalk-cli --data-dir "$data" --json schedule add nightly --when "daily 03:00" --mirror "wget -r http://127.0.0.1:$port/" \
  >"$WORK/add.json" ||
  fail "schedule add"
id=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["id"])' "$WORK/add.json")
brinvalk-cli --data-dir "$data" schedule os-task "$id" --platform linux >"$WORK/cron.txt" 2>/dev/null || fail "schedule os-task"
grep -qF "'$PREFIX/bin/brinvalk-cli' run-schedule" "$WORK/cron.txt" || fail "the cron line: $(cat "$WORK/cron.txt")"

# The desktop program, offscreen in screenshot mode: its background service
# and its MCP snippets name the brinvalk-cli beside it.
shots="$WORK/shots"
QT_QPA_PLATFORM=offscreen BRINVALK_DATA_DIR="$data" BRINVALK_SCREENSHOT="$shots" \
  BRINVALK_SCRIPT="wait=500;shot=start;screen=settings;bgservice=1;wait=1500;texts=background;ssec=mcp;wait=1000;texts=mcp;quit" \
  timeout 120 brinvalk >"$WORK/desktop.out" 2>"$WORK/desktop.err" || { cat "$WORK/desktop.err" >&2; fail "the desktop program"; }
[ -s "$shots/start.png" ] || fail "no screenshot from the desktop program: $(ls "$shots" 2>&1)"
grep -qF "/bg-program: $PREFIX/bin/brinvalk-cli" "$WORK/desktop.err" ||
  { cat "$WORK/desktop.err" >&2; fail "the background service does not start $PREFIX/bin/brinvalk-cli"; }
grep -qF ": claude mcp add brinvalk -- '$PREFIX/bin/brinvalk-cli' mcp" "$WORK/desktop.err" ||
  { cat "$WORK/desktop.err" >&2; fail "the MCP snippets do not start $PREFIX/bin/brinvalk-cli"; }
echo "installed into $PREFIX: a valid desktop entry, $urls URLs crawled, the prefix's brinvalk-cli named"
