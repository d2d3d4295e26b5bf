// Reading a FEN text into a position.
#include "board/fen.h"

#include <cstring>

#include "board/position.h"

namespace {

constexpr int kMaxMenPerSide = 16;

inline bool is_field_end(char c) { return c == ' ' || c == '\0' || c == '\n' || c == '\r'; }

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

// Board field in white's view; own = white. Returns the text after the field or null.
const char* read_board(const char* c, Position* pos) {
    int rank = 7;
    int file = 0;
    for (; *c != ' '; ++c) {
        if (*c == '/') {
            if (file != 8 || rank == 0) return nullptr;
            --rank;
            file = 0;
        } else if (*c >= '1' && *c <= '8') {
            file += *c - '0';
            if (file > 8) return nullptr;
        } else {
            const int type = piece_type_of_letter(*c);
            if (type == kNoPiece || file >= 8) return nullptr;
            const Bitboard b = square_bit(rank * 8 + file);
            pos->occupied |= b;
            pos->boards[type] |= b;
            if (*c >= 'A' && *c <= 'Z') pos->own |= b;
            ++file;
        }
    }
    return rank == 0 && file == 8 ? c : nullptr;
}

bool men_are_sound(const Position& pos) {
    const Bitboard sides[2] = {pos.own, pos.occupied ^ pos.own};
    for (const Bitboard side : sides)
        if (popcount(pos.kings & side) != 1 || popcount(side) > kMaxMenPerSide) return false;
    return (pos.pawns & (kRank1 | kRank8)) == 0;
}

// One castling letter, in white's view. Returns false for a right that cannot exist.
bool add_castling_right(Position* pos, char letter) {
    const bool white = letter >= 'A' && letter <= 'Z';
    const Bitboard side = white ? pos->own : pos->occupied ^ pos->own;
    const Bitboard back_rank = white ? kRank1 : kRank8;
    const Bitboard king = pos->kings & side & back_rank;
    const Bitboard rooks = pos->rooks & side & back_rank;
    if (!king || !rooks) return false;
    const int king_file = file_of(lowest_square(king));
    const char lower = static_cast<char>(letter | 0x20);
    int rook_file;
    if (lower == 'k') {
        rook_file = file_of(highest_square(rooks));
    } else if (lower == 'q') {
        rook_file = file_of(lowest_square(rooks));
    } else if (lower >= 'a' && lower <= 'h') {
        rook_file = lower - 'a';
        if (!(rooks & back_rank & (kFileA << rook_file))) return false;
    } else {
        return false;
    }
    const bool kingside = rook_file > king_file;
    if ((lower == 'k' && !kingside) || (lower == 'q' && kingside) || rook_file == king_file) return false;
    if (is_chess960(*pos)) {
        if (king_file == 0 || king_file == 7) return false;
    } else if (king_file != 4 || rook_file != (kingside ? 7 : 0)) {
        return false;
    }
    const int shift = (white ? 0 : 8) + (kingside ? 0 : 4);
    if (((pos->castling >> shift) & 15) != kNoRookFile) return false;  // named twice
    pos->castling = static_cast<uint16_t>((pos->castling & ~(15 << shift)) | (rook_file << shift));
    return true;
}

const char* read_castling(const char* c, Position* pos) {
    if (*c == '-') return c + 1;
    for (; !is_field_end(*c); ++c)
        if (!add_castling_right(pos, *c)) return nullptr;
    return c;
}

// En-passant field in white's view; the pushed pawn must stand in front of the square.
const char* read_en_passant(const char* c, Position* pos, bool black) {
    if (*c == '-') return c + 1;
    if (c[0] < 'a' || c[0] > 'h' || c[1] != (black ? '3' : '6')) return nullptr;
    const int file = c[0] - 'a';
    const int target = (black ? 16 : 40) + file;
    const int pawn = black ? target + 8 : target - 8;
    const int origin = black ? target - 8 : target + 8;
    const Bitboard mover = black ? pos->occupied ^ pos->own : pos->own;
    if (!(pos->pawns & (pos->occupied ^ mover) & square_bit(pawn)) ||
        (pos->occupied & (square_bit(target) | square_bit(origin))))
        return nullptr;
    if (pos->pawns & mover & ep_neighbours[black ? 1 : 0][file]) pos->ep_file = static_cast<int16_t>(file);
    return c + 2;
}

const char* read_halfmove_clock(const char* c, Position* pos) {
    if (*c != ' ' || *(c + 1) == '\n' || *(c + 1) == '\r' || *(c + 1) == '\0') return c;
    ++c;
    int value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + (*c - '0');
        if (value > kMaxHalfmoveClock) return nullptr;
    }
    if (!is_field_end(*c)) return nullptr;
    pos->rule50 = static_cast<int16_t>(value);
    return c;
}

}  // namespace

bool parse_fen(const char* text, Position* pos, bool chess960) {
    std::memset(pos, 0, sizeof *pos);
    pos->flags = chess960 ? kFlagChess960 : 0;
    pos->castling = kNoCastling;
    pos->ep_file = kNoEpFile;
    const char* c = read_board(text, pos);
    if (!c || !men_are_sound(*pos)) return false;
    const bool black = c[1] == 'b';
    if ((c[1] != 'w' && !black) || c[2] != ' ') return false;
    c = read_castling(c + 3, pos);
    if (!c || *c != ' ') return false;
    c = read_en_passant(c + 1, pos, black);
    if (!c || !is_field_end(*c) || !read_halfmove_clock(c, pos)) return false;

    if (black) flip_position(pos);
    pos->key = compute_key(*pos);
    Position other_side = *pos;
    flip_position(&other_side);
    if (own_king_attacked(other_side)) return false;
    if (own_king_attacked(*pos)) pos->flags |= kFlagInCheck;
    return true;
}
