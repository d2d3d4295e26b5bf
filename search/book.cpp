// The opening book: the Polyglot key, the lookup in the book file, the choice among the
// entries and the "bestmove" line of a book move.
#include "search/book.h"

#include <cstdio>

#include "board/move_text.h"
#include "board/random.h"
#include "common/options.h"
#include "common/output.h"
#include "common/regular_file.h"
#include "search/clock.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/thread_data.h"
#include "search/memory.h"

namespace {

constexpr int kRecordSize = 16;
constexpr int kCastlingKeys = 768;  // white kingside, white queenside, black kingside, black queenside
constexpr int kEpKeys = 772;
constexpr int kWhiteToMoveKey = 780;
constexpr int kNoPolyglotPromotion = 0;
constexpr int kLastPolyglotPromotion = 4;  // 1 knight, 2 bishop, 3 rook, 4 queen
// Mixed into the clock seed so that the generator's state is never 0 (any value with high bits does).
constexpr uint64_t kBookSeedMix = 0x9e3779b97f4a7c15ULL;
// The parts of a move word that tell two root moves apart.
constexpr Move kIdentifyingBits = (4095u << 3) | (7u << 18) | kMoveCastling;

struct BookRecord {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

uint64_t big_endian(const unsigned char* bytes, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; i++) value = value << 8 | bytes[i];
    return value;
}

// One seek and one read; false when either fails (past the end included).
bool read_record(FILE* file, int64_t index, BookRecord* record) {
    unsigned char bytes[kRecordSize];
    if (std::fseek(file, long(index * kRecordSize), SEEK_SET) != 0) return false;
    if (std::fread(bytes, 1, kRecordSize, file) != size_t(kRecordSize)) return false;
    record->key = big_endian(bytes, 8);
    record->move = uint16_t(big_endian(bytes + 8, 2));
    record->weight = uint16_t(big_endian(bytes + 10, 2));
    return true;
}

// Lower-bound binary search for the key, then the records of the key in file order.
bool collect_entries(FILE* file, uint64_t key, BookEntries* found) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    long size = std::ftell(file);
    if (size < 0) return false;
    int64_t count = size / kRecordSize;  // a trailing partial record is never read
    BookRecord record;
    int64_t lo = 0, hi = count - 1;
    do {
        int64_t mid = (lo + hi) / 2;
        if (!read_record(file, mid, &record)) return false;
        if (record.key < key) lo = mid + 1;
        else hi = mid;
    } while (lo < hi);
    for (int64_t index = lo; index < count && found->count < kMaxBookEntries; index++) {
        if (!read_record(file, index, &record)) return false;
        if (record.key != key) break;
        found->entries[found->count++] = {record.move, record.weight};
        found->total_weight += record.weight;
    }
    return found->count > 0;
}

}  // namespace

uint64_t polyglot_key(const Position& pos) {
    const bool black = black_to_move(pos);
    const int mirror = black ? 56 : 0;
    uint64_t key = 0;
    for (Bitboard pieces = pos.occupied; pieces; pieces &= pieces - 1) {
        const int square = lowest_square(pieces);
        const bool white = (((pos.own >> square) & 1) != 0) != black;
        const int type = piece_on(pos, square);
        key ^= polyglot_keys[64 * (2 * (type - 1) + (white ? 1 : 0)) + (square ^ mirror)];
    }
    // Own rights are white's when white is to move.
    const int own = black ? 2 : 0, opponent = black ? 0 : 2;
    if (own_kingside_rook(pos) != kNoRookFile) key ^= polyglot_keys[kCastlingKeys + own];
    if (own_queenside_rook(pos) != kNoRookFile) key ^= polyglot_keys[kCastlingKeys + own + 1];
    if (opponent_kingside_rook(pos) != kNoRookFile) key ^= polyglot_keys[kCastlingKeys + opponent];
    if (opponent_queenside_rook(pos) != kNoRookFile) key ^= polyglot_keys[kCastlingKeys + opponent + 1];
    // The engine keeps an en-passant file only when a pawn can take, as the book format wants.
    if (pos.ep_file != kNoEpFile) key ^= polyglot_keys[kEpKeys + pos.ep_file];
    if (!black) key ^= polyglot_keys[kWhiteToMoveKey];
    return key;
}

Move root_move_of_book_move(const ThreadData* td, Move move) {
    if (move == kNoMove) return kNoMove;
    for (const RootMove* entry = td->root_moves; entry < td->root_moves_end; entry++)
        if ((entry->move & kIdentifyingBits) == (move & kIdentifyingBits)) return entry->move;
    return kNoMove;
}

bool read_book_entries(const char* path, uint64_t key, BookEntries* found) {
    found->count = 0;
    found->total_weight = 0;
    FILE* file = open_regular_stream(path);
    if (!file) return false;
    bool ok = collect_entries(file, key, found);
    std::fclose(file);
    if (!ok) found->count = 0, found->total_weight = 0;
    return ok;
}

int32_t choose_book_entry(const BookEntries& found, bool random, uint64_t random_value) {
    if (random) {
        if (found.total_weight == 0) return -1;
        int64_t r = int64_t(random_value % found.total_weight);
        for (int32_t i = 0; i < found.count; i++) {
            r -= found.entries[i].weight;
            if (r < 0) return i;
        }
        return -1;
    }
    int32_t chosen = -1;
    uint16_t best_weight = 0;
    for (int32_t i = 0; i < found.count; i++) {
        if (found.entries[i].weight > best_weight) {
            best_weight = found.entries[i].weight;
            chosen = i;
        }
    }
    return chosen;
}

uint64_t book_random_value(int64_t clock_ms) {
    uint64_t state = uint64_t(uint32_t(clock_ms)) ^ kBookSeedMix;
    return next_random(&state);
}

Move move_from_polyglot(const Position& pos, uint16_t polyglot_move) {
    const int mirror = black_to_move(pos) ? 56 : 0;
    const int to = (polyglot_move & 63) ^ mirror;
    const int from = ((polyglot_move >> 6) & 63) ^ mirror;
    const int promotion = (polyglot_move >> 12) & 7;
    if (promotion > kLastPolyglotPromotion) return kNoMove;
    // Castling is written as the king taking its own rook, in Chess960 as in standard chess.
    const bool own_king = ((pos.kings & pos.own) >> from & 1) != 0;
    if (own_king && own_kingside_rook(pos) != kNoRookFile && to == own_kingside_rook(pos))
        return make_move(kKing, from, kG1) | kMoveCastling;
    if (own_king && own_queenside_rook(pos) != kNoRookFile && to == own_queenside_rook(pos))
        return make_move(kKing, from, kC1) | kMoveCastling;
    Move move = make_move(piece_on(pos, from), from, to);
    if (promotion != kNoPolyglotPromotion) move = with_promotion(move, promotion + 1);
    return move;
}

Move find_book_move(const ThreadData* td) {
    const Position& pos = *td->board.current_pos;
    BookEntries found;
    if (!read_book_entries(options.book_file, polyglot_key(pos), &found)) return kNoMove;
    const bool random = options.book_random != 0;
    int32_t chosen = choose_book_entry(found, random, random ? book_random_value(now_ms()) : 0);
    if (chosen < 0) return kNoMove;
    Move move = move_from_polyglot(pos, found.entries[chosen].move);
    // A damaged or foreign book must not make the engine play an illegal or excluded move.
    return root_move_of_book_move(td, move);
}

bool probe_book() {
    const ThreadData* td = thread_data;
    Move move = find_book_move(td);
    if (move == kNoMove) return false;
    // In a ponder search the move waits for "ponderhit" or "stop" (a book is never asked in an
    // infinite one).
    sleep_until_ponderhit_or_stop();
    search_answered.store(true);
    spin_lock(output_lock);
    std::printf("bestmove %s\n", move_to_uci(move, *td->board.current_pos).text);
    std::fflush(stdout);
    spin_unlock(output_lock);
    return true;
}
