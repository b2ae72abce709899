#!/usr/bin/env bash
# Builds both compilers and runs them on the example project, in the order a
# firmware build would: the project configuration block, the hardware
# configuration block, then the attribute database image.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target gattcompile hwcompile gattdump hwdump >/dev/null
bin=$PWD/build/bin
out=build/example
mkdir -p "$out"

echo "== hwcompile examples/config.xml"
"$bin/hwcompile" examples/config.xml -o "$out/config.bin" --memory-map examples/ble.mem
echo "== hwcompile examples/hardware.xml"
"$bin/hwcompile" examples/hardware.xml -o "$out/hardware.bin"
echo "== gattcompile examples/gatt.xml"
"$bin/gattcompile" examples/gatt.xml -o "$out/gatt.bin" --listing "$out/attributes.txt" --config "$out/config.bin"
echo "== gattcompile examples/hid-keyboard.xml (with the Database Hash in its header)"
"$bin/gattcompile" examples/hid-keyboard.xml -o "$out/keyboard.bin" --header "$out/keyboard_handles.h" \
    --header-prefix KEYBOARD

echo
echo "== outputs"
ls -l "$out"/config.bin "$out"/hardware.bin "$out"/gatt.bin "$out"/attributes.txt
echo
echo "== $out/attributes.txt (handles of the attributes with an id)"
cat "$out/attributes.txt"

echo
echo "== gattdump $out/gatt.bin (what the device's stack will serve)"
"$bin/gattdump" "$out/gatt.bin"
echo
echo "== the keyboard's Database Hash, in $out/keyboard_handles.h and as gattdump computes it"
grep DATABASE_HASH "$out/keyboard_handles.h"
"$bin/gattdump" "$out/keyboard.bin" | grep '^Database hash'
echo
echo "== hwdump $out/hardware.bin"
"$bin/hwdump" "$out/hardware.bin"
