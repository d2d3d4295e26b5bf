// Reading a FEN text into a position.
#include "board/fen.h"

#include <cstring>

#include "board/position.h"

namespace {

constexpr int kMaxMenPerSide = 16;

inline bool is_text_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }
inline bool is_field_end(char c) { return c == ' ' || is_text_end(c); }

// The next field: blanks skipped; points at the text's end when no field is left.
const char* next_field(const char* c) {
    while (!is_field_end(*c)) ++c;
    while (*c == ' ') ++c;
    return c;
}

int piece_type_of_letter(char letter) {
    switch (letter | 0x20) {
        case 'p':
            return kPawn;
        case 'n':
            return kKnight;
        case 'b':
            return kBishop;
        case 'r':
            return kRook;
        case 'q':
            return kQueen;
        case 'k':
            return kKing;
        default:
            return kNoPiece;
    }
}

// Board field in white's view; own = white. False unless it describes exactly 64 squares.
bool read_board(const char* c, Position* pos) {
    int rank = 7;
    int file = 0;
    for (; !is_field_end(*c); ++c) {
        if (*c == '/') {
            if (file != 8 || rank == 0) return false;
            --rank;
            file = 0;
        } else if (*c >= '1' && *c <= '8') {
            file += *c - '0';
            if (file > 8) return false;
        } else {
            const int type = piece_type_of_letter(*c);
            if (type == kNoPiece || file >= 8) return false;
            const Bitboard b = square_bit(rank * 8 + file);
            pos->occupied |= b;
            pos->boards[type] |= b;
            if (*c >= 'A' && *c <= 'Z') pos->own |= b;
            ++file;
        }
    }
    return rank == 0 && file == 8;
}

// Why the men cannot be searched, or null.
const char* men_refusal(const Position& pos) {
    const Bitboard sides[2] = {pos.own, pos.occupied ^ pos.own};
    for (const Bitboard side : sides) {
        if (popcount(pos.kings & side) != 1) return "not exactly one king a side";
        if (popcount(side) > kMaxMenPerSide) return "more than 16 men a side";
    }
    if (pos.pawns & (kRank1 | kRank8)) return "a pawn on the first or last rank";
    return nullptr;
}

// One castling letter, in white's view. A right whose king or rook is not in place is not given.
void add_castling_right(Position* pos, char letter) {
    const bool white = letter >= 'A' && letter <= 'Z';
    const Bitboard side = white ? pos->own : pos->occupied ^ pos->own;
    const Bitboard back_rank = white ? kRank1 : kRank8;
    const Bitboard king = pos->kings & side & back_rank;
    const Bitboard rooks = pos->rooks & side & back_rank;
    if (!king || !rooks) return;
    const int king_file = file_of(lowest_square(king));
    const char lower = static_cast<char>(letter | 0x20);
    int rook_file;
    if (lower == 'k') {
        rook_file = file_of(highest_square(rooks));
    } else if (lower == 'q') {
        rook_file = file_of(lowest_square(rooks));
    } else if (lower >= 'a' && lower <= 'h') {
        rook_file = lower - 'a';
        if (!(rooks & (kFileA << rook_file))) return;
    } else {
        return;
    }
    const bool kingside = rook_file > king_file;
    if ((lower == 'k' && !kingside) || (lower == 'q' && kingside) || rook_file == king_file) return;
    if (is_chess960(*pos)) {
        if (king_file == 0 || king_file == 7) return;
    } else if (king_file != 4 || rook_file != (kingside ? 7 : 0)) {
        return;
    }
    const int shift = (white ? 0 : 8) + (kingside ? 0 : 4);
    pos->castling = static_cast<uint16_t>((pos->castling & ~(15 << shift)) | (rook_file << shift));
}

void read_castling(const char* c, Position* pos) {
    for (; !is_field_end(*c); ++c) add_castling_right(pos, *c);
}

// En-passant field in white's view. The right is given only when a pawn was just pushed past the
// square and a pawn of the side to move can capture onto it.
void read_en_passant(const char* c, Position* pos, bool black) {
    if (c[0] < 'a' || c[0] > 'h' || c[1] != (black ? '3' : '6')) return;
    const int file = c[0] - 'a';
    const int target = (black ? 16 : 40) + file;
    const int pawn = black ? target + 8 : target - 8;
    const int origin = black ? target - 8 : target + 8;
    const Bitboard mover = black ? pos->occupied ^ pos->own : pos->own;
    if (!(pos->pawns & (pos->occupied ^ mover) & square_bit(pawn)) ||
        (pos->occupied & (square_bit(target) | square_bit(origin))))
        return;
    if (pos->pawns & mover & ep_neighbours[black ? 1 : 0][file]) pos->ep_file = static_cast<int16_t>(file);
}

// A run of digits, held at the largest clock a position keeps; anything else leaves 0.
void read_halfmove_clock(const char* c, Position* pos) {
    int value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + (*c - '0');
        if (value > kMaxHalfmoveClock) value = kMaxHalfmoveClock;
    }
    pos->rule50 = static_cast<int16_t>(value);
}

}  // namespace

bool parse_fen(const char* text, Position* pos, bool chess960, const char** refusal) {
    const char* unused;
    if (!refusal) refusal = &unused;
    *refusal = nullptr;
    std::memset(pos, 0, sizeof *pos);
    pos->flags = chess960 ? kFlagChess960 : 0;
    pos->castling = kNoCastling;
    pos->ep_file = kNoEpFile;
    if (!text || !read_board(text, pos)) {
        *refusal = "the board does not describe 64 squares";
        return false;
    }
    if ((*refusal = men_refusal(*pos))) return false;
    // Missing fields: white to move, no castling, no en passant, clock 0.
    const char* field = next_field(text);
    const bool black = *field == 'b';
    field = next_field(field);
    read_castling(field, pos);
    field = next_field(field);
    read_en_passant(field, pos, black);
    read_halfmove_clock(next_field(field), pos);

    if (black) flip_position(pos);
    pos->key = compute_key(*pos);
    Position other_side = *pos;
    flip_position(&other_side);
    if (own_king_attacked(other_side)) {
        *refusal = "the side not to move is in check";
        return false;
    }
    if (own_king_attacked(*pos)) pos->flags |= kFlagInCheck;
    return true;
}
