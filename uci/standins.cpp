// Stand-ins for the subsystems that are not part of the engine yet.
#include <cstdio>
#include <cstring>

#include "search/book.h"
#include "tablebase/root_probe.h"
#include "uci/engine_hooks.h"
#include "uci/sync.h"

int32_t tb_largest = 0;

void tb_fill_index_tables() {}
int tb_init(const char*) { return 4; }

// Called by think: no opening book yet, and the root tablebase probe always fails.
bool probe_book() { return false; }
int32_t tb_root_probe(ThreadData*, RootMove*, RootMove**) { return tb_root_probe_failed; }
