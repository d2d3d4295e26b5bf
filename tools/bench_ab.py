#!/usr/bin/env python3
"""Two engine executables, A and B, side by side: nodes per second and the time a large Hash takes.

For each Hash and Threads pair, A and B take turns (A B A B ...) so that other load on the machine
falls on both alike; each run searches the first middlegame positions of the benchmark with
"go movetime" after "ucinewgame". Then, taking turns again, the time from "setoption name Hash"
to "readyok".

    tools/bench_ab.py A B [--names landed,new] [--configs 256:1,1024:1,4096:4] [--positions 4]
                      [--movetime 3000] [--repeats 3] [--ready-hash 8192]
"""
import argparse
import statistics
import sys
import time

from bench_nps import Engine, bench_fens, measure, uci_fen


def ready_seconds(command, hash_mb):
    """Seconds from setting Hash to hash_mb until "readyok": a fresh engine makes and clears its
    block at its first "isready"."""
    engine = Engine(command)
    engine.send("uci")
    engine.until("uciok")
    start = time.monotonic()
    engine.send("setoption name Hash value %d" % hash_mb)
    engine.send("isready")
    engine.until("readyok")
    seconds = time.monotonic() - start
    engine.close()
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--names", default="A,B")
    parser.add_argument("--configs", default="256:1,1024:1,4096:4", help="Hash:Threads pairs")
    parser.add_argument("--positions", type=int, default=4, help="the first benchmark positions")
    parser.add_argument("--movetime", type=int, default=3000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--ready-hash", type=int, default=8192, help="0 to skip the isready timing")
    args = parser.parse_args()
    names = args.names.split(",")
    commands = [[args.a], [args.b]]
    fens = [uci_fen(fen) for fen in bench_fens()[:args.positions]]

    print("%s: %s\n%s: %s" % (names[0], args.a, names[1], args.b))
    print("%d positions, go movetime %d, %d runs each, A and B in turn" %
          (len(fens), args.movetime, args.repeats))
    for config in args.configs.split(","):
        hash_mb, threads = (int(x) for x in config.split(":"))
        runs = [[], []]
        for _ in range(args.repeats):
            for side in (0, 1):
                nodes, time_ms = measure(commands[side], threads, args.movetime, hash_mb, fens)
                runs[side].append(nodes / max(time_ms, 1))
        a, b = (statistics.median(r) for r in runs)
        # Each B run against the A run just before it: load that drifts between turns cancels.
        paired = statistics.median(y / x for x, y in zip(*runs))
        print("Hash %5d Threads %d: %s %s kn/s, %s %s kn/s; median %.0f vs %.0f; B/A in turn %+.1f%%" %
              (hash_mb, threads, names[0], " ".join("%.0f" % x for x in runs[0]),
               names[1], " ".join("%.0f" % x for x in runs[1]), a, b, 100 * (paired - 1)))
        sys.stdout.flush()

    if args.ready_hash:
        runs = [[], []]
        for _ in range(args.repeats):
            for side in (0, 1):
                runs[side].append(ready_seconds(commands[side], args.ready_hash))
        a, b = (statistics.median(r) for r in runs)
        print("Hash %d to readyok: %s %s s, %s %s s; median %.2f vs %.2f s" %
              (args.ready_hash, names[0], " ".join("%.2f" % x for x in runs[0]),
               names[1], " ".join("%.2f" % x for x in runs[1]), a, b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
