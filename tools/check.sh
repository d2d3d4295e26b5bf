#!/usr/bin/env bash
# The quick loop before every commit, on a built host tree: unit tests, move-path counts and the
# benchmark total of one deliverable.
#   check.sh VARIANT
set -eu
variant=$1
bin=$(dirname "$0")/../build/bin

# The benchmark total is the signature of the search and the network: change it here, and say the
# new total in the commit message, only when a change alters the search on purpose.
bench_depth=10
bench_total=158932

"$bin/kastelo-tests-$variant" --gtest_brief=1

perft_cases=(
    "5 rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1|4865609"
    "4 r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1|4085603"
    "6 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1|11030083"
    "5 r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1|15833292"
)
for case in "${perft_cases[@]}"; do
    args=${case%|*} expected=${case#*|}
    depth=${args%% *} fen=${args#* }
    nodes=$("$bin/kastelo-perft" "$depth" "$fen" | sed -n 's/^Nodes searched: //p')
    if [ "$nodes" != "$expected" ]; then
        echo "perft $depth \"$fen\": $nodes, expected $expected"
        exit 1
    fi
done
echo "perft: ${#perft_cases[@]} positions right"

total=$("$bin/kastelo-$variant" pgo $bench_depth | sed -n 's/^Total nodes searched: \([0-9]*\).*/\1/p')
if [ "$total" != "$bench_total" ]; then
    echo "benchmark total $total, expected $bench_total"
    exit 1
fi
echo "benchmark: pgo $bench_depth total $total"
