// Board state and move word: the position is always seen from the side to move.
#pragma once

#include <cstdint>

#include "board/bitboard.h"

enum PieceType : int {
    kNoPiece = 0,
    kPawn = 1,
    kKnight = 2,
    kBishop = 3,
    kRook = 4,
    kQueen = 5,
    kKing = 6,
};

constexpr int kBlackCode = 8;  // piece_code = type | 8 for a black piece

// Board index of the bitboards inside a Position (piece types use their own number).
constexpr int kOccupiedIndex = 0;
constexpr int kOwnIndex = 7;

// Position flags.
constexpr uint16_t kFlagRepetition = 1u << 0;
constexpr uint16_t kFlagInCheck = 1u << 2;
constexpr uint16_t kFlagBlackToMove = 1u << 3;
constexpr uint16_t kFlagChess960 = 1u << 4;  // castling by Chess960 rules; kept by every move

constexpr int kNoEpFile = 8;
constexpr uint16_t kNoCastling = 0x8888;
constexpr int kNoRookFile = 8;

// Squares used by castling, in the mover's view.
enum : int { kA1 = 0, kB1 = 1, kC1 = 2, kD1 = 3, kE1 = 4, kF1 = 5, kG1 = 6, kH1 = 7 };

struct Position {
    union {
        Bitboard boards[8];  // indexed by piece type; 0 = occupied, 7 = own
        struct {
            Bitboard occupied;
            Bitboard pawns;
            Bitboard knights;
            Bitboard bishops;
            Bitboard rooks;
            Bitboard queens;
            Bitboard kings;
            Bitboard own;
        };
    };
    uint64_t key;
    uint16_t castling;  // four rook-file nibbles: own K, own Q, opponent K, opponent Q
    int16_t rule50;
    int16_t ep_file;
    uint16_t flags;
};
static_assert(sizeof(Position) == 80, "a position is 80 bytes");

inline Bitboard opponent_pieces(const Position& pos) { return pos.occupied ^ pos.own; }
inline bool in_check(const Position& pos) { return (pos.flags & kFlagInCheck) != 0; }
inline bool black_to_move(const Position& pos) { return (pos.flags & kFlagBlackToMove) != 0; }

// Largest half-move clock a position keeps: a FEN's larger clock and quiet moves beyond it are
// held there.
constexpr int kMaxHalfmoveClock = 9999;

inline bool is_chess960(const Position& pos) { return (pos.flags & kFlagChess960) != 0; }
inline int own_king_square(const Position& pos) { return lowest_square(pos.kings & pos.own); }
inline int opponent_king_square(const Position& pos) { return lowest_square(pos.kings & ~pos.own); }

// Castling nibbles.
inline int own_kingside_rook(const Position& pos) { return pos.castling & 15; }
inline int own_queenside_rook(const Position& pos) { return (pos.castling >> 4) & 15; }
inline int opponent_kingside_rook(const Position& pos) { return (pos.castling >> 8) & 15; }
inline int opponent_queenside_rook(const Position& pos) { return (pos.castling >> 12) & 15; }

// Type of the piece on a square, 0 when empty (the type boards are disjoint).
inline int piece_on(const Position& pos, int square) {
    int type = 0;
    for (int t = kPawn; t <= kKing; ++t) type += t * static_cast<int>((pos.boards[t] >> square) & 1);
    return type;
}

// Move word.
using Move = uint32_t;

constexpr Move kNoMove = 0;
constexpr Move kMoveCastling = 1u << 21;
constexpr Move kMoveCapture = 1u << 22;
constexpr Move kMoveEnPassant = 1u << 23;
constexpr Move kMovePromotion = 1u << 24;
constexpr Move kMoveGivesCheck = 1u << 25;

constexpr int move_piece(Move m) { return m & 7; }
constexpr int move_from(Move m) { return (m >> 3) & 63; }
constexpr int move_to(Move m) { return (m >> 9) & 63; }
constexpr int move_captured(Move m) { return (m >> 15) & 7; }
constexpr int move_promoted(Move m) { return (m >> 18) & 7; }
constexpr int move_from_to(Move m) { return (m >> 3) & 4095; }  // index of move_keys

constexpr Move make_move(int piece, int from, int to) { return static_cast<Move>(piece | (from << 3) | (to << 9)); }
constexpr Move make_capture(int piece, int from, int to, int captured) {
    return make_move(piece, from, to) | static_cast<Move>(captured << 15) | kMoveCapture;
}
constexpr Move with_promotion(Move m, int promoted) { return m | static_cast<Move>(promoted << 18) | kMovePromotion; }

struct MoveEntry {
    Move move;
    int32_t sort_key;
};

constexpr int kMaxMoves = 256;
