#!/usr/bin/env python3
"""Nodes per second on the ten benchmark positions.

For each named Kastelo build: 1, 2, 4 and 8 search threads; then Debian's stockfish with one
thread and the same hash, as a black box over UCI. Every position is searched for a fixed time
after "ucinewgame"; the figure is the sum of the nodes over the sum of the times reported in each
search's last "info" line.

    tools/bench_nps.py [--movetime MS] [--builds vnni512,sse2] [--threads 1,2,4,8] [--stockfish PATH]
"""
import argparse
import os
import re
import subprocess
import sys

HASH_MB = 256
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def bench_fens():
    """The FEN texts of the engine's own benchmark, read from its source."""
    with open(os.path.join(ROOT, "uci/benchmark.cpp")) as source:
        text = source.read()
    table = text[text.index("bench_fens[]"):]
    table = table[:table.index("};")]
    return re.findall(r'"([^"]+)"', table)


def uci_fen(fen):
    """Complete the move counters that some benchmark texts leave out."""
    fields = fen.split()
    while len(fields) < 4:
        fields.append("-")
    return " ".join(fields[:4] + ["0", "1"])


class Engine:
    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True, bufsize=1)

    def send(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def until(self, prefix):
        lines = []
        for line in self.process.stdout:
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines
        raise RuntimeError("engine ended before " + prefix)

    def close(self):
        self.send("quit")
        self.process.wait(timeout=60)


def field(line, name):
    words = line.split()
    return int(words[words.index(name) + 1]) if name in words else None


def measure(command, threads, movetime, hash_mb=HASH_MB, fens=None):
    """Total nodes and milliseconds over the positions, the benchmark's when none are given."""
    engine = Engine(command)
    engine.send("uci")
    engine.until("uciok")
    engine.send("setoption name Threads value %d" % threads)
    engine.send("setoption name Hash value %d" % hash_mb)
    nodes = time_ms = 0
    for fen in fens or bench_fens():
        engine.send("ucinewgame")
        engine.send("position fen " + uci_fen(fen))
        engine.send("isready")
        engine.until("readyok")
        engine.send("go movetime %d" % movetime)
        lines = engine.until("bestmove")
        last = [l for l in lines if l.startswith("info") and " nodes " in l and " time " in l][-1]
        nodes += field(last, "nodes")
        time_ms += field(last, "time")
    engine.close()
    return nodes, time_ms


def can_run(variant):
    check = subprocess.run([os.path.join(ROOT, "tools/run_target.sh"), variant, "check"],
                           capture_output=True, text=True)
    return "skipped" not in check.stdout, check.stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--movetime", type=int, default=3000)
    parser.add_argument("--builds", default="vnni512,sse2")
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    args = parser.parse_args()
    thread_counts = [int(t) for t in args.threads.split(",")]

    print("Nodes per second, %d benchmark positions, %d ms each, Hash %d MB" %
          (len(bench_fens()), args.movetime, HASH_MB))
    stockfish_nps = None
    if os.path.exists(args.stockfish):
        nodes, time_ms = measure([args.stockfish], 1, args.movetime)
        stockfish_nps = nodes * 1000 // max(time_ms, 1)
        print("%-22s threads 1: %12d nps" % ("stockfish (Debian)", stockfish_nps))
    else:
        print("stockfish: not installed at %s" % args.stockfish)

    for variant in args.builds.split(","):
        binary = os.path.join(ROOT, "build/bin/kastelo-" + variant)
        runs, reason = can_run(variant)
        if not runs:
            print("kastelo-%s: %s" % (variant, reason))
            continue
        if not os.path.exists(binary):
            print("kastelo-%s: not built (make deliverables)" % variant)
            continue
        single = None
        for threads in thread_counts:
            nodes, time_ms = measure([binary], threads, args.movetime)
            nps = nodes * 1000 // max(time_ms, 1)
            single = single or nps
            notes = ["%.2fx 1 thread" % (nps / single)]
            if stockfish_nps:
                notes.append("%.2fx stockfish" % (nps / stockfish_nps))
            print("%-22s threads %d: %12d nps  (%s)" % ("kastelo-" + variant, threads, nps, ", ".join(notes)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
