// The steps of the Windows search-thread binding, for the binding itself and its tests.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/windows/node_table.h"

// The processor-group and NUMA functions, looked up at run time since older systems lack
// some of them; a missing one is null.
struct NodeAffinityFunctions {
    BOOL(WINAPI* get_node_mask_ex)(USHORT node, PGROUP_AFFINITY affinity);
    BOOL(WINAPI* set_thread_group_affinity)(HANDLE thread, const GROUP_AFFINITY* affinity, PGROUP_AFFINITY previous);
    BOOL(WINAPI* get_node_mask2)(USHORT node, PGROUP_AFFINITY masks, USHORT mask_count, PUSHORT needed);
    WORD(WINAPI* get_max_group_count)();
};

// Nodes, cores and logical processors as the system reports them; all 0 when the query is
// missing or fails.
ProcessorCensus take_processor_census(HMODULE kernel);
NodeAffinityFunctions look_up_node_functions(HMODULE kernel);
// Binds the calling thread, the index-th search thread, to node; spreads a node that spans
// several processor groups over them by thread index.
void bind_current_thread(int32_t index, int32_t node, const NodeAffinityFunctions& functions);
