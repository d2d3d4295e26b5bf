// Transposition table: one two-word entry per slot, shared lock-free by all search threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "search/memory.h"
#include "search/score.h"
#include "search/thread_data.h"

// 15-bit compressed move of an entry: from | to << 6 | flags.
using StoredMove = uint32_t;

constexpr StoredMove stored_castling = 0x1000;
constexpr StoredMove stored_en_passant = 0x2000;
constexpr StoredMove stored_promotion = 0x4000;

// Bound bits of the data word; neither bit means an upper bound.
constexpr uint64_t tt_upper_bound = 0;
constexpr uint64_t tt_lower_bound = 1ull << 23;
constexpr uint64_t tt_exact = 1ull << 24;

constexpr int tt_depth_offset = 55;
constexpr uint64_t tt_age_mask = 0xFE000000u;  // bits 25-31: the generation of the writing search

inline int tt_entry_depth(uint64_t data) { return int(data & 0xFF) - tt_depth_offset; }
inline StoredMove tt_entry_move(uint64_t data) { return StoredMove(data >> 8) & 0x7FFF; }
inline int tt_entry_score(uint64_t data) { return int16_t(uint16_t(data >> 32)); }
inline int tt_entry_eval(uint64_t data) { return int16_t(uint16_t(data >> 48)); }
inline bool tt_entry_exact(uint64_t data) { return data & tt_exact; }
inline bool tt_entry_lower(uint64_t data) { return data & tt_lower_bound; }
inline bool tt_entry_upper(uint64_t data) { return !(data & (tt_exact | tt_lower_bound)); }

// The entry was written by the current search.
inline bool tt_current_age(uint64_t data) { return (data & tt_age_mask) == (tt_age & tt_age_mask); }

// From this count on the table keeps entries per count: so near the draw, a score reached with
// another count would mislead, and an entry of the same count still serves its transpositions.
constexpr int tt_counted_rule50 = 90;
constexpr uint64_t tt_count_key_step = 0x9E3779B97F4A7C15ull;

// The key under which the table holds a position.
inline uint64_t tt_key(const Position& pos) {
    return pos.rule50 < tt_counted_rule50 ? pos.key : pos.key ^ (uint64_t(pos.rule50) * tt_count_key_step);
}

inline TTEntry& tt_slot(uint64_t key) { return tt[key & tt_mask]; }

// The words are read and written atomically, without locks: a torn pair fails the key check.
inline uint64_t tt_load(uint64_t& word) { return std::atomic_ref<uint64_t>(word).load(std::memory_order_relaxed); }

// True, with the data word, when the slot of key holds key's entry.
inline bool tt_probe(uint64_t key, uint64_t* data) {
    TTEntry& e = tt_slot(key);
    uint64_t check = tt_load(e.key_xor_data), d = tt_load(e.data);
    if ((check ^ d) != key) return false;
    *data = d;
    return true;
}

// Data word of whatever entry occupies key's slot (for the replacement tests).
inline uint64_t tt_slot_data(uint64_t key) { return tt_load(tt_slot(key).data); }

inline void tt_prefetch(uint64_t key) { __builtin_prefetch(&tt_slot(key)); }

void tt_store(uint64_t key, int depth, Move move, uint64_t bound, int score, int eval);
bool tt_should_replace(int node_type, uint64_t old_data, int depth);

// Mate and tablebase scores are held relative to the storing node.
inline int score_to_tt(int score, int ply) {
    return score > mate_band ? score + ply : score < -mate_band ? score - ply : score;
}
inline int score_from_tt(int score, int ply) {
    return score > mate_band ? score - ply : score < -mate_band ? score + ply : score;
}

// The fifty-move rule draws at a count of 100 unless that ply mates.
constexpr int fifty_move_plies = 100;

// A mate score held in the table needs mate_value - |score| plies from its node; a tablebase
// score, which holds no distance, is read the same way, which asks more plies than its path to
// the tables has. Where the fifty-move count leaves fewer, the entry is no mate: a win becomes an
// upper bound and a loss a lower bound just inside the band, so that it neither cuts as a mate
// nor gives a mate to the node.
inline uint64_t tt_fit_fifty_move_window(uint64_t data, int rule50) {
    int held = tt_entry_score(data);
    int magnitude = held < 0 ? -held : held;
    if (magnitude <= mate_band || mate_value - magnitude <= fifty_move_plies - rule50) return data;
    uint64_t bound = held > 0 ? tt_upper_bound : tt_lower_bound;
    int score = held > 0 ? mate_band : -mate_band;
    uint64_t kept = data & ~((uint64_t(0xFFFF) << 32) | tt_exact | tt_lower_bound);
    return kept | bound | (uint64_t(uint16_t(score)) << 32);
}

StoredMove pack_stored_move(Move move);
bool stored_move_pseudo_legal(const Position& pos, StoredMove s);
// The full move word of an accepted stored move, without its gives-check bit.
Move expand_stored_move(const ThreadData* td, StoredMove s);
// A legal move with its gives-check bit, or 0 when s is unusable here.
Move decode_stored_move(const ThreadData* td, StoredMove s);
