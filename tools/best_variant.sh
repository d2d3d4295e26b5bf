#!/usr/bin/env bash
# Prints the deliverable that fits this processor best.
cpu_flags=" $("$(dirname "$0")/cpu_flags.sh") "
has() { local f; for f in "$@"; do [[ "$cpu_flags" == *" $f "* ]] || return 1; done; }
v2="sse4_2 popcnt ssse3 cx16"
v3="$v2 avx2 bmi1 bmi2 fma f16c movbe abm"
v4="$v3 avx512f avx512bw avx512cd avx512dq avx512vl"
case "$(uname -m)" in
    aarch64) if has asimddp; then echo armv82a; else echo armv8a; fi ;;
    *)
        if has $v4 avx512_vnni; then echo vnni512
        elif has $v4; then echo avx512
        elif has $v3 avx_vnni; then echo vnni256
        elif has $v3; then echo bmi2
        elif has $v2; then echo sse42
        else echo sse2
        fi ;;
esac
