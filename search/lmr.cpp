/*
 * Fills the reductions from log2(m) * log2(d) * 22, starting at 1 because log2(0) is not finite.
 */
#include "search/lmr.h"

#include <cmath>

int32_t lmr_table[max_search_depth + 1][lmr_moves];

void init_lmr_table() {
    for (int d = 1; d <= max_search_depth; ++d)
        for (int m = 1; m < lmr_moves; ++m)
            lmr_table[d][m] = int32_t(std::log2(double(m)) * (std::log2(double(d)) * 22.0));
}
