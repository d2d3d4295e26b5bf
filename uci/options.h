#pragma once
// The option record written by the command loop and the limits of one search.

#include <atomic>
#include <cstdint>

constexpr int book_file_size = 512;

struct Options {
    int32_t hash_mb;
    uint8_t ponder;
    int32_t draw_score;
    uint8_t own_book;
    char book_file[book_file_size];
    uint8_t book_random;
    int32_t strength;
    int32_t threads;
    int32_t move_overhead;
    uint8_t large_pages;
    int32_t multi_pv;
    uint8_t chess960;
    uint8_t syzygy_50_move_rule;
    int32_t syzygy_probe_limit;
    int32_t syzygy_probe_depth;
};

enum GoMode : int32_t { go_normal = 0, go_ponder = 1, go_infinite = 2 };

constexpr int64_t default_time_ms = 1000000000000;
constexpr int64_t default_node_limit = INT64_MAX;
constexpr int32_t max_depth_limit = 200;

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
    std::atomic<uint8_t> stop_flag;
};

extern Options options;
extern SearchLimits limits;

// Every option to its default.
void set_option_defaults();

// Stores one option from a "setoption" line whose line feed has been removed and runs its
// action; a line that names no option changes nothing.
void apply_setoption(const char* line);

// Prints the identification and option lines and "uciok".
void print_uci_reply();
