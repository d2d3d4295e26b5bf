#include "network/evaluate.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board/types.h"
#include "network/accumulate.h"
#include "network/features.h"
#include "network/output.h"

namespace {

// A legal position has at most 30 features per perspective; room for any board, so that a
// malformed set-up cannot overrun the list.
constexpr int max_rows = 64;
// The cache entries are read with aligned vector loads, as are the records.
static_assert(offsetof(NetworkState, refresh_cache) % 64 == 0 && sizeof(RefreshCacheEntry) % 64 == 0);

struct RowList {
    const int16_t* rows[max_rows];
    int count = 0;
    void push(const int16_t* row) { rows[count++] = row; }
};

void push_pieces(RowList& list, const FeatureFrame& frame, uint64_t pieces, int kind) {
    while (pieces) list.push(feature_row(frame, kind, pop_lowest(pieces)));
}

void build_half(int16_t* dst, const Position* pos, int h) {
    FeatureFrame frame = position_frame(*pos, h);
    uint64_t side = h == 0 ? pos->own : pos->occupied ^ pos->own;
    const Bitboard* bb = pos->boards;
    RowList list;
    for (int type = kPawn; type <= kQueen; type++) {
        push_pieces(list, frame, bb[type] & side, type - 1);
        push_pieces(list, frame, bb[type] & ~side, type - 1 + kOpponentKindOffset);
    }
    apply_rows(dst, image_ft_biases(), list.rows, list.count, nullptr, 0);
}

// Perspective 1 of n, the side that just moved its king, from the closer of the two cached
// halves for this ply parity and king square, or from the biases when neither is closer than
// a rebuild; the result replaces the farther entry (entry 0 on a tie).
void refresh_mover(NetworkState* net, int ply, const Position* n, int16_t* dst) {
    RefreshCacheEntry* slots = net->refresh_cache[ply & 1][lowest_square(n->kings & ~n->own)];
    uint64_t board = n->occupied ^ n->kings;
    int d0 = popcount(slots[0].bitboards[kOccupiedIndex] ^ slots[0].bitboards[kKing] ^ board);
    int d1 = popcount(slots[1].bitboards[kOccupiedIndex] ^ slots[1].bitboards[kKing] ^ board);
    int base = d0 <= d1 ? 0 : 1;
    int dest = d0 == d1 ? 0 : 1 - base;
    const uint64_t* e = slots[base].bitboards;
    // An empty entry is never closer than a rebuild for a legal position; the test keeps
    // boards with more than 32 pieces from using one.
    bool empty = e[kOccupiedIndex] == ~0ULL;
    if (std::min(d0, d1) >= popcount(n->occupied) - 2 || empty) {
        build_half(dst, n, 1);
    } else {
        FeatureFrame frame = position_frame(*n, 1);
        const Bitboard* bb = n->boards;
        uint64_t n_mover = n->occupied ^ n->own, e_mover = e[kOccupiedIndex] ^ e[kOwnIndex];
        RowList add, sub;
        for (int type = kPawn; type <= kQueen; type++) {
            uint64_t now = bb[type] & n->own, then = e[type] & e[kOwnIndex];
            push_pieces(add, frame, now & ~then, type - 1 + kOpponentKindOffset);
            push_pieces(sub, frame, then & ~now, type - 1 + kOpponentKindOffset);
            now = bb[type] & n_mover, then = e[type] & e_mover;
            push_pieces(add, frame, now & ~then, type - 1);
            push_pieces(sub, frame, then & ~now, type - 1);
        }
        apply_rows(dst, slots[base].acc, add.rows, add.count, sub.rows, sub.count);
    }
    std::memcpy(slots[dest].acc, dst, sizeof slots[dest].acc);
    std::memcpy(slots[dest].bitboards, n->boards, sizeof slots[dest].bitboards);
}

// Record ply + 1 from record ply and the change codes of the move between them; n is the
// position at ply + 1, whose side to move did not make the move.
void replay_move(NetworkState* net, int ply, const Position* n) {
    const AccumulatorRecord& parent = net->acc_stack[ply];
    AccumulatorRecord& child = net->acc_stack[ply + 1];
    // Codes are in the mover's view: the non-mover sees them with ranks flipped and kinds
    // exchanged, the mover as they are.
    FeatureFrame non_mover = feature_frame(lowest_square(n->kings & n->own), flip_ranks);
    FeatureFrame mover = feature_frame(lowest_square(n->kings & ~n->own) ^ flip_ranks, 0);
    RowList add0, sub0, add1, sub1;
    for (int i = 0; i < parent.change_count; i++) {
        int code = parent.changes[i];
        bool adds = code >= kFeatureAddition;
        int feature = adds ? code - kFeatureAddition : code;
        int kind = feature >> 6, square = feature & 63;
        int exchanged = kind < kOpponentKindOffset ? kind + kOpponentKindOffset : kind - kOpponentKindOffset;
        (adds ? add0 : sub0).push(feature_row(non_mover, exchanged, square));
        (adds ? add1 : sub1).push(feature_row(mover, kind, square));
    }
    apply_rows(child.acc[0], parent.acc[1], add0.rows, add0.count, sub0.rows, sub0.count);
    if (parent.king_moved == 1) refresh_mover(net, ply + 1, n, child.acc[1]);
    else apply_rows(child.acc[1], parent.acc[0], add1.rows, add1.count, sub1.rows, sub1.count);
    child.computed = 1;
}

// Makes record ply valid: from the nearest computed record below it, or from scratch at ply 0.
void update_accumulators(NetworkState* net, const Position* pos, int ply) {
    int start = ply - 1;
    while (start >= 0 && net->acc_stack[start].computed != 1) start--;
    pos -= ply;   // the position at ply 0
    if (start < 0) {
        build_accumulators(pos, &net->acc_stack[0]);
        start = 0;
    }
    for (int p = start; p < ply; p++) replay_move(net, p, pos + p + 1);
}

}  // namespace

void build_accumulators(const Position* pos, AccumulatorRecord* record) {
    build_half(record->acc[0], pos, 0);
    build_half(record->acc[1], pos, 1);
    record->computed = 1;
}

int32_t network_score(const AccumulatorRecord* record, uint64_t occupied) {
    int bucket = output_bucket(occupied);
    int32_t sum = output_sum(record->acc[0], record->acc[1], bucket);
    // Wrapping 32-bit addition: an image's bias may be any value.
    return scale_output(int32_t(uint32_t(sum) + uint32_t(image_out_biases()[bucket])));
}

int32_t evaluate(NetworkState* net, const Position* pos, int32_t ply) {
    update_accumulators(net, pos, ply);
    return network_score(&net->acc_stack[ply], pos->occupied);
}

void clear_refresh_cache(NetworkState* net) {
    std::memset(net->refresh_cache, 0, sizeof net->refresh_cache);
    for (auto& parity : net->refresh_cache)
        for (auto& square : parity)
            for (RefreshCacheEntry& entry : square) entry.bitboards[kOccupiedIndex] = ~uint64_t{0};
}
