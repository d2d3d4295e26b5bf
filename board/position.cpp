// Position-wide helpers.
#include "board/position.h"

// Computes the hash key from scratch by XORing one random number for each piece, each castling
// right still held, the en-passant file if set and Black to move.
uint64_t compute_key(const Position& pos) {
    const int own_colour = black_to_move(pos) ? 1 : 0;
    uint64_t key = 0;
    for (int type = kPawn; type <= kKing; ++type) {
        for (Bitboard b = pos.boards[type] & pos.own; b;) key ^= piece_keys[type | (own_colour << 3)][pop_lowest(b)];
        // Pieces are keyed by their square in their owner's view, so flip_position only has to
        // toggle side_key: White's rook on a1 uses 0 with White to move, and 56 ^ 56 = 0 with
        // Black to move.
        for (Bitboard b = pos.boards[type] & ~pos.own; b;)
            key ^= piece_keys[type | ((own_colour ^ 1) << 3)][pop_lowest(b) ^ 56];
    }
    const int rights[4] = {own_kingside_rook(pos), own_queenside_rook(pos), opponent_kingside_rook(pos),
                           opponent_queenside_rook(pos)};
    if (rights[0] != kNoRookFile) key ^= castle_keys[kingside_castle_key(own_colour)];
    if (rights[1] != kNoRookFile) key ^= castle_keys[queenside_castle_key(own_colour)];
    if (rights[2] != kNoRookFile) key ^= castle_keys[kingside_castle_key(own_colour ^ 1)];
    if (rights[3] != kNoRookFile) key ^= castle_keys[queenside_castle_key(own_colour ^ 1)];
    if (pos.ep_file != kNoEpFile) key ^= ep_keys[pos.ep_file];
    if (own_colour) key ^= side_key;
    return key;
}
