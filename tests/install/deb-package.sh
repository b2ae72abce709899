#!/usr/bin/env bash
# Packs the built project with CPack into a Debian package and checks what
# the package declares and holds: its name and version, the Qt libraries the
# programs need (each with a version floor), the programs, the manual pages
# and the CMake package, and that the packed programs run.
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
# Debian names the libraries libqt6core6 and libqt6xml6, with a suffix such
# as t64 on later releases.
for library in libqt6core6 libqt6xml6; do
    grep -Eq "(^|, )${library}[a-z0-9]* \(>= [0-9]" <<<"$depends" ||
        fail "Depends lacks $library with a version floor: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/gattcompile ./usr/bin/hwcompile \
            ./usr/share/man/man1/gattcompile.1.gz ./usr/share/man/man1/hwcompile.1.gz \
            ./usr/lib/cmake/BleCompilers/BleCompilersConfig.cmake \
            ./usr/lib/cmake/BleCompilers/BleCompilersFunctions.cmake \
            ./usr/lib/cmake/BleCompilers/BleCompilersTargets.cmake; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

dpkg-deb -x "$deb" "$tmp/root"
for program in gattcompile hwcompile; do
    got=$("$tmp/root/usr/bin/$program" --version) || fail "the packed $program does not run"
    [ "$got" = "$program $version" ] || fail "the packed $program says '$got'"
done
gzip -t "$tmp/root/usr/share/man/man1/gattcompile.1.gz" || fail "the manual page is no gzip file"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "Debian package: every check passed"
