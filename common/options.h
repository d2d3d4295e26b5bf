// The option record: the front end writes it (uci/options.cpp holds the table of names, defaults
// and ranges); the search, the book and the memory set-up read it.
#pragma once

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

extern Options options;
