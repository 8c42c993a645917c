#!/usr/bin/env bash
# check_packages.sh BUILD_DIR — builds the Debian packages from BUILD_DIR with CPack and checks
# them as a user's machine would see them: control data and dependencies, contents, lintian,
# the desktop entry and AppStream validators, and the planner run from the extracted package.
set -uo pipefail

BUILD=$(cd "${1:?usage: check_packages.sh BUILD_DIR}" && pwd)
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
APP_ID=com.vantressapp.app
WORK=$(mktemp -d /tmp/vantress-packages.XXXXXX)
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

FAILURES=0
pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  FAILURES=$((FAILURES + 1))
}
# expect NAME COMMAND...: the command succeeds.
expect() {
  local name=$1
  shift
  local output
  if output=$("$@" 2>&1); then pass "$name"; else
    fail "$name"
    printf '%s\n' "$output" | sed 's/^/     /'
  fi
}
# contains NAME NEEDLE HAYSTACK: HAYSTACK has a line equal to NEEDLE.
contains() {
  if grep -qxF -- "$2" <<<"$3"; then pass "$1"; else fail "$1: no line [$2]"; fi
}

echo "building the packages in $BUILD/packages"
rm -f "$BUILD"/packages/*.deb
if ! (cd "$BUILD" && cpack -G DEB >"$WORK/cpack.log" 2>&1); then
  cat "$WORK/cpack.log"
  fail "cpack builds the packages"
  exit 1
fi
PLANNER="$BUILD/packages/vantress_${VERSION}_amd64.deb"
[ -f "$PLANNER" ] || { fail "cpack wrote $(basename "$PLANNER")"; ls "$BUILD/packages"; exit 1; }

# --- control data ---------------------------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
contains "package name" "vantress" "$(field "$PLANNER" Package)"
contains "package version" "$VERSION" "$(field "$PLANNER" Version)"
contains "package architecture" "amd64" "$(field "$PLANNER" Architecture)"
# Dependencies come from the linked libraries, with the versions dpkg-shlibdeps works out.
DEPENDS=$(field "$PLANNER" Depends | tr ',' '\n' | sed 's/^ *//; s/ *(.*//')
for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libglib2.0-0; do
  contains "depends on $library" "$library" "$DEPENDS"
done

# --- contents -------------------------------------------------------------------------------------
CONTENTS=$(dpkg-deb -c "$PLANNER" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/vantress /usr/share/applications/$APP_ID.desktop \
  /usr/share/metainfo/$APP_ID.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$APP_ID.svg \
  /usr/share/man/man1/vantress.1.gz /usr/share/doc/vantress/copyright \
  /usr/share/doc/vantress/changelog.gz; do
  contains "ships $path" "$path" "$CONTENTS"
done
for size in 16 24 32 48 64 128 256; do
  contains "ships the ${size}px icon" "/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png" "$CONTENTS"
done
OUTSIDE=$(grep -v -E '^/usr(/|$)|^/$' <<<"$CONTENTS" || true)
if [ -z "$OUTSIDE" ]; then pass "installs nothing outside /usr"; else fail "installs outside /usr: $OUTSIDE"; fi
# No maintainer scripts: the icon cache and desktop database are refreshed by dpkg triggers, so
# removing the package leaves nothing behind.
dpkg-deb -e "$PLANNER" "$WORK/control"
SCRIPTS=$(find "$WORK/control" -regextype posix-extended -regex '.*/(pre|post)(inst|rm)' -printf '%f ')
if [ -z "$SCRIPTS" ]; then pass "no maintainer scripts"; else fail "maintainer scripts: $SCRIPTS"; fi

# --- lintian --------------------------------------------------------------------------------------
# Errors fail the check; warnings are printed (the README lists the ones that stay and why).
lint() {
  local package=$1 output
  output=$(lintian --fail-on error --tag-display-limit 0 "$package" 2>&1)
  local status=$?
  output=$(grep -v 'running with root privileges' <<<"$output")
  [ -n "$output" ] && printf '%s\n' "$output" | sed 's/^/     /'
  if [ $status -eq 0 ]; then pass "lintian finds no errors in $(basename "$package")"; else
    fail "lintian finds errors in $(basename "$package")"
  fi
}
lint "$PLANNER"

# --- the extracted planner ------------------------------------------------------------------------
ROOT="$WORK/root"
dpkg-deb -x "$PLANNER" "$ROOT"
DESKTOP="$ROOT/usr/share/applications/$APP_ID.desktop"
expect "desktop-file-validate accepts the desktop entry" desktop-file-validate "$DESKTOP"
expect "appstreamcli accepts the metainfo" \
  appstreamcli validate --no-net "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml"
desktop_key() { sed -n "s/^$1=//p" "$DESKTOP"; }
contains "the desktop entry starts the installed program" "vantress" "$(desktop_key Exec)"
contains "the desktop entry names the installed icon" "$APP_ID" "$(desktop_key Icon)"
# GTK names the window's class after the program name the shell sets, the application id.
contains "the desktop entry names the window's class" "$APP_ID" "$(desktop_key StartupWMClass)"
contains "the metainfo carries the package's version" "$VERSION" \
  "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml")"
contains "the metainfo launches the desktop entry" "$APP_ID.desktop" \
  "$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml")"
for size in 32 256; do
  contains "the ${size}px icon is a ${size}×${size} PNG" "PNG image data, $size x $size, 8-bit/color RGBA, non-interlaced" \
    "$(file -b "$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")"
done

contains "the extracted program reports its version" "Vantress $VERSION" "$("$ROOT/usr/bin/vantress" --version 2>&1)"
"$ROOT/usr/bin/vantress" --serve 127.0.0.1:0 >"$WORK/serve.log" 2>&1 &
SERVER_PID=$!
ADDRESS=
for _ in $(seq 1 100); do
  ADDRESS=$(sed -n 's|^serving the planner at http://\([^/]*\)/app$|\1|p' "$WORK/serve.log")
  [ -n "$ADDRESS" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ADDRESS" ]; then
  fail "the extracted program serves the planner"
  cat "$WORK/serve.log"
else
  PAGE=$(curl -fsS "http://$ADDRESS/app")
  if grep -q '<title>Vantress' <<<"$PAGE"; then pass "the extracted program serves the planner page"; else
    fail "the planner page at http://$ADDRESS/app"
    head -c 300 <<<"$PAGE"
  fi
fi

# --- the sync service -----------------------------------------------------------------------------
SYNC="$BUILD/packages/vantress-sync_${VERSION}_amd64.deb"
if [ -x "$BUILD/vantress-sync" ]; then
  [ -f "$SYNC" ] || fail "cpack wrote $(basename "$SYNC")"
fi
if [ -f "$SYNC" ]; then
  contains "sync: package name" "vantress-sync" "$(field "$SYNC" Package)"
  contains "sync: package version" "$VERSION" "$(field "$SYNC" Version)"
  DEPENDS=$(field "$SYNC" Depends | tr ',' '\n' | sed 's/^ *//; s/ *(.*//')
  for library in adduser libc6 libsqlite3-0 libssl3 libcurl4; do
    contains "sync: depends on $library" "$library" "$DEPENDS"
  done
  CONTENTS=$(dpkg-deb -c "$SYNC" | awk '{print $6}' | sed 's|^\./|/|')
  for path in /usr/bin/vantress-sync /lib/systemd/system/vantress-sync.service \
    /usr/share/doc/vantress-sync/examples/vantress-sync.json /usr/share/doc/vantress-sync/copyright \
    /usr/share/man/man1/vantress-sync.1.gz; do
    contains "sync: ships $path" "$path" "$CONTENTS"
  done
  # The configuration with its secrets and the data directory are made on the machine, never shipped.
  SHIPPED=$(grep -E '^/(etc|var)/' <<<"$CONTENTS" || true)
  if [ -z "$SHIPPED" ]; then pass "sync: ships nothing under /etc or /var"; else fail "sync: ships $SHIPPED"; fi
  dpkg-deb -e "$SYNC" "$WORK/sync-control"
  for script in postinst prerm postrm; do
    expect "sync: $script is an executable shell script" test -x "$WORK/sync-control/$script"
    expect "sync: $script parses" sh -n "$WORK/sync-control/$script"
  done
  lint "$SYNC"

  SYNC_ROOT="$WORK/sync-root"
  dpkg-deb -x "$SYNC" "$SYNC_ROOT"
  UNIT="$SYNC_ROOT/lib/systemd/system/vantress-sync.service"
  contains "sync: the unit starts the installed service" \
    "/usr/bin/vantress-sync --config /etc/vantress-sync/vantress-sync.json" "$(sed -n 's/^ExecStart=//p' "$UNIT")"
  contains "sync: the unit runs as the system user" "vantress-sync" "$(sed -n 's/^User=//p' "$UNIT")"
  contains "sync: the unit keeps the database in /var/lib/vantress-sync" "vantress-sync" \
    "$(sed -n 's/^StateDirectory=//p' "$UNIT")"
  if command -v systemd-analyze >/dev/null; then
    # Verified as a copy that starts the extracted program, which is not installed here.
    sed "s|/usr/bin/vantress-sync|$SYNC_ROOT/usr/bin/vantress-sync|" "$UNIT" >"$WORK/vantress-sync.service"
    if VERIFY=$(systemd-analyze verify --man=no "$WORK/vantress-sync.service" 2>&1) && [ -z "$VERIFY" ]; then pass "sync: systemd-analyze accepts the unit"; else
      fail "sync: systemd-analyze on the unit: $VERIFY"
    fi
  fi
  SAMPLE="$SYNC_ROOT/usr/share/doc/vantress-sync/examples/vantress-sync.json"
  contains "sync: the sample holds no secrets" "none" "$(node -e '
    const c = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const secrets = [c.jwt_secret, ...c.publishable_keys, c.mail.password, c.providers.google.client_secret];
    console.log(secrets.some((s) => s) ? "some" : "none");' "$SAMPLE")"
  # The sample is a valid configuration except for its missing secret, which the service names.
  if ! SAMPLE_RUN=$("$SYNC_ROOT/usr/bin/vantress-sync" --config "$SAMPLE" 2>&1) &&
    grep -qi "secret" <<<"$SAMPLE_RUN"; then
    pass "sync: the service refuses the sample until it has a secret"
  else
    fail "sync: the service on the sample configuration: $SAMPLE_RUN"
  fi
  "$SYNC_ROOT/usr/bin/vantress-sync" --init "$WORK/sync-config" --dev >/dev/null
  VANTRESS_SYNC_LISTEN=127.0.0.1:0 VANTRESS_SYNC_DATABASE="$WORK/sync.db" \
    "$SYNC_ROOT/usr/bin/vantress-sync" --config "$WORK/sync-config/vantress-sync.json" >"$WORK/sync.log" 2>&1 &
  SYNC_PID=$!
  SYNC_ADDRESS=
  for _ in $(seq 1 100); do
    SYNC_ADDRESS=$(sed -n 's|^vantress-sync: listening on http://\([^ ]*\).*|\1|p' "$WORK/sync.log")
    [ -n "$SYNC_ADDRESS" ] && break
    kill -0 "$SYNC_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$SYNC_ADDRESS" ] && curl -fsS "http://$SYNC_ADDRESS/health" >/dev/null; then
    pass "sync: the extracted service answers /health"
  else
    fail "sync: the extracted service did not answer"
    cat "$WORK/sync.log"
  fi
  kill -TERM "$SYNC_PID" 2>/dev/null
  if wait "$SYNC_PID"; then pass "sync: the service stops cleanly on SIGTERM"; else
    fail "sync: the service's exit status on SIGTERM"
  fi
fi

echo
if [ "$FAILURES" -gt 0 ]; then
  echo "$FAILURES package check(s) failed" >&2
  exit 1
fi
echo "package checks passed:" "$BUILD"/packages/*.deb
