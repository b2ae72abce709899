#!/usr/bin/env bash
# Packs the built project with CPack into a Debian package and checks what
# the package declares and holds: its name and version, the Qt libraries the
# programs need (each with a version floor) and Nettle, the programs, the manual pages
# of both sections, the CMake package, the schemas, the copyright file, the
# changelog and the examples; that the packed programs run and compile the
# packed examples without a warning, which the packed schemas accept; and
# that lintian finds no error in the package (its warnings are shown).
#
#   deb-package.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$tmp"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$tmp"; echo "FAIL: not one .deb"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -I "$deb" control

[ "$(dpkg-deb -f "$deb" Package)" = blecompilers ] || fail "the package is not named blecompilers"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
# Debian names the library libqt6core6, with a suffix such as t64 on later
# releases. The programs read XML with QtCore alone: no QtXml.
grep -Eq "(^|, )libqt6core6[a-z0-9]* \(>= [0-9]" <<<"$depends" ||
    fail "Depends lacks libqt6core6 with a version floor: $depends"
! grep -q "libqt6xml" <<<"$depends" || fail "Depends names QtXml, which no program uses: $depends"
# Nettle's AES-CMAC computes the Database Hash in gattcompile and gattdump.
grep -Eq "(^|, )libnettle8( |,|$)" <<<"$depends" || fail "Depends lacks libnettle8: $depends"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
doc=./usr/share/doc/blecompilers
schemas=./usr/share/blecompilers/schemas
for file in ./usr/bin/gattcompile ./usr/bin/hwcompile ./usr/bin/gattdump ./usr/bin/hwdump \
            ./usr/share/man/man1/gattcompile.1.gz ./usr/share/man/man1/hwcompile.1.gz \
            ./usr/share/man/man1/gattdump.1.gz ./usr/share/man/man1/hwdump.1.gz \
            ./usr/share/man/man5/ble-gatt.5.gz ./usr/share/man/man5/ble-config.5.gz \
            ./usr/share/man/man5/ble-hardware.5.gz ./usr/share/man/man5/ble-memory-map.5.gz \
            ./usr/lib/cmake/BleCompilers/BleCompilersConfig.cmake \
            ./usr/lib/cmake/BleCompilers/BleCompilersFunctions.cmake \
            ./usr/lib/cmake/BleCompilers/BleCompilersTargets.cmake \
            $schemas/gatt.xsd $schemas/config.xsd $schemas/hardware.xsd $schemas/memory-map.xsd \
            $doc/copyright $doc/changelog.gz \
            $doc/examples/gatt.xml $doc/examples/hid-keyboard.xml $doc/examples/config.xml $doc/examples/hardware.xml \
            $doc/examples/ble.mem $doc/examples/firmware/CMakeLists.txt \
            $doc/examples/firmware/usb_device.bin; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

dpkg-deb -x "$deb" "$tmp/root"
for program in gattcompile hwcompile; do
    got=$("$tmp/root/usr/bin/$program" --version) || fail "the packed $program does not run"
    [ "$got" = "$program $version" ] || fail "the packed $program says '$got'"
done
for page in "$tmp"/root/usr/share/man/man*/*; do
    gzip -t "$page" || fail "the manual page $page is no gzip file"
done

# The copyright file in the machine-readable format, and a changelog whose
# latest entry is this version.
root=$tmp/root
head -n 1 "$root/$doc/copyright" |
    grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
zcat "$root/$doc/changelog.gz" >"$tmp/changelog" || fail "the changelog is no gzip file"
logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version) || fail "the changelog cannot be read"
[ "$logged" = "$version" ] || fail "the changelog's latest entry is $logged, not $version"

# The packed examples compile without a warning with the packed programs,
# and the packed schemas accept them.
examples=$root/$doc/examples
(
    cd "$tmp"
    "$root/usr/bin/hwcompile" --strict "$examples/config.xml" config.bin "$examples/ble.mem" >/dev/null &&
        "$root/usr/bin/hwcompile" --strict "$examples/hardware.xml" hardware.bin >/dev/null &&
        "$root/usr/bin/gattcompile" --strict "$examples/gatt.xml" gatt.bin "" "" config.bin >/dev/null &&
        "$root/usr/bin/gattcompile" --strict "$examples/hid-keyboard.xml" keyboard.bin >/dev/null &&
        "$root/usr/bin/gattdump" --check keyboard.bin
) || fail "the packed examples do not compile cleanly"
for pair in gatt.xml:gatt.xsd hid-keyboard.xml:gatt.xsd config.xml:config.xsd hardware.xml:hardware.xsd \
            ble.mem:memory-map.xsd; do
    xmllint --noout --nonet --schema "$root/$schemas/${pair#*:}" "$examples/${pair%%:*}" 2>"$tmp/xmllint.log" ||
        { cat "$tmp/xmllint.log"; fail "the packed schema ${pair#*:} refuses the example ${pair%%:*}"; }
done

# lintian: no error (its exit status says so). Its warnings are shown, not
# counted: a later lintian may add some.
if command -v lintian >/dev/null; then
    if ! lintian "$deb" >"$tmp/lintian.log" 2>&1; then
        cat "$tmp/lintian.log"
        fail "lintian finds errors in the package"
    fi
    grep '^W: ' "$tmp/lintian.log" || true
else
    fail "lintian is not installed"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "Debian package: every check passed"
