// Stand-in until the tablebases are read: every probe fails, so the search goes on as without tables.
#include "tablebase/probe.h"

int tb_probe_wdl(ThreadData*, int* success) {
    *success = 0;
    return 0;
}

namespace {

// Side to move's material balance, a fifth of it limited to -200..200.
int tb_material_term(const Position& pos) {
    auto balance = [&](uint64_t pieces) {
        return popcount(pieces & pos.own) - popcount(pieces & ~pos.own);
    };
    int material = 100 * balance(pos.pawns) + 300 * balance(pos.knights) + 300 * balance(pos.bishops) +
                   500 * balance(pos.rooks) + 1000 * balance(pos.queens);
    int m = material / 5;
    return m < -200 ? -200 : m > 200 ? 200 : m;
}

constexpr int tb_win_base = 32526;

}  // namespace

int tb_win_score(const Position& pos, int ply) { return tb_win_base + tb_material_term(pos) - ply; }
int tb_loss_score(const Position& pos, int ply) { return -tb_win_base + tb_material_term(pos) + ply; }
