#!/usr/bin/env bash
# In-process, coverage-guided fuzzing of both compilers and both decoders
# with libFuzzer (see fuzz/README.md).
#
#   bash scripts/fuzz.sh [--seconds N] [--runs N] [--targets "fuzz_gatt ..."]
#                        [--jobs 1|2] [--seed S] [--max-len N] [--work DIR]
#                        [--build DIR]
#   bash scripts/fuzz.sh --update-corpus
#
# Builds the targets if needed (clang, -DBLE_LIBFUZZER=ON, in build-libfuzzer),
# then runs each for N seconds (default 60; 0: no time limit) or until it has
# run --runs inputs (a campaign: --seconds 0 --runs 10000000), on a copy of
# its seed corpus (fuzz/corpus/TARGET) with its dictionary (fuzz/dictionaries), one after
# another (--jobs 2: two at a time). Prints one line a target:
#
#   TARGET: N executions, R exec/s, F findings
#
# then "libfuzzer: P passed, F failed" (a target passes when it found
# nothing), and exits with status 1 when any target found anything: a crash, a
# sanitizer report, a leak, a broken invariant, a run over 1 s or over
# 256 MiB. Each finding's reproducer is in WORK/findings/TARGET, the output
# of each run in WORK/logs/TARGET.log; the corpus grows in WORK/corpus/TARGET
# and is kept for the next run with the same WORK (default:
# build-libfuzzer/fuzz-work). A target runs in segments of at most 300 s and
# 250,000 inputs, each a fresh process on the corpus the last one left; the
# line adds them up. --seed gives libFuzzer's random seed (else it draws one
# and logs it; segment N takes S + N - 1): with a fresh WORK, the same inputs
# in the same order.
# --max-len sets the longest input of every target run (else one for its kind).
#
# --update-corpus makes the seeds anew from the test fixtures and the
# examples, and keeps in fuzz/corpus/TARGET those that add coverage.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=""
targets="fuzz_gatt fuzz_hardware fuzz_config fuzz_gattdump fuzz_hwdump"
jobs=1
seed=""
max_len_given=""
work=""
build=build-libfuzzer
update_corpus=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --targets) targets="$2"; shift 2 ;;
        --jobs) jobs="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        --max-len) max_len_given="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --update-corpus) update_corpus=1; shift ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
        *) echo "fuzz.sh: unknown word $1 (see --help)" >&2; exit 2 ;;
    esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: --seconds takes a whole number" >&2; exit 2 ;; esac
case "$runs" in *[!0-9]*) echo "fuzz.sh: --runs takes a whole number" >&2; exit 2 ;; esac
[ "$seconds" != 0 ] || [ -n "$runs" ] || { echo "fuzz.sh: --seconds 0 needs --runs" >&2; exit 2; }
case "$jobs" in 1|2) ;; *) echo "fuzz.sh: --jobs is 1 or 2" >&2; exit 2 ;; esac
case "$seed" in *[!0-9]*) echo "fuzz.sh: --seed takes a whole number" >&2; exit 2 ;; esac
case "$max_len_given" in *[!0-9]*) echo "fuzz.sh: --max-len takes a whole number" >&2; exit 2 ;; esac
work="${work:-$build/fuzz-work}"

source scripts/deps.sh

# The longest input of each kind: documents far longer than the fixtures; an
# image of 512 bytes after the 7 option bytes, as long as all but a few
# fixtures' (a longer image is fuzzed at a lower rate; --max-len 2055
# reaches 255 attributes); a block of 256 bytes after the option byte.
max_len() {
    if [ -n "$max_len_given" ]; then
        echo "$max_len_given"
        return
    fi
    case "$1" in
        fuzz_gattdump) echo 519 ;;
        fuzz_hwdump) echo 300 ;;
        *) echo 8192 ;;
    esac
}

dictionary() {
    echo "fuzz/dictionaries/${1#fuzz_}.dict"
}

# ASan keeps freed memory in a quarantine to catch its later use; its default
# size (256 MiB) alone would reach the memory limit, and the larger it is, the
# more the process grows with the inputs it has run (fuzz_hardware: 109 MB
# after 260,000 runs with 4 MiB, 175 MB with 16 MiB). 1 MiB still keeps a
# freed block out of use for many allocations, and costs less to recycle.
# ASan records where each block was allocated and freed: 2 frames here, not
# 30. Recording the stack took a quarter of the time of a decoder's text dump
# and two fifths of its JSON, whose printing allocates thousands of small
# blocks an input (gattdump's JSON of a 512-byte image ran 1.7 times faster
# with 2 frames). A report shows the bad access's own stack whole; to see
# the whole stack of an allocation or of a leak, replay the reproducer, which
# runs with ASan's defaults.
export ASAN_OPTIONS="quarantine_size_mb=1:malloc_context_size=2:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# ---- Building ----------------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
    configure_log=$(mktemp)
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBLE_LIBFUZZER=ON \
        -DBUILD_TESTING=OFF >"$configure_log" 2>&1 || {
        cat "$configure_log" >&2
        rm -f "$configure_log"
        exit 1
    }
    rm -f "$configure_log"
fi
build_targets=libfuzzer_targets
[ "$update_corpus" = 1 ] && build_targets="libfuzzer_targets fuzz_seeds"
if ! cmake --build "$build" -j2 --target $build_targets >"$build/fuzz-build.log" 2>&1; then
    tail -n 40 "$build/fuzz-build.log" >&2
    echo "fuzz.sh: building the fuzz targets failed; see $build/fuzz-build.log" >&2
    exit 1
fi
bin="$build/bin"

# ---- The seed corpora --------------------------------------------------------
if [ "$update_corpus" = 1 ]; then
    seeds="$work/seeds"
    rm -rf "$seeds"
    "$bin/fuzz_seeds" "$seeds" tests/cases examples
    for target in $targets; do
        limit=$(max_len "$target")
        # The images of 255 attributes stay among the seeds, for runs with a
        # longer --max-len.
        [ "$target" = fuzz_gattdump ] && [ -z "$max_len_given" ] && limit=2055
        fresh="$work/merged/$target"
        rm -rf "$fresh" "$work/merge-input/$target"
        mkdir -p "$fresh" "$work/merge-input/$target"
        # Seeds longer than the target reads would be cut.
        find "$seeds/$target" -type f -size -$((limit + 1))c -exec cp {} "$work/merge-input/$target/" \;
        "$bin/$target" -merge=1 -max_len="$limit" -timeout=1 -rss_limit_mb=256 \
            "$fresh" "$work/merge-input/$target" >"$work/merge-$target.log" 2>&1 || {
            tail -n 30 "$work/merge-$target.log" >&2
            echo "fuzz.sh: merging the seeds of $target failed" >&2
            exit 1
        }
        rm -rf "fuzz/corpus/$target"
        mkdir -p "fuzz/corpus/$target"
        cp "$fresh"/* "fuzz/corpus/$target/"
        echo "$target: $(ls "fuzz/corpus/$target" | wc -l) seeds of $(ls "$work/merge-input/$target" | wc -l)"
    done
    exit 0
fi

# ---- Fuzzing -----------------------------------------------------------------
mkdir -p "$work/logs"

# A target runs in segments, each a fresh process on the corpus the last one
# left: the resident memory of one process that runs input after input grows
# (by 60 to 250 MB a million inputs, fuzz_hardware and fuzz_gatt, while the
# live heap stays near 30 MB) until it passes the memory limit with an input
# that needs little. A short run is one segment.
segment_seconds=300
segment_inputs=250000

# Runs one target; its line goes to WORK/logs/TARGET.line.
run_target() {
    local target="$1"
    local corpus="$work/corpus/$target" findings="$work/findings/$target" log="$work/logs/$target.log"
    mkdir -p "$corpus"
    rm -rf "$findings"
    mkdir -p "$findings"
    cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
    : >"$log"
    local status=0 segment=0 started executions=0 found
    started=$(date +%s)
    while [ "$status" = 0 ]; do
        # This segment's share of the time and of the inputs left.
        local segment_time=$segment_seconds segment_runs=$segment_inputs
        if [ "$seconds" != 0 ]; then
            local left=$((seconds - ($(date +%s) - started)))
            [ "$left" -gt 0 ] || break
            [ "$left" -ge "$segment_time" ] || segment_time=$left
        fi
        if [ -n "$runs" ]; then
            [ "$executions" -lt "$runs" ] || break
            [ $((runs - executions)) -ge "$segment_runs" ] || segment_runs=$((runs - executions))
        fi
        segment=$((segment + 1))
        "$bin/$target" "$corpus" -max_total_time="$segment_time" -runs="$segment_runs" -rss_limit_mb=256 -timeout=1 \
            -max_len="$(max_len "$target")" -dict="$(dictionary "$target")" -print_final_stats=1 \
            -artifact_prefix="$findings/" ${seed:+-seed="$((seed + segment - 1))"} >>"$log" 2>&1 || status=$?
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { print n + 0 }')
        [ -z "$(find "$findings" -type f)" ] || break
    done
    # The rate over the segments: their inputs over the time each took.
    local rate
    rate=$(awk '/^stat::number_of_executed_units:/ { n = $2 } /^stat::average_exec_per_sec:/ { if ($2 > 0) t += n / $2; total += n }
                END { printf "%d", (t > 0 ? total / t : 0) }' "$log")
    found=$(find "$findings" -type f | wc -l)
    if [ "$status" != 0 ] && [ "$found" = 0 ]; then
        # libFuzzer stopped without saving an input: counted as a finding too.
        found=1
        echo "libFuzzer ended with status $status without a reproducer" >"$findings/no-reproducer.txt"
    fi
    echo "$target: $executions executions, $rate exec/s, $found findings" >"$work/logs/$target.line"
}

set -- $targets
while [ $# -gt 0 ]; do
    if [ "$jobs" = 2 ] && [ $# -gt 1 ]; then
        run_target "$1" &
        first=$!
        run_target "$2"
        wait "$first"
        cat "$work/logs/$1.line" "$work/logs/$2.line"
        shift 2
    else
        run_target "$1"
        cat "$work/logs/$1.line"
        shift
    fi
done

passed=0
failed=0
for target in $targets; do
    if [ -n "$(find "$work/findings/$target" -type f)" ]; then
        failed=$((failed + 1))
        echo "$target: reproducers in $work/findings/$target (log: $work/logs/$target.log)"
    else
        passed=$((passed + 1))
    fi
done
[ "$failed" = 0 ] || echo "Reproduce one with: $bin/TARGET FILE   (see fuzz/README.md)"
# A target passes when it found nothing.
echo "libfuzzer: $passed passed, $failed failed"
[ "$failed" = 0 ]
