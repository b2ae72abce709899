#!/usr/bin/env bash
# Installs the built project into a temporary prefix, builds the example
# firmware project (examples/firmware) against it with the given CMake
# generator, and checks that each rebuild regenerates exactly the blocks
# whose inputs changed, and nothing when nothing changed.
#
#   firmware-build.sh CMAKE BUILD_DIR SOURCE_DIR VERSION GENERATOR
set -euo pipefail
cmake=$1 build=$2 source=$3 version=$4 generator=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
    { cat "$tmp/install.log"; echo "FAIL: install"; exit 1; }

# What the package installs, and the version the programs report.
for file in bin/gattcompile bin/hwcompile lib/cmake/BleCompilers/BleCompilersConfig.cmake \
            lib/cmake/BleCompilers/BleCompilersConfigVersion.cmake \
            lib/cmake/BleCompilers/BleCompilersFunctions.cmake \
            lib/cmake/BleCompilers/BleCompilersTargets.cmake; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
ls "$prefix"/share/man/man1/gattcompile.1* "$prefix"/share/man/man1/hwcompile.1* >/dev/null ||
    fail "the manual pages are not installed"
for program in gattcompile hwcompile; do
    got=$("$prefix/bin/$program" --version)
    [ "$got" = "$program $version" ] || fail "$program --version says '$got', not '$program $version'"
done

# The example, with the descriptions it shares with examples/ one folder up.
src=$tmp/src
mkdir -p "$src"
cp "$source"/examples/gatt.xml "$source"/examples/config.xml "$source"/examples/ble.mem \
   "$source"/examples/hardware.xml "$source"/examples/hid-keyboard.xml "$src"/
cp -r "$source"/examples/firmware "$src"/firmware
fw=$tmp/build
out=$fw/blocks
outputs=(config.bin hardware.bin gatt.bin attributes.txt ../include/gatt_handles.h
         keyboard.bin keyboard-attributes.txt ../include/keyboard_handles.h)

"$cmake" -S "$src/firmware" -B "$fw" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; echo "FAIL: configure"; exit 1; }

build() { "$cmake" --build "$fw" >"$tmp/build.log" 2>&1; }

build || { cat "$tmp/build.log"; echo "FAIL: first build"; exit 1; }
# The example builds strictly, so its descriptions draw no warning at all.
grep -q -- '--strict' "$fw"/build.ninja "$fw"/CMakeFiles/*.dir/build.make 2>/dev/null ||
    fail "the steps do not run the compilers with --strict"
grep -E ': (warning|error): ' "$tmp/build.log" && fail "the example draws diagnostics"
[ "$(stat -c %s "$out/config.bin")" = 32 ] || fail "config.bin is not 32 bytes"
[ "$(stat -c %s "$out/hardware.bin")" = 256 ] || fail "hardware.bin is not 256 bytes"
grep -q 'RAM Memory' "$tmp/build.log" || fail "the build does not show the memory report"

# The blocks are what the programs make when run by hand with the same words.
by_hand=$tmp/by-hand
mkdir "$by_hand"
(
    cd "$src"
    "$prefix/bin/hwcompile" config.xml "$by_hand/config.bin" ble.mem >/dev/null
    "$prefix/bin/hwcompile" hardware.xml "$by_hand/hardware.bin" >/dev/null
    "$prefix/bin/gattcompile" --header "$by_hand/gatt_handles.h" gatt.xml "$by_hand/gatt.bin" 1f800 \
        "$by_hand/attributes.txt" "$by_hand/config.bin" firmware/usb_device.bin >/dev/null
    "$prefix/bin/gattcompile" --header "$by_hand/keyboard_handles.h" --header-prefix KEYBOARD hid-keyboard.xml \
        -o "$by_hand/keyboard.bin" --listing "$by_hand/keyboard-attributes.txt" >/dev/null
)
# The header's comment names the description as each command line did.
for file in "${outputs[@]}"; do
    case $file in
        *.h) cmp -s <(sed 's#/[^ ]*/\(gatt\|hid-keyboard\)\.xml#\1.xml#' "$out/$file") "$by_hand/$(basename "$file")" ;;
        *) cmp -s "$out/$file" "$by_hand/$file" ;;
    esac || fail "$file differs from a run by hand"
done
grep -q '^#define GATT_HANDLE_BATTERY_LEVEL_CCCD ' "$fw/include/gatt_handles.h" ||
    fail "the header lacks the battery level's client configuration handle"
grep -q battery_level "$out/attributes.txt" || fail "the listing lacks battery_level"
grep -Eq '^#define KEYBOARD_DATABASE_HASH \{ (0x[0-9a-f]{2}, ){15}0x[0-9a-f]{2} \}$' "$fw/include/keyboard_handles.h" ||
    fail "the keyboard's header lacks its Database Hash"
grep -q '^input_report_reference ' "$out/keyboard-attributes.txt" ||
    fail "the keyboard's listing lacks the input report's reference"

# A mistake in a description fails the strict step with its warning as an
# error, and builds without STRICT, with the warning shown.
cp "$src/gatt.xml" "$tmp/gatt.xml"
sed -i 's/<properties read="true" notify="true"\/>/<properties read="true" notify="true" notfy="true"\/>/' "$src/gatt.xml"
cmp -s "$src/gatt.xml" "$tmp/gatt.xml" && fail "the mistake was not written into the description"
build && fail "a description with a warning built strictly"
grep -q "gatt.xml:[0-9]*:[0-9]*: error: attribute 'notfy' of <properties> is not read" "$tmp/build.log" ||
    fail "the strict build does not show the warning as an error"
"$cmake" "$fw" -DBLE_COMPILERS_STRICT=OFF >"$tmp/configure.log" 2>&1 || fail "reconfigure without strict"
build || { cat "$tmp/build.log"; fail "the description with a warning did not build without strict"; }
grep -q "warning: attribute 'notfy' of <properties> is not read" "$tmp/build.log" ||
    fail "the build without strict does not show the warning"
cp "$tmp/gatt.xml" "$src/gatt.xml"
"$cmake" "$fw" -DBLE_COMPILERS_STRICT=ON >"$tmp/configure.log" 2>&1 || fail "reconfigure with strict"
build || fail "the build failed once the description was fixed"
cmp -s "$out/gatt.bin" "$by_hand/gatt.bin" || fail "gatt.bin is not as it was"

# How long to wait so that a file written afterwards is newer than one
# written before: a moment where the file system keeps fractions of a
# second, a whole second where it does not.
touch "$tmp/probe"
case $(stat -c %y "$tmp/probe") in
    *.000000000*) tick=1.1 ;;
    *) tick=0.05 ;;
esac

# The outputs written after the marker file, in the order of outputs.
regenerated() {
    local file list=()
    for file in "${outputs[@]}"; do
        [ "$out/$file" -nt "$tmp/marker" ] && list+=("$file")
    done
    echo "${list[*]}"
}

# Changes the inputs with the command given, rebuilds, and compares the
# outputs written by the rebuild with those expected (as listed in outputs).
expect_rebuild() {
    local expected=$1 what=$2
    shift 2
    touch "$tmp/marker"
    sleep "$tick"  # every file written from now on is newer than the marker
    "$@"
    if ! build; then
        cat "$tmp/build.log"
        fail "$what: the build failed"
        return
    fi
    local got
    got=$(regenerated)
    [ "$got" = "$expected" ] || fail "$what: regenerated '$got', expected '$expected'"
}

# A build with nothing changed since the last one runs no compiler.
expect_nothing_to_do() {
    build || fail "$1: the build failed"
    if grep -q 'Compiling' "$tmp/build.log"; then
        cat "$tmp/build.log"
        fail "$1: the build ran a compiler again"
    fi
}

expect_nothing_to_do "after the first build"
expect_rebuild "config.bin gatt.bin attributes.txt ../include/gatt_handles.h" "memory map touched" touch "$src/ble.mem"
expect_rebuild "config.bin gatt.bin attributes.txt ../include/gatt_handles.h" "config document touched" touch "$src/config.xml"
expect_rebuild "hardware.bin" "hardware document touched" touch "$src/hardware.xml"
expect_rebuild "gatt.bin attributes.txt ../include/gatt_handles.h" "blob touched" touch "$src/firmware/usb_device.bin"

cp "$out/gatt.bin" "$tmp/gatt-before.bin"
expect_rebuild "gatt.bin attributes.txt ../include/gatt_handles.h" "GATT description edited" \
    sed -i 's/Example Instruments/Other Instruments/' "$src/gatt.xml"
cmp -s "$out/gatt.bin" "$tmp/gatt-before.bin" && fail "the edited description left the image as it was"

expect_rebuild "gatt.bin attributes.txt ../include/gatt_handles.h" "listing removed" rm "$out/attributes.txt"
expect_rebuild "keyboard.bin keyboard-attributes.txt ../include/keyboard_handles.h" "keyboard description touched" \
    touch "$src/hid-keyboard.xml"
expect_rebuild "config.bin hardware.bin gatt.bin attributes.txt ../include/gatt_handles.h" "hwcompile replaced" \
    touch "$prefix/bin/hwcompile"
expect_rebuild "gatt.bin attributes.txt ../include/gatt_handles.h keyboard.bin keyboard-attributes.txt ../include/keyboard_handles.h" \
    "gattcompile replaced" touch "$prefix/bin/gattcompile"
expect_nothing_to_do "after the rebuilds"

# A failed step is not taken as done: the next build runs it again, and
# once the input is fixed, the block is made.
cp "$src/hardware.xml" "$tmp/hardware.xml"
echo '<hardware><usart></hardware>' >"$src/hardware.xml"
build && fail "a broken hardware document built"
build && fail "a broken hardware document built on the second try"
grep -q 'Parsing .*hardware.xml xml failed' "$tmp/build.log" ||
    fail "the second build did not run hwcompile again"
cp "$tmp/hardware.xml" "$src/hardware.xml"
build || fail "the build failed once the hardware document was fixed"
cmp -s "$out/hardware.bin" "$by_hand/hardware.bin" || fail "hardware.bin is not as it was"
expect_nothing_to_do "after the repair"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "firmware build with $generator: every check passed"
