#!/usr/bin/env bash
# Packs the built program with cpack into a folder of its own and checks that
# the .deb declares what it needs and holds what a desktop shows.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/lumiro_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libsqlite3-0 libical3 libsecret-1-0; do
  [[ "$depends" == *"$needed"* ]] || { echo "missing dependency $needed"; exit 1; }
done
files=$(dpkg-deb -c "$deb")
for path in ./usr/bin/lumiro ./usr/share/applications/lumiro.desktop \
            ./usr/share/icons/hicolor/scalable/apps/lumiro.svg \
            ./usr/share/metainfo/org.kestrova.lumiro.metainfo.xml; do
  grep -q " $path\$" <<<"$files" || { echo "missing $path"; echo "$files"; exit 1; }
done
# Installed together, the metainfo's launchable must find its desktop file.
mkdir "$out/tree"
dpkg-deb -x "$deb" "$out/tree"
appstreamcli validate-tree --no-net --pedantic "$out/tree"
