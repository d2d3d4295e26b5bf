#include "uci/options.h"

#include <cstring>

Options options;
SearchLimits limits;

void set_option_defaults() {
    options.hash_mb = 256;
    options.ponder = 0;
    options.draw_score = 0;
    options.own_book = 0;
    std::memset(options.book_file, 0, sizeof options.book_file);
    std::strcpy(options.book_file, "book.bin");
    options.book_random = 0;
    options.strength = 100;
    options.threads = 1;
    options.move_overhead = 100;
    options.large_pages = 0;
    options.multi_pv = 1;
    options.chess960 = 0;
    options.syzygy_50_move_rule = 1;
    options.syzygy_probe_limit = 7;
    options.syzygy_probe_depth = 0;
}
