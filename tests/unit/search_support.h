// Test driver for the search: one small search memory block and positions from FEN; the fixed-depth
// root search is in tools/support/fixed_depth_search.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/move_text.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "common/options.h"
#include "network/image.h"
#include "network_test_image.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/lmr.h"
#include "search/memory.h"
#include "tools/support/fixed_depth_search.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace search_test {

// Fresh tables, histories and killers: every search starts from the same state.
inline ThreadData* fresh_thread() {
    static bool tables_ready = false;
    static uint64_t large_page_size = 0;
    if (!tables_ready) {
        set_option_defaults();
        init_board_tables();
        init_lmr_table();
        tables_ready = true;
    }
    // The hand-made network, whatever the build embeds (other tests may have loaded another).
    use_handmade_network();
    options.hash_mb = 1;
    options.threads = 1;
    options.large_pages = 0;
    init_search_memory(&large_page_size);
    prepare_single_search();
    return thread_data;
}

inline void set_fen(ThreadData* td, const char* fen, const char* moves = nullptr, bool chess960 = false) {
    ASSERT_NE(set_position(&td->board, fen, moves, chess960), kPositionRefused) << fen;
}

inline Move find_move(const Position& pos, const char* uci) {
    for (Move m : legal_moves(pos))
        if (std::strcmp(move_to_uci(m, pos).text, uci) == 0) return m;
    ADD_FAILURE() << "no legal move " << uci;
    return 0;
}

}  // namespace search_test
