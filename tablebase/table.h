// One table lookup: the WDL value or the raw DTZ distance of a position in the table of its
// material, loading the table on first use.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "tablebase/registry.h"

constexpr int kTbWdl = 0;
constexpr int kTbDtz = 1;

// Material key of a position from its men by their real colours.
uint64_t tb_material_key(const Position& pos);

// WDL (type 0): -2..2 for the side to move. DTZ (type 1): the distance stored for a position
// of WDL value wdl, mapped and scaled to plies. The caller sets *success to 1 first; a failed
// probe writes 0, a DTZ table that holds the other side to move writes -1; both return 0.
// King against king answers 0 as a WDL probe without a table.
int tb_probe_table(const Position& pos, int wdl, int* success, int type);

// Loads one table of an entry under tb_lock; false when it is missing or damaged (then the
// hash slot is detached).
bool tb_load_table(TbEntry* entry, int type, TbHashSlot* slot);

// DTZ probes failed because the stored value lies past the end of its value map: none with
// sound tables. The comparison tool reads it.
extern std::atomic<uint64_t> tb_value_map_overflows;
