#!/usr/bin/env bash
# Prints this processor's feature flags as /proc/cpuinfo lists them. Some virtual machines hide
# the LZCNT flag ("abm") of processors that have the instruction; a one-instruction probe adds it
# then (without LZCNT the instruction runs as BSR and gives 0 for 1, not 63).
flags=$(grep -m1 -E '^(flags|Features)' /proc/cpuinfo 2>/dev/null | cut -d: -f2)
if [ "$(uname -m)" = x86_64 ] && ! grep -qw abm <<<"$flags"; then
    probe=${TMPDIR:-/tmp}/kastelo-lzcnt-probe-$(id -u)
    if [ ! -x "$probe" ]; then
        echo 'int main(void){unsigned long long r;__asm__("lzcnt %1, %0":"=r"(r):"r"(1ULL));return r!=63;}' |
            cc -x c - -o "$probe" 2>/dev/null
    fi
    [ -x "$probe" ] && "$probe" 2>/dev/null && flags="$flags abm"
fi
echo $flags
