// The opening book: moves for thread 0's root position from a book file in the Polyglot
// format (16-byte big-endian records sorted by key), asked by think before it searches.
#pragma once

#include <cstdint>

#include "board/types.h"

struct ThreadData;

constexpr int kPolyglotKeyCount = 781;
// The published Polyglot random numbers: 64 × (2 × (type − 1) + white) + square for a piece,
// then the castling rights, the en-passant files and white to move.
extern const uint64_t polyglot_keys[kPolyglotKeyCount];

// Polyglot key of a position (white's kingside, queenside, black's kingside, queenside rights;
// the en-passant file only when a pawn of the side to move can take).
uint64_t polyglot_key(const Position& pos);

constexpr int kMaxBookEntries = 256;

struct BookEntry {
    uint16_t move;    // target file, rank, origin file, rank (3 bits each), promotion piece
    uint16_t weight;  // 0: never chosen
};

// The entries of one key in file order; entries past the first kMaxBookEntries are left out.
struct BookEntries {
    BookEntry entries[kMaxBookEntries];
    int32_t count;
    uint32_t total_weight;
};

// Reads the entries of `key` from the book file at `path` by a binary search, one seek and one
// 16-byte read per step. False, with no entries, when the file cannot be read or lacks the key.
bool read_book_entries(const char* path, uint64_t key, BookEntries* found);

// Index of the chosen entry, or -1 when no entry has a weight above 0. Without `random` the
// first entry of greatest weight; with it the entry whose share of the total weight holds
// random_value modulo the total.
int32_t choose_book_entry(const BookEntries& found, bool random, uint64_t random_value);

// A number for the random choice from the engine's generator, seeded with the clock in
// milliseconds (modulo 2 to the power 32).
uint64_t book_random_value(int64_t clock_ms);

// The move that a Polyglot move describes in pos (castling written as the king taking its own
// rook), with only the fields that identify it: piece for castling, squares, promotion, castling.
Move move_from_polyglot(const Position& pos, uint16_t polyglot_move);

// The root move of the record that agrees with a book move in squares, promotion piece and
// castling; kNoMove when there is none (an illegal move, or one that "searchmoves" left out).
Move root_move_of_book_move(const ThreadData* td, Move move);

// The root move of the record that the book gives for its current position, under the options
// BookFile and BookRandom; kNoMove when the book has none or gives a move that is not among
// the record's root moves (illegal, or left out by "searchmoves").
Move find_book_move(const ThreadData* td);

// Looks thread 0's root position up in the book; when it finds a move it waits out a ponder
// search ("ponderhit" or "stop"), prints the "bestmove" line itself and returns true.
bool probe_book();
