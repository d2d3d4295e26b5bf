#!/usr/bin/env bash
# Runs a test against one deliverable, on this machine, under qemu or under wine.
#   run_target.sh VARIANT run PROGRAM ARGS...       runs PROGRAM (built for VARIANT) itself
#   run_target.sh VARIANT host ENGINE PROGRAM ARGS... runs host PROGRAM with KASTELO_ENGINE=ENGINE
#   run_target.sh VARIANT check                     prints how VARIANT runs here, or why it cannot
# Exits 77, after printing why, when this machine cannot execute VARIANT.
set -u
variant=$1 mode=$2
shift 2

skip() { echo "SKIPPED: $variant: $*"; exit 77; }
[ "$mode" = check ] && skip() { echo "$variant: its run tests are skipped: $*"; exit 0; }

cpu_flags=" $("$(dirname "$0")/cpu_flags.sh") "
cpu_has() {
    local flag
    for flag in "$@"; do
        [[ "$cpu_flags" == *" $flag "* ]] || return 1
    done
}

x86_v2="sse4_2 popcnt ssse3 cx16"
x86_v3="$x86_v2 avx2 bmi1 bmi2 fma f16c movbe abm"
x86_v4="$x86_v3 avx512f avx512bw avx512cd avx512dq avx512vl"

runner=()
case "$variant" in
    vnni512) cpu_has $x86_v4 avx512_vnni || skip "this processor lacks AVX-512 VNNI" ;;
    avx512)  cpu_has $x86_v4 || skip "this processor lacks AVX-512 (F, BW, CD, DQ, VL)" ;;
    vnni256) cpu_has $x86_v3 avx_vnni || skip "this processor lacks AVX-VNNI" ;;
    bmi2)    cpu_has $x86_v3 || skip "this processor lacks AVX2 with BMI2" ;;
    sse42)   cpu_has $x86_v2 || skip "this processor lacks SSE4.2 with POPCNT" ;;
    sse2)    [ "$(uname -m)" = x86_64 ] || skip "not an x86-64 machine" ;;
    armv82a|armv8a)
        if [ "$(uname -m)" != aarch64 ]; then
            command -v qemu-aarch64 >/dev/null || skip "qemu-aarch64 is not installed"
            runner=(qemu-aarch64 -cpu max)
        fi ;;
    avx2-win)
        cpu_has avx2 popcnt abm fma || skip "this processor lacks AVX2 with POPCNT and LZCNT"
        wine=/usr/lib/wine/wine64
        [ -x "$wine" ] || wine=$(command -v wine64 || true)
        [ -n "$wine" ] || skip "wine64 is not installed"
        export WINEDEBUG=-all
        export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}"
        runner=("$wine")
        # Start the wine server and its services detached from the test's output, so that
        # they neither hold the test's pipes open nor start anew for every engine run. The
        # server is started, and has daemonised, before any wine program runs: a program that
        # finds no server starts one that ends with the last program, and an engine started
        # while that server ends waits for it for good (sequential sessions hung that way).
        # A server that is already up keeps running; this one then exits at once.
        server=/usr/lib/wine/wineserver64
        [ -x "$server" ] || server=$(command -v wineserver64 || command -v wineserver || true)
        if [ "$mode" != check ]; then
            [ -n "$server" ] && { setsid -w "$server" -p120 </dev/null >/dev/null 2>&1 || true; }
            "$wine" wineboot </dev/null >/dev/null 2>&1 || true
        fi ;;
    *) echo "unknown variant $variant"; exit 2 ;;
esac

case "$mode" in
    check)
        echo "$variant: runs${runner[*]:+ under ${runner[*]}}"; exit 0 ;;
    run)
        [ -f "$1" ] || { echo "missing $1: build it first"; exit 1; }
        exec "${runner[@]}" "$@" ;;
    host)
        [ -f "$1" ] || { echo "missing $1: build it first"; exit 1; }
        export KASTELO_ENGINE="$1" KASTELO_TAG_VARIANT="$variant"
        export KASTELO_RUNNER="${runner[*]}"
        shift
        exec "$@" ;;
    *) echo "unknown mode $mode"; exit 2 ;;
esac
