#!/usr/bin/env bash
# Checks what a centre installs: the desktop entry and metainfo pass the desktop's
# own validators, both Debian packages build, declare what they need, hold the files
# they should, and the application installed into a scratch root runs its self-test.
# Usage: packaging/check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fail() { echo "packaging: $*" >&2; exit 1; }

desktop-file-validate host/data/uz.corvantel.Diraz.desktop
appstreamcli validate --no-net --pedantic host/data/uz.corvantel.Diraz.metainfo.xml

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
app="$build/packages/corvantel-diraz_2.0.0_amd64.deb"
centre="$build/packages/diraz-reference-centre_2.0.0_amd64.deb"
[ -f "$app" ] || fail "no $app"
[ -f "$centre" ] || fail "no $centre"

# Every run-time need is declared, whether linked (found by dpkg-shlibdeps) or
# loaded by the web view at run time (the GStreamer plugins for the recordings).
depends=$(dpkg-deb -f "$app" Depends)
for need in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libsecret-1-0 libzstd1 \
            gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "the application's package does not depend on $need: $depends"
done
[ "$(dpkg-deb -f "$app" Architecture)" = amd64 ] || fail "the application's package is not for amd64"
# The centre's writing assessor reads its dictionaries and word lists at run time.
centre_depends=$(dpkg-deb -f "$centre" Depends)
for need in hunspell-en-us hunspell-en-gb link-grammar-dictionaries-en wordnet-base scowl; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$centre_depends" || fail "the centre's package does not depend on $need: $centre_depends"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$app" "$scratch/app"
dpkg-deb -x "$centre" "$scratch/centre"
for f in usr/bin/corvantel-diraz \
         usr/lib/corvantel-diraz/web-extensions/diraz-web-extension.so \
         usr/share/applications/uz.corvantel.Diraz.desktop \
         usr/share/metainfo/uz.corvantel.Diraz.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/uz.corvantel.Diraz.svg; do
  [ -e "$scratch/app/$f" ] || fail "the application's package lacks /$f"
done
extra=$(cd "$scratch/app" && find . -type f | sort | grep -v -e '^./usr/share/doc/' || true)
[ "$(wc -l <<<"$extra")" -eq 5 ] || fail "the application's package holds unexpected files: $extra"
# The menu entry starts the executable the package installs.
exec_line=$(grep '^Exec=' "$scratch/app/usr/share/applications/uz.corvantel.Diraz.desktop")
[ -x "$scratch/app/usr/bin/${exec_line#Exec=}" ] || fail "the menu entry runs ${exec_line#Exec=}, which the package does not install"

"$scratch/app/usr/bin/corvantel-diraz" --version | grep -q '2\.0\.0' || fail "the installed executable does not report 2.0.0"

for f in usr/bin/diraz-reference-centre \
         usr/lib/systemd/system/diraz-reference-centre.service \
         etc/diraz-reference-centre/centre.conf \
         usr/share/diraz-reference-centre/data/demo.json \
         usr/share/diraz-reference-centre/media/academic-1/part1.ogg \
         usr/share/diraz-reference-centre/media/academic-2/part1.ogg \
         usr/share/diraz-reference-centre/data/general-1.json \
         usr/share/diraz-reference-centre/media/general-1/part1.ogg \
         usr/share/doc/diraz-reference-centre/README.md; do
  [ -e "$scratch/centre/$f" ] || fail "the centre's package lacks /$f"
done
dpkg-deb --ctrl-tarfile "$centre" | tar -xO ./conffiles | grep -qx /etc/diraz-reference-centre/centre.conf \
  || fail "the centre's settings are not a conffile, so an upgrade would overwrite them"
if dpkg-deb --ctrl-tarfile "$centre" | tar -xO ./postinst | grep -q 'systemctl enable'; then
  fail "the centre's service must stay disabled until the centre configures it"
fi
if command -v systemd-analyze >/dev/null 2>&1; then
  unit="$scratch/centre/usr/lib/systemd/system/diraz-reference-centre.service"
  systemd-analyze verify --man=no "$unit" 2>&1 | grep -v -e 'Failed to' -e 'not found' -e 'is not executable' -e '^$' >"$scratch/verify.txt" || true
  [ ! -s "$scratch/verify.txt" ] || { cat "$scratch/verify.txt"; fail "the centre's unit does not verify"; }
fi
# The installed server, on its installed data set and recordings, answers the
# installed application's self-test: the centre walk, a room, its media, the library.
token=packaging-check-token-4k7m2
mkdir -p "$scratch/state" "$scratch/home"
DIRAZ_CENTRE_TOKEN=$token "$scratch/centre/usr/bin/diraz-reference-centre" --port 0 --state "$scratch/state" \
  --data "$scratch/centre/usr/share/diraz-reference-centre/data/demo.json" \
  --media-dir "$scratch/centre/usr/share/diraz-reference-centre/media" >"$scratch/centre.out" 2>&1 &
centre_pid=$!
trap 'kill "$centre_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
base=""
for _ in $(seq 100); do
  base=$(sed -n 's|^listening on \(http://127.0.0.1:[0-9]*/api/v1/\)$|\1|p' "$scratch/centre.out")
  [ -n "$base" ] && break
  kill -0 "$centre_pid" 2>/dev/null || { cat "$scratch/centre.out"; fail "the installed centre did not start"; }
  sleep 0.1
done
[ -n "$base" ] || fail "the installed centre did not say where it listens"
TMPDIR="$scratch/home" HOME="$scratch/home" "$scratch/app/usr/bin/corvantel-diraz" --selftest "$base" "$token" CV-4827 \
  >"$scratch/selftest.txt" 2>&1 || { cat "$scratch/selftest.txt"; fail "the installed application's self-test failed"; }
grep -q '^selftest passed' "$scratch/selftest.txt" || { cat "$scratch/selftest.txt"; fail "no verdict from the self-test"; }

echo "packaging: both packages build, declare their needs, hold their files, and the installed pair passes the self-test"
