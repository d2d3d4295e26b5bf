// Transposition table probe, store, replacement and the packing and checking of stored moves.
#include "search/tt.h"

#include <atomic>

#include "board/legality.h"
#include "board/movegen.h"
#include "board/tables.h"

namespace {

// Packs search results into 64-bit words of the shared table and turns the moves found there back
// into playable ones. tt_should_replace only gives advice; tt_store overwrites the slot without
// asking it. A stored move keeps squares and flags but not the moving or captured piece, so
// decode_stored_move checks it against the current position, refills the pieces from there and
// then tests legality. Squares are seen from the side to move, whose pawns advance by +8.
constexpr int pv_protection = 1024;
constexpr int replace_margin = 8;

}  // namespace

void tt_store(uint64_t key, int depth, Move move, uint64_t bound, int score, int eval) {
    // The low byte holds depth + 55, so depth must stay within -55..200 or it spills into the move
    // bits. Going through uint16_t keeps a negative score's sign bits out of the eval: -5 is
    // stored as 0xFFFB.
    uint64_t data = uint64_t(depth + tt_depth_offset) | (uint64_t(pack_stored_move(move)) << 8) | bound | tt_age |
                    (uint64_t(uint16_t(score)) << 32) | (uint64_t(uint16_t(eval)) << 48);
    TTEntry& e = tt_slot(key);
    std::atomic_ref<uint64_t>(e.key_xor_data).exchange(key ^ data, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(e.data).exchange(data, std::memory_order_relaxed);
}

bool tt_should_replace(int node_type, uint64_t old_data, int depth) {
    if (!tt_current_age(old_data)) return true;
    int old_depth = tt_entry_depth(old_data);
    int new_weight = depth + replace_margin + (node_type == pv_node ? pv_protection : 0);
    // An old exact entry of depth 10 weighs 1034: a non-PV result of depth 20 weighs 28 and leaves
    // it, while a PV result of depth 2 also weighs 1034 and replaces it, since ties go to the new
    // one.
    int old_weight = old_depth + (tt_entry_exact(old_data) && old_depth >= 1 ? pv_protection : 0);
    return new_weight >= old_weight;
}

StoredMove pack_stored_move(Move move) {
    StoredMove s = (move >> 3) & 0xFFF;
    // The promotion piece takes bits 12-13, which are also the castling and en passant flags, so
    // readers must test stored_promotion first.
    if (move & kMovePromotion) return s | ((move_promoted(move) - kKnight) << 12) | stored_promotion;
    if (move & kMoveCastling) s |= stored_castling;
    if (move & kMoveEnPassant) s |= stored_en_passant;
    return s;
}

bool stored_move_pseudo_legal(const Position& pos, StoredMove s) {
    int from = s & 63, to = (s >> 6) & 63;
    uint64_t own = pos.own, opp = pos.occupied ^ pos.own;
    uint64_t from_bb = 1ull << from, to_bb = 1ull << to;
    // This also rejects an empty stored move, whose from and to are both 0.
    if (!(own & from_bb) || (own & to_bb)) return false;

    if (s & stored_promotion) {
        if (!(pos.pawns & from_bb)) return false;
        if (opp & to_bb) return (pawn_attacks[1][to] & from_bb) != 0;
        return to - from == 8;
    }
    if (s & stored_castling) {
        if ((pos.flags & kFlagInCheck) || !(pos.kings & from_bb)) return false;
        bool king_side = to == 6;
        int rook_file = king_side ? pos.castling & 15 : (pos.castling >> 4) & 15;
        if (rook_file == 8) return false;
        return castling_allowed(pos, king_side);
    }
    if (s & stored_en_passant) {
        if (pos.ep_file == 8) return false;
        return to == pos.ep_file + 40 && (ep_neighbours[0][pos.ep_file] & from_bb) && (pos.pawns & from_bb);
    }
    switch (piece_on(pos, from)) {
    case kPawn:
        // A pawn reaches the last rank only through the promotion branch above.
        if (to > 55) return false;
        if (opp & to_bb) return (pawn_attacks[0][from] & to_bb) != 0;
        if (to - from == 8) return !(pos.occupied & to_bb);
        return to - from == 16 && from >= 8 && from <= 15 && !(pos.occupied & ((1ull << (from + 8)) | to_bb));
    case kKnight: return (knight_attacks[from] & to_bb) != 0;
    case kBishop: return (bishop_attacks(from, pos.occupied) & to_bb) != 0;
    case kRook: return (rook_attacks(from, pos.occupied) & to_bb) != 0;
    case kQueen: return ((bishop_attacks(from, pos.occupied) | rook_attacks(from, pos.occupied)) & to_bb) != 0;
    case kKing: return (king_attacks[from] & to_bb) != 0;
    default: return false;
    }
}

Move expand_stored_move(const ThreadData* td, StoredMove s) {
    if (!s) return 0;
    const Position& pos = *td->board.current_pos;
    int from = s & 63, to = (s >> 6) & 63;
    Move squares = Move(from) << 3 | Move(to) << 9;
    if (s & stored_promotion) {
        int captured = piece_on(pos, to);
        Move m = kPawn | squares | Move(captured) << 15 | Move(((s >> 12) & 3) + kKnight) << 18 | kMovePromotion;
        return captured ? m | kMoveCapture : m;
    }
    // The pawn taken en passant does not stand on the target square, so piece_on could not find it
    // there.
    if (s & stored_en_passant) return kPawn | squares | Move(kPawn) << 15 | kMoveCapture | kMoveEnPassant;
    int piece = piece_on(pos, from);
    if (s & stored_castling) return Move(piece) | squares | kMoveCastling;
    int captured = piece_on(pos, to);
    return Move(piece) | squares | Move(captured) << 15 | (captured ? kMoveCapture : 0);
}

Move decode_stored_move(const ThreadData* td, StoredMove s) {
    const Position& pos = *td->board.current_pos;
    // Expansion trusts the squares and flags, so this test has to come first.
    if (!stored_move_pseudo_legal(pos, s)) return 0;
    Move m = expand_stored_move(td, s);
    if (!move_is_legal_full(pos, m)) return 0;
    set_gives_check(pos, m);
    return m;
}
