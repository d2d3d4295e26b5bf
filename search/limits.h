// The limits of one search, as "go" gives them, and its mode (normal, ponder, infinite).
#pragma once

#include <atomic>
#include <cstdint>

enum GoMode : int32_t { go_normal = 0, go_ponder = 1, go_infinite = 2 };

constexpr int64_t default_time_ms = 1000000000000;
constexpr int64_t default_node_limit = INT64_MAX;
constexpr int32_t max_depth_limit = 200;
constexpr int64_t no_move_time = -1;

// go_mode and stop_flag change during a search ("ponderhit", "stop", time-out) and are
// polled by every search thread, hence atomic.
struct SearchLimits {
    std::atomic<int32_t> go_mode;
    int64_t time_ms;
    int64_t inc_ms;
    int64_t node_limit;
    int32_t moves_to_go;
    int32_t depth_limit;
    int32_t game_moves;
    int64_t move_time_ms;  // "movetime": search this long (less MoveOverhead); no_move_time when not given
    std::atomic<uint8_t> stop_flag;
};

extern SearchLimits limits;
