// Stand-ins for the subsystems that are not part of the engine yet.
#include <cstdio>
#include <cstring>

#include "tablebase/root_probe.h"
#include "uci/engine_hooks.h"
#include "uci/sync.h"

int32_t tb_largest = 0;

void tb_fill_index_tables() {}
int tb_init(const char*) { return 4; }

// Called by think: the root tablebase probe always fails.
int32_t tb_root_probe(ThreadData*, RootMove*, RootMove**) { return tb_root_probe_failed; }
