#!/usr/bin/env bash
# Trains a tiny network end to end and checks that the engine evaluates the exported image as the
# trainer says: a few self-play games at a low node count, a few epochs, export, verify.
#   tiny_network.sh BIN_DIR VARIANT MAKE_NETWORK
set -eu
bin=$1 variant=$2 make_network=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Half of the games from Chess960 starts.
"$bin/kastelo-self-play" --out "$work/games.bin" --positions 1500 --threads 2 --nodes 400 --chess960 50 \
    --engine "$bin/kastelo-$variant" --seed 7 | tee "$work/self-play.log"
# The workers search in their own processes only after the first games, played both ways, gave
# the same records as the engine over UCI.
grep -q "searched here match the engine's over UCI" "$work/self-play.log"
# An engine that searches otherwise (here 450 nodes where 400 are asked) is found out by those
# games, and the workers then drive it over UCI.
printf '#!/bin/sh\nsed -u "s/^go nodes 400$/go nodes 450/" | exec "%s"\n' "$bin/kastelo-$variant" >"$work/other"
chmod +x "$work/other"
"$bin/kastelo-self-play" --out "$work/other.bin" --positions 300 --threads 2 --nodes 400 --engine "$work/other" \
    --seed 7 >"$work/other.log"
grep -q "searched here differ from the engine's over UCI" "$work/other.log"
grep -q "the workers drive the engine at $work/other over UCI" "$work/other.log"
# Resuming appends to the same file and counts what it holds.
"$bin/kastelo-self-play" --out "$work/games.bin" --positions 2000 --threads 1 --nodes 400 --chess960 50 \
    --engine "$bin/kastelo-$variant" --seed 8
# Every 4th game held out: the few games here finish shortest first, and one short game alone
# may keep no position to validate on.
"$bin/kastelo-train" train --data "$work/games.bin" --out "$work" --threads 2 --epochs 4 --batch 128 \
    --groups 5 --lr 0.003 --hold-out 4 | tee "$work/train.log"
# Every recorded move replays as a legal move on the engine's board.
grep -q "games with a bad move 0$" "$work/train.log"
# The threads share the work without changing a number: three threads train the same model.
"$bin/kastelo-train" train --data "$work/games.bin" --out "$work/three" --threads 3 --epochs 4 --batch 128 \
    --groups 5 --lr 0.003 --hold-out 4 >/dev/null
cmp "$work/best.net" "$work/three/best.net"
# The export refits on training positions only, so records whose first game (always a held-out
# one) keeps no position, here a game of no moves, still export.
{ head -c 4 "$work/games.bin"; printf '\377\377\0\1\0\0'; tail -c +5 "$work/games.bin"; } >"$work/empty-first.bin"
"$bin/kastelo-train" export --net "$work/best.net" --image "$work/network.bin" --data "$work/empty-first.bin" \
    --threads 2
# The engine's integers must equal the image's exactly; the float model may differ by rounding only.
"$bin/kastelo-verify-network" --image "$work/network.bin" --net "$work/best.net" --data "$work/games.bin" \
    --positions 3000 --max-mean 8 --max-diff 80

# The hand-made image goes into the float model and comes back out unchanged, byte for byte.
"$make_network" "$work/handmade.bin"
"$bin/kastelo-train" import --image "$work/handmade.bin" --out "$work/handmade.net"
"$bin/kastelo-train" export --net "$work/handmade.net" --image "$work/handmade-again.bin"
cmp "$work/handmade.bin" "$work/handmade-again.bin"
