#!/usr/bin/env bash
# Builds the .deb from a built tree, checks its control fields, that apt can install it
# (simulated) and its files (unpacked into a throwaway root with dpkg-deb -x), and starts the
# unpacked program in a private home and D-Bus session.
set -euo pipefail
build=$1
cpack=$2
work=$(mktemp -d)
pid=""
bus_pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantelo ] || fail "Package is $(field Package)"
depends=$(field Depends)
# Libraries come from dpkg-shlibdeps; the multimedia backend is named by hand.
# The platform plugins are named directly: a Recommends is skipped by --no-install-recommends.
# FFmpeg's libraries are the decoder module's: imports of M4A, MP3, Opus and video need them.
for needed in libqt6widgets6 libqt6multimedia6 libqt6keychain1 libopenblas0 libxtst6 gstreamer1.0-plugins-base \
              libqt6gui6 qt6-qpa-plugins qt6-wayland libavformat libavcodec libswresample libavutil; do
  case ", $depends" in *", $needed"*) ;; *) fail "Depends lacks $needed: $depends" ;; esac
done

# Its dependencies resolve on this system: apt would install it (simulated; nothing changes).
if command -v apt-get >/dev/null; then
  apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install it"; }
  grep -q '^Inst vantelo ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install it"; }
fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root
for f in usr/bin/vantelo usr/share/applications/app.vantelo.desktop usr/share/metainfo/app.vantelo.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/app.vantelo.svg usr/share/icons/hicolor/48x48/apps/app.vantelo.png \
         usr/share/icons/hicolor/256x256/apps/app.vantelo.png usr/share/doc/vantelo/copyright \
         usr/share/doc/vantelo/README.md; do
  [ -f "$root/$f" ] || fail "missing $f"
done
# The program starts without FFmpeg; the decoder module that links it sits where the program
# looks for it, ../lib/vantelo from its own folder.
[ -f "$root/usr/lib/vantelo/vantelo-ffmpeg-decoder.so" ] || fail "missing usr/lib/vantelo/vantelo-ffmpeg-decoder.so"
if readelf -d "$root/usr/bin/vantelo" | grep NEEDED | grep -Eq 'libav|libsw'; then
  fail "the program links FFmpeg: $(readelf -d "$root/usr/bin/vantelo" | grep NEEDED | grep -E 'libav|libsw')"
fi
readelf -d "$root/usr/lib/vantelo/vantelo-ffmpeg-decoder.so" | grep NEEDED | grep -q libavformat \
  || fail "the decoder module does not link FFmpeg"
entry=$root/usr/share/applications/app.vantelo.desktop
grep -qx 'Exec=/usr/bin/vantelo' "$entry" || fail "Exec: $(grep ^Exec "$entry")"
grep -qx 'Icon=app.vantelo' "$entry" || fail "Icon: $(grep ^Icon "$entry")"
grep -qx 'StartupWMClass=Vantelo' "$entry" || fail "StartupWMClass: $(grep ^StartupWMClass "$entry")"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/usr/share/doc/vantelo/copyright" \
  || fail "copyright is not in the machine-readable format"
# The validators are test packages (scripts/install-deps --test): missing, the test fails rather
# than passing unchecked.
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (desktop-file-utils)"
command -v appstreamcli >/dev/null || fail "appstreamcli is not installed (appstream)"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
# app.vantelo is the reverse of vantelo.app; Debian 12's validator does not know that domain.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
  "$root/usr/share/metainfo/app.vantelo.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log"; fail "appstreamcli validate"; }

# The unpacked program loads all its libraries and starts: it answers --version, then runs
# (offscreen, so it leaves the test desktop alone) until it is stopped.
version=$("$root/usr/bin/vantelo" --version)
[[ "$version" == "Vantelo "* ]] || fail "--version said: $version"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# A bus of its own, so no running instance elsewhere takes the start over.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
bus_pid=$(echo "$bus" | sed -n 2p)
HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache QT_QPA_PLATFORM=offscreen VANTELO_MODEL_BASE_URL=file:///nonexistent/ \
  DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS "$root/usr/bin/vantelo" >"$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 30); do
  sleep 0.1
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the program ended at start"; }
done
[ -d "$work/home/.local/share/Vantelo" ] || { cat "$work/run.log"; fail "no data folder after start"; }
# The key bindings' step program is shipped beside it and runs (a missing step is a usage error).
step_status=0
"$root/usr/bin/vantelo-dictation-step" 2>/dev/null || step_status=$?
[ "$step_status" -eq 2 ] || fail "vantelo-dictation-step exited with $step_status"
echo "PASS: $(basename "$deb") ($version)"
