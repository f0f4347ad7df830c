#!/usr/bin/env bash
# Builds the record store, the Windows-only units and their tests with
# MinGW-w64 (no Qt) and runs them under Wine in a fresh prefix inside the
# build folder. The raw printer test prints through Wine's spooler to a
# private cupsd whose raw queue sends to a socket the test listens on.
# Exit status: 0 when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=${TENDARO_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${TENDARO_WINDOWS_BUILD:-build-windows}

fail() {
  echo "test-windows: $*" >&2
  exit 1
}

export PATH=$PATH:/usr/sbin
for tool in x86_64-w64-mingw32-g++-posix wine wineserver cupsd lpadmin lpstat; do
  command -v "$tool" >/dev/null || fail "$tool not found (run tools/install-deps.sh)"
done

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S tests/windows -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs"

# Wine: its own prefix, quiet, no display, no Mono or Gecko installers.
export WINEPREFIX=$root/$build/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
if ! timeout 180 wineboot --init >"$build/wineboot.log" 2>&1 || ! timeout 60 wineserver -w; then
  fail "Wine cannot start (see $build/wineboot.log)"
fi
# One wineserver for all runs: left to itself it lingers a few seconds after
# each program and then exits, and a program starting in that moment gets
# "recvmsg: Connection reset by peer" instead of a server.
wineserver -p || fail "wineserver did not start"

# A private CUPS server with one raw socket queue; the machine's CUPS is not used.
cups=$(mktemp -d /tmp/tdr-wcups-XXXXXX)
cupsd_pid=
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$cups"
}
trap cleanup EXIT
chmod 755 "$cups"
mkdir -p "$cups"/{conf,spool/tmp,cache,state,log}
export CUPS_SERVER=$cups/cups.sock
cat >"$cups/conf/cupsd.conf" <<EOF
Listen $CUPS_SERVER
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
cat >"$cups/conf/cups-files.conf" <<EOF
ServerRoot $cups/conf
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice No
EOF
cupsd -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do
  lpstat -r >/dev/null 2>&1 && break
  sleep 0.1
done
lpstat -r >/dev/null 2>&1 \
  || fail "the private cupsd did not start: $(tail -c 500 "$cups/log/error_log" 2>/dev/null)"
# A port nobody listens on; the test program listens there as the printer.
port=
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || fail "no free port for the socket printer"
queue=tendaro-drawer
lpadmin -p "$queue" -v "socket://127.0.0.1:$port" -E >/dev/null 2>&1 \
  || fail "lpadmin could not add the raw queue"

status=0
run() {
  local what=$1; shift
  echo "test-windows: $what"
  if ! (cd "$build" && "$@"); then
    echo "test-windows: FAILED: $what" >&2
    status=1
  fi
}
run "record store" wine test_store.exe --gtest_brief=1
run "Windows units, East Africa Time" env TZ=Africa/Dar_es_Salaam TENDARO_TEST_ZONE=Africa/Dar_es_Salaam \
  TENDARO_TEST_PRINTER=$queue TENDARO_TEST_PRINTER_PORT=$port wine test_units.exe --gtest_brief=1
run "local time, a zone with daylight saving" env TZ=Europe/Berlin TENDARO_TEST_ZONE=Europe/Berlin \
  wine test_units.exe --gtest_brief=1 --gtest_filter='LocalTimeWin.*'
[ $status -eq 0 ] && echo "test-windows: every test passed under Wine"
exit $status
