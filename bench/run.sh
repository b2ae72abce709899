#!/usr/bin/env bash
# Benchmark of both compilers against the floor of a bare Qt console program:
# start-up cost, scaling with the input size and peak memory.
#
#     bash bench/run.sh
#
# Builds a release configuration in build-bench/ (the project, the floor
# programs and the bench tools), generates the inputs there, checks that
# every case compiles and that padding changes no output, measures, prints
# the results tables and writes them into bench/README.md.
#
# Environment, to trade precision for time:
#   BENCH_ROUNDS       runs of each start-up case (default 201)
#   BENCH_SCALE_RUNS   runs at 1, 10 and 100 MiB (default "21 11 5")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
extra_packages=(valgrind)
source scripts/deps.sh

rounds=${BENCH_ROUNDS:-201}
read -r runs1 runs10 runs100 <<<"${BENCH_SCALE_RUNS:-21 11 5}"

build=$root/build-bench
in=$build/inputs
out=$build/outputs
log=$build/logs
started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== load average before the run: $load_before (on $(nproc) cores)"

echo "== building the release configuration in build-bench/"
cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target gattcompile hwcompile floor floor-reader floor-tree benchgen benchrun benchreport >/dev/null
bin=$build/bin
gen=$bin/benchgen
gattcompile=$bin/gattcompile
hwcompile=$bin/hwcompile
rm -rf "$in" "$out" "$log"
mkdir -p "$in" "$out" "$log"

echo "== generating the inputs"
"$hwcompile" examples/config.xml "$in/config.bin" examples/ble.mem >"$log/config.txt"
# The blobs of the largest description: two USB descriptors and a script.
"$gen" blob 18 1 "$in/usb-device.bin"
"$gen" blob 1024 2 "$in/usb-configuration.bin"
"$gen" blob 9895 3 "$in/script.bin"
shapes=$build/shapes.txt
"$gen" gatt 0 "$in/largest.xml" >"$shapes"
"$gen" hardware 0 "$in/full-hardware.xml" >>"$shapes"
mib=$((1024 * 1024))
for size in 1 10 100; do
    "$gen" gatt $((size * mib)) "$in/gatt-$size.xml" >>"$shapes"
    "$gen" hardware $((size * mib)) "$in/hardware-$size.xml" >>"$shapes"
done
sed "s|^$in/|   |" "$shapes"

bytes() {
    local total=0 file
    for file in "$@"; do
        total=$((total + $(stat -c %s "$file")))
    done
    echo "$total"
}

# One case per line: id, runs, input bytes, label, program and arguments,
# separated by tabs (see bench/tools/benchrun.cpp).
case_line() {
    local id=$1 runs=$2 inputs=$3 label=$4
    shift 4
    local IFS=$'\t'
    echo "$id"$'\t'"$runs"$'\t'"$inputs"$'\t'"$label"$'\t'"$*"
}

blobs=("$in/usb-device.bin" "$in/usb-configuration.bin" "$in/script.bin")
gatt_case() { # id runs label description
    local id=$1 runs=$2 label=$3 description=$4
    case_line "$id" "$runs" "$(bytes "$description" "$in/config.bin" "${blobs[@]}")" "$label" \
        "$gattcompile" "$description" "$out/$id.bin" 1f800 "$out/$id.txt" "$in/config.bin" "${blobs[@]}"
}
hw_case() { # id runs label document
    local id=$1 runs=$2 label=$3 document=$4
    case_line "$id" "$runs" "$(bytes "$document")" "$label" "$hwcompile" "$document" "$out/$id.bin"
}

{
    case_line floor "$rounds" 0 "floor: Qt console program" "$bin/floor"
    case_line gatt-example "$rounds" "$(bytes examples/gatt.xml "$in/config.bin")" \
        "gattcompile, example project" \
        "$gattcompile" "$root/examples/gatt.xml" "$out/gatt-example.bin" 1f800 "$out/gatt-example.txt" \
        "$in/config.bin"
    gatt_case gatt-largest "$rounds" "gattcompile, largest legal description" "$in/largest.xml"
    case_line reader-largest "$rounds" "$(bytes "$in/largest.xml")" \
        "the XML reader alone on the largest description (reference)" "$bin/floor-reader" "$in/largest.xml"
    case_line tree-largest "$rounds" "$(bytes "$in/largest.xml")" \
        "loading the largest description (reference)" "$bin/floor-tree" "$in/largest.xml"
    case_line hw-config "$rounds" "$(bytes examples/config.xml examples/ble.mem)" "hwcompile, example config" \
        "$hwcompile" "$root/examples/config.xml" "$out/hw-config.bin" "$root/examples/ble.mem"
    hw_case hw-hardware "$rounds" "hwcompile, example hardware" "$root/examples/hardware.xml"
    hw_case hw-full "$rounds" "hwcompile, every hardware element" "$in/full-hardware.xml"
} >"$build/startup.plan"
{
    gatt_case gatt-1 "$runs1" "gattcompile, padded to 1 MiB" "$in/gatt-1.xml"
    gatt_case gatt-10 "$runs10" "gattcompile, padded to 10 MiB" "$in/gatt-10.xml"
    gatt_case gatt-100 "$runs100" "gattcompile, padded to 100 MiB" "$in/gatt-100.xml"
    hw_case hw-1 "$runs1" "hwcompile, padded to 1 MiB" "$in/hardware-1.xml"
    hw_case hw-10 "$runs10" "hwcompile, padded to 10 MiB" "$in/hardware-10.xml"
    hw_case hw-100 "$runs100" "hwcompile, padded to 100 MiB" "$in/hardware-100.xml"
} >"$build/scaling.plan"

echo "== checking every case once"
failed=0
while IFS=$'\t' read -r -a fields; do
    id=${fields[0]}
    status=0
    "${fields[@]:4}" >"$log/$id.txt" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        echo "case $id failed with exit status $status: see $log/$id.txt" >&2
        failed=1
    fi
done < <(cat "$build/startup.plan" "$build/scaling.plan")
[ "$failed" = 0 ] || exit 1
# Padding must change nothing that the compilers produce.
for id in gatt-1 gatt-10 gatt-100; do
    cmp -s "$out/$id.bin" "$out/gatt-largest.bin" || { echo "$id: image differs from the unpadded one" >&2; exit 1; }
    cmp -s "$out/$id.txt" "$out/gatt-largest.txt" || { echo "$id: listing differs from the unpadded one" >&2; exit 1; }
done
for id in hw-1 hw-10 hw-100; do
    cmp -s "$out/$id.bin" "$out/hw-full.bin" || { echo "$id: block differs from the unpadded one" >&2; exit 1; }
done
echo "   all cases exit 0; padded documents compile to the bytes of the unpadded ones"
echo "   largest description: $(grep -c . "$out/gatt-largest.txt") listed ids, image and block of" \
     "$(stat -c %s "$out/gatt-largest.bin") bytes; memory report:"
sed -n '/Flash Memory/,$p' "$log/gatt-largest.txt" | sed 's/^/     /'

echo "== measuring the start-up cases ($rounds runs each, interleaved)"
"$bin/benchrun" "$build/startup.plan" "$build/startup.tsv"
echo "== measuring the scaling cases ($runs1, $runs10 and $runs100 runs at 1, 10 and 100 MiB)"
"$bin/benchrun" "$build/scaling.plan" "$build/scaling.tsv"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Instruction counts, which other work on the machine does not move: where
# the time goes, beside the clock's figures.
echo "== counting instructions with callgrind"
prof=$build/profile
rm -rf "$prof"
mkdir -p "$prof"
plan_command() { # id plan: the case's program and arguments, one a line
    awk -F'\t' -v id="$1" '$1 == id { for (i = 5; i <= NF; ++i) print $i }' "$2"
}
callgrind() { # id plan
    local -a command
    mapfile -t command < <(plan_command "$1" "$2")
    valgrind --tool=callgrind --callgrind-out-file="$prof/$1.out" "${command[@]}" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes --threshold=100 "$prof/$1.out" >"$prof/$1.txt"
}
# Inclusive instructions of the first function whose name starts so; 0 if none.
count() { # id function-name
    awk -v name="$2" '
        index($0, ":" name "(") || index($0, ":" name " [") || (name == "TOTAL" && /PROGRAM TOTALS/) {
            gsub(",", "", $1); print $1; found = 1; exit
        }
        END { if (!found) print 0 }' "$prof/$1.txt"
}
# The instruction targets, as multiples of the floor's count: a run of the
# example project costs little more than starting Qt, and the largest legal
# description at most three starts.
instruction_target() { # id ratio
    local limit
    case $1 in
        gatt-example) limit=1.15 ;;
        gatt-largest) limit=3.0 ;;
        *) echo "—"; return ;;
    esac
    if awk -v r="$2" -v l="$limit" 'BEGIN { exit !(r <= l) }'; then
        echo "≤ $limit×: met"
    else
        echo "≤ $limit×: **missed**"
    fi
}
millions() { awk -v n="$1" 'BEGIN { printf "%.2f", n / 1e6 }'; }
share() { awk -v n="$1" -v of="$2" 'BEGIN { printf "%.0f %%", 100 * n / of }'; }
for id in floor gatt-example gatt-largest reader-largest tree-largest hw-config hw-hardware hw-full; do
    callgrind "$id" "$build/startup.plan"
done
for id in gatt-1 hw-1; do
    callgrind "$id" "$build/scaling.plan"
done
{
    echo "### Instructions"
    echo
    echo "Counted by \`valgrind --tool=callgrind\` in one run of each case: a figure that the load of the machine hardly moves."
    echo
    echo "| Case | Instructions (millions) | × floor | Target |"
    echo "|---|---:|---:|---|"
    floor_ir=$(count floor TOTAL)
    while IFS=$'\t' read -r id _ _ label _; do
        ir=$(count "$id" TOTAL)
        ratio=$(awk -v a="$ir" -v b="$floor_ir" 'BEGIN { printf "%.2f", a / b }')
        echo "| $label | $(millions "$ir") | $ratio | $(instruction_target "$id" "$ratio") |"
    done <"$build/startup.plan"
    echo
    echo "Where they go (instructions of each function with all it calls, in millions, and share of the run):"
    echo
    echo "| Part of the run | function | largest description | padded to 1 MiB | every hardware element | hardware padded to 1 MiB |"
    echo "|---|---|---:|---:|---:|---:|"
    while IFS='|' read -r part function; do
        row="| $part | \`$function\`"
        for id in gatt-largest gatt-1 hw-full hw-1; do
            ir=$(count "$id" "$function")
            total=$(count "$id" TOTAL)
            if [ "$ir" = 0 ]; then row+=" | —"; else row+=" | $(millions "$ir") ($(share "$ir" "$total"))"; fi
        done
        echo "$row |"
    done <<'PARTS'
loading and linking the libraries|_dl_start
the application object|QCoreApplication::QCoreApplication
the document: XML reader, limits and light tree|loadXmlDocument
the GATT reader, the document included|readGattDescription
generic services|GenericServiceParser::parse
GAP service|GAPServiceParser::parse
raw services|RAWServiceParser::parse
property attributes (all services)|ServiceParser::parseProperties
UUID attributes (all services)|ServiceParser::parseUuid
UUID tables|UuidTables::uuidRef
numbering the attributes|numberAttributes
the image|buildImage
the memory report|memoryReport
the listing|attributeListing
the hardware block|compileHardware
PARTS
} >"$build/profile.md"

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
memory=$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1024 / 1024 }' /proc/meminfo)
qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo unknown)
compiler=$(c++ --version | head -n1)
revision=$(git describe --always --dirty 2>/dev/null || echo "no git")
{
    echo "Measured on $started by \`bash bench/run.sh\` at revision $revision: $(nproc) cores ($cpu)," \
         "$memory of memory, Qt $qt, $compiler, CMAKE_BUILD_TYPE=Release."
    echo "The machine was shared with other developers' builds: load average (1, 5, 15 minutes)" \
         "$load_before before the run and $load_after after it."
    echo
    "$bin/benchreport" "$build/startup.plan" "$build/startup.tsv" "$build/scaling.plan" "$build/scaling.tsv"
    echo
    cat "$build/profile.md"
    echo
    echo "Generated inputs (bytes, nodes as the XML reader counts them, nesting depth):"
    echo
    sed "s|^$in/\([^:]*\): |* \`\1\`: |" "$shapes"
} >"$build/results.md"

echo
cat "$build/results.md"

# The results section of bench/README.md is rewritten between its markers.
readme=bench/README.md
begin='<!-- results: written by bench/run.sh -->'
end='<!-- end of results -->'
if grep -qF "$begin" "$readme" && grep -qF "$end" "$readme"; then
    awk -v begin="$begin" -v end="$end" -v results="$build/results.md" '
        $0 == begin { print; while ((getline line < results) > 0) print line; skip = 1; next }
        $0 == end { skip = 0 }
        !skip { print }
    ' "$readme" >"$build/README.md.new"
    mv "$build/README.md.new" "$readme"
    echo
    echo "== results written into $readme"
else
    echo "== $readme has no results markers; the tables are in $build/results.md" >&2
fi

# The padded documents take some 200 MiB: the next run makes them again.
rm -f "$in"/gatt-*.xml "$in"/hardware-*.xml
