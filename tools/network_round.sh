#!/usr/bin/env bash
# One training round: self-play with the current engine, training, export, verification, an
# engine built on the new image, and a match against the current engine. The new image replaces
# data/network.tar.xz only when it wins the match. Every step resumes: a step whose result exists
# is skipped, so the same command continues an interrupted round.
#   tools/network_round.sh ROUND_DIR
# Settings (environment, with defaults):
#   ENGINE=build/bin/kastelo   the current engine (its embedded image plays the self-play games)
#   THREADS=5                  self-play workers, trainer threads and games played at once
#   POSITIONS=2000000 NODES=5000        self-play positions (ROUND_DIR/games.bin) and nodes per move
#   CHESS960=20                percent of the self-play games from a Chess960 start
#   DATA=                      earlier rounds' game records to train on as well (comma-separated, in
#                              the order of the last round's training: the new games go last, so the
#                              games held out for validation, every 50th, stay the ones held out before)
#   IMAGE=build/x86/network.bin   the current engine's image: training starts from it, scaled by
#                              SCALE=1 (round 1 started from the hand-made image with SCALE=4);
#                              with IMAGE= (empty) training starts from random weights
#   EPOCHS=3 KING_GROUPS=5 LAMBDA=0.5 LR=0.0002 LR_END=0.00001 SHARED_LR=0.1 BATCH=8192   trainer settings
#                              (from random weights: EPOCHS=20 LR=0.001 SHARED_LR=1 and more data)
#   NET=ROUND_DIR/train/best.net   the checkpoint to export; take the last epoch's
#                              (ROUND_DIR/train/epoch-N.net) when the held-out games are not new, as
#                              when DATA leaves the oldest rounds out and the held-out loss rises
#   GAMES=200 TIME=8000 INC=80 Match games and clock in milliseconds
#   CONCURRENCY=THREADS        match games played at once
#   BIN=build/bin              where the tools are
set -euo pipefail
round=${1:?usage: network_round.sh ROUND_DIR}
ENGINE=${ENGINE:-build/bin/kastelo} THREADS=${THREADS:-5} POSITIONS=${POSITIONS:-2000000} NODES=${NODES:-5000}
DATA=${DATA:-} EPOCHS=${EPOCHS:-3} KING_GROUPS=${KING_GROUPS:-5} LAMBDA=${LAMBDA:-0.5} LR=${LR:-0.0002}
LR_END=${LR_END:-0.00001} SHARED_LR=${SHARED_LR:-0.1} BATCH=${BATCH:-8192} IMAGE=${IMAGE-build/x86/network.bin}
SCALE=${SCALE:-1} GAMES=${GAMES:-200} TIME=${TIME:-8000} INC=${INC:-80} BIN=${BIN:-build/bin}
CHESS960=${CHESS960:-20} CONCURRENCY=${CONCURRENCY:-$THREADS}
variant=$(tools/best_variant.sh)
mkdir -p "$round/train"
round=$(cd "$round" && pwd)
NET=${NET:-$round/train/best.net}
say() { echo "== $(date -u +%H:%M:%S) $*"; }

say "self-play: $POSITIONS positions at $NODES nodes per move, $CHESS960% from Chess960 starts"
"$BIN/kastelo-self-play" --out "$round/games.bin" --positions "$POSITIONS" --threads "$THREADS" --nodes "$NODES" \
    --chess960 "$CHESS960" --engine "$ENGINE" --seed "$RANDOM" | tee -a "$round/self-play.log"

data="${DATA:+$DATA,}$round/games.bin"
if [ ! -f "$round/train/done" ]; then
    if [ -n "$IMAGE" ]; then
        "$BIN/kastelo-train" import --image "$IMAGE" --out "$round/start.net" --groups "$KING_GROUPS" --scale "$SCALE"
    fi
    say "training on $data"
    "$BIN/kastelo-train" train --data "$data" --out "$round/train" --threads "$THREADS" --epochs "$EPOCHS" \
        --groups "$KING_GROUPS" --lambda "$LAMBDA" --lr "$LR" --lr-end "$LR_END" --shared-lr "$SHARED_LR" \
        --batch "$BATCH" ${IMAGE:+--init "$round/start.net"} | tee "$round/train.log"
    touch "$round/train/done"
fi

say "export"
"$BIN/kastelo-train" export --net "$NET" --image "$round/network.bin" --data "$data" \
    --threads "$THREADS" --dither 1 | tee "$round/export.log"
say "verify"
"$BIN/kastelo-verify-network" --image "$round/network.bin" --net "$NET" --data "$round/games.bin" \
    --positions 10000 | tee "$round/verify.log"

say "engine with the new image"
cmake -S . -B "$round/build" -DKASTELO_FAMILY=x86 -DKASTELO_BEST="$variant" \
    -DKASTELO_NETWORK_IMAGE="$round/network.bin" -DKASTELO_BIN_DIR="$round/bin" >/dev/null
cmake --build "$round/build" -j4 --target "kastelo-$variant" >/dev/null
cp "$round/bin/kastelo-$variant" "$round/kastelo"

say "match: the new image against $ENGINE, $GAMES games at $TIME+$INC ms"
"$BIN/kastelo-referee" --first "$round/kastelo" --second "$ENGINE" --games "$GAMES" --concurrency "$CONCURRENCY" \
    --time "$TIME" --inc "$INC" --margin 100 --pgn "$round/match.pgn" | tee "$round/match.log"
elo=$(tail -1 "$round/match.log" | sed -n 's/.*Elo \([-+0-9]*\) .*/\1/p')
if [ "${elo:-0}" -gt 0 ]; then
    tar -cJf data/network.tar.xz -C "$round" network.bin
    say "the new image won (Elo $elo): data/network.tar.xz replaced; rebuild and commit it"
else
    say "the new image did not win (Elo ${elo:-?}): kept the current one"
fi
