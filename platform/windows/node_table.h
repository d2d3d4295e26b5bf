// Which NUMA node each search thread is bound to on Windows: the processor census taken from
// the system's processor records, and the thread-to-node table built from it. Pure functions,
// so that every build can test the rules.
#pragma once

#include <cstdint>
#include <cstring>

// The system's records are {Relationship (32 bits), Size (32 bits), details...}; a
// processor-core record's details start with its Flags byte.
constexpr uint32_t kRecordSizeOffset = 4;
constexpr uint32_t kRecordFlagsOffset = 8;
constexpr uint32_t kRelationProcessorCore = 0;
constexpr uint32_t kRelationNumaNode = 1;
constexpr uint8_t kCoreMultithreaded = 1;  // LTP_PC_SMT: two logical processors on the core

// One entry per thread index at most: the Threads maximum.
constexpr int32_t kThreadNodeTableSize = 2048;

struct ProcessorCensus {
    int32_t nodes;
    int32_t cores;
    int32_t logical;
};

// Counts the node and core records of a buffer of `length` bytes. A record whose size is 0 or
// runs past the buffer ends the walk, so a damaged buffer is never read beyond its end.
inline ProcessorCensus count_processors(const uint8_t* records, uint32_t length) {
    ProcessorCensus census{0, 0, 0};
    for (uint32_t at = 0; at + kRecordFlagsOffset < length;) {
        uint32_t relationship, size;
        std::memcpy(&relationship, records + at, sizeof relationship);
        std::memcpy(&size, records + at + kRecordSizeOffset, sizeof size);
        if (size <= kRecordFlagsOffset || size > length - at) break;
        if (relationship == kRelationProcessorCore) {
            census.cores++;
            census.logical += records[at + kRecordFlagsOffset] == kCoreMultithreaded ? 2 : 1;
        } else if (relationship == kRelationNumaNode) {
            census.nodes++;
        }
        at += size;
    }
    return census;
}

// Fills table with node numbers: every node the same number of entries, one per core (the
// cores left over by the division get none), then one per second logical processor of a
// multithreaded core, dealt over the nodes in turn. The fill stops at `capacity`; returns
// the count. No nodes: an empty table.
inline int32_t fill_thread_node_table(const ProcessorCensus& census, int32_t* table, int32_t capacity) {
    if (census.nodes <= 0) return 0;
    int32_t count = 0;
    const int32_t per_node = census.cores / census.nodes;
    for (int32_t node = 0; node < census.nodes; node++)
        for (int32_t k = 0; k < per_node && count < capacity; k++) table[count++] = node;
    for (int32_t k = 0; k < census.logical - census.cores && count < capacity; k++)
        table[count++] = k % census.nodes;
    return count;
}
