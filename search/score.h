// Score conventions and node types shared by the search, quiescence search and table.
#pragma once

#include <cstdint>

constexpr int score_none = -32767;      // "no score": also the lower end of every window
constexpr int score_infinite = 32767;
constexpr int mate_value = 32766;        // mated at ply p scores p - mate_value
constexpr int mate_band = 27765;         // |score| above this: mate or tablebase score

// Node types of the principal-variation search; cut_node ^ all_node toggles.
constexpr int pv_node = 0x1000000;
constexpr int cut_node = 0x800000;
constexpr int all_node = 0;
