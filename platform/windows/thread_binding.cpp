// Windows search-thread binding: with 9 or more search threads every thread binds itself to
// one NUMA node, through that node's processor-group affinity.
#include "platform/windows/thread_binding.h"

#include <cstdlib>

#include "search/memory.h"
#include "search/thread_binding.h"

namespace {

// With 8 or fewer search threads, bind_thread_to_node returns before it asks the system anything.
constexpr int32_t kFewestThreadsBound = 9;
// One query for all relationships brings back node and core records together; count_processors
// steps over the other kinds.
constexpr LOGICAL_PROCESSOR_RELATIONSHIP kAllRelationships = static_cast<LOGICAL_PROCESSOR_RELATIONSHIP>(0xFFFF);

// count_processors reads raw bytes with its own constants, so these checks stop the build if they
// ever disagree with the Windows headers.
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size) == kRecordSizeOffset);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor.Flags) == kRecordFlagsOffset);
static_assert(RelationProcessorCore == kRelationProcessorCore && RelationNumaNode == kRelationNumaNode);
static_assert(LTP_PC_SMT == kCoreMultithreaded);

using ProcessorInformationFunction = BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX,
                                                   PDWORD);

// GetProcAddress gives null for a name the system lacks, so the callers test the pointer before
// using it.
template <typename Function>
void look_up(HMODULE kernel, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

// A census of zeros leads to an empty node table, which leaves the thread unbound.
ProcessorCensus take_processor_census(HMODULE kernel) {
    ProcessorCensus census{0, 0, 0};
    ProcessorInformationFunction get_information = nullptr;
    look_up(kernel, "GetLogicalProcessorInformationEx", &get_information);
    if (!get_information) return census;
    DWORD length = 0;
    // A call without a buffer fails and tells the length needed.
    if (get_information(kAllRelationships, nullptr, &length) || length == 0) return census;
    auto* buffer = static_cast<uint8_t*>(std::malloc(length));
    if (!buffer) return census;
    // The second call sets length to the bytes it filled in, and count_processors walks just
    // those.
    if (get_information(kAllRelationships, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer), &length))
        census = count_processors(buffer, length);
    std::free(buffer);
    return census;
}

NodeAffinityFunctions look_up_node_functions(HMODULE kernel) {
    NodeAffinityFunctions functions{};
    look_up(kernel, "GetNumaNodeProcessorMaskEx", &functions.get_node_mask_ex);
    look_up(kernel, "SetThreadGroupAffinity", &functions.set_thread_group_affinity);
    look_up(kernel, "GetNumaNodeProcessorMask2", &functions.get_node_mask2);
    look_up(kernel, "GetMaximumProcessorGroupCount", &functions.get_max_group_count);
    return functions;
}

// The first two functions are required. The other two count only as a pair and serve nodes that
// span several processor groups.
void bind_current_thread(int32_t index, int32_t node, const NodeAffinityFunctions& functions) {
    if (!functions.get_node_mask_ex || !functions.set_thread_group_affinity) return;
    const USHORT node_number = static_cast<USHORT>(node);
    if (functions.get_node_mask2 && functions.get_max_group_count) {
        const USHORT groups = functions.get_max_group_count();
        // At least one element is requested, because calloc may return null for zero elements,
        // which would look like a failed allocation.
        auto* masks = static_cast<GROUP_AFFINITY*>(std::calloc(groups ? groups : 1, sizeof(GROUP_AFFINITY)));
        if (!masks) return;
        USHORT needed = 0;
        // The bounds on needed keep the modulo from dividing by zero and the index inside masks.
        // With needed 2, thread 5 takes masks[1].
        if (functions.get_node_mask2(node_number, masks, groups, &needed) && needed > 0 && needed <= groups)
            functions.set_thread_group_affinity(GetCurrentThread(), &masks[index % needed], nullptr);
        std::free(masks);
        return;
    }
    GROUP_AFFINITY affinity{};
    if (functions.get_node_mask_ex(node_number, &affinity))
        functions.set_thread_group_affinity(GetCurrentThread(), &affinity, nullptr);
}

// Each thread builds the same table on its own stack and reads its own entry. With 2 nodes, 8
// cores and 16 logical processors, threads 0 to 3 get node 0, 4 to 7 node 1, and from 8 on the
// nodes alternate, so thread 9 gets node 1.
void bind_thread_to_node(ThreadData* td) {
    if (thread_count < kFewestThreadsBound) return;
    const HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    if (!kernel) return;
    const ProcessorCensus census = take_processor_census(kernel);
    int32_t thread_node_table[kThreadNodeTableSize];
    const int32_t count = fill_thread_node_table(census, thread_node_table, kThreadNodeTableSize);
    // td must point into the thread_data array, since its distance from the start is the thread
    // index.
    const int32_t index = static_cast<int32_t>(td - thread_data);
    // Threads beyond the table stay unbound, such as thread 16 in that example.
    if (index >= count) return;
    bind_current_thread(index, thread_node_table[index], look_up_node_functions(kernel));
}
