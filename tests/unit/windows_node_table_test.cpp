// The processor census and thread-to-node table of the Windows thread binding: pure rules,
// tested on every build from hand-made processor records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/windows/node_table.h"

namespace {

constexpr int32_t unbound = -1;

// System-shaped records: {relationship, size} then the details, Flags first.
struct Records {
    std::vector<uint8_t> bytes;
    void add(uint32_t relationship, uint32_t size, uint8_t flags = 0) {
        uint8_t record[80] = {};
        std::memcpy(record, &relationship, 4);
        std::memcpy(record + kRecordSizeOffset, &size, 4);
        record[kRecordFlagsOffset] = flags;
        bytes.insert(bytes.end(), record, record + size);
    }
    void cores(int count, bool multithreaded) {
        for (int i = 0; i < count; i++) add(kRelationProcessorCore, 48, multithreaded ? kCoreMultithreaded : 0);
    }
    void nodes(int count) {
        for (int i = 0; i < count; i++) add(kRelationNumaNode, 80);
    }
};

// Node of each thread index 0 .. threads - 1 as the binding finds it; unbound past the table.
std::vector<int32_t> nodes_of_threads(const Records& records, int threads) {
    const ProcessorCensus census = count_processors(records.bytes.data(), uint32_t(records.bytes.size()));
    std::vector<int32_t> table(kThreadNodeTableSize);
    const int32_t count = fill_thread_node_table(census, table.data(), kThreadNodeTableSize);
    std::vector<int32_t> nodes;
    for (int i = 0; i < threads; i++) nodes.push_back(i < count ? table[i] : unbound);
    return nodes;
}

}  // namespace

TEST(WindowsNodeTable, ThreadsGoToNodesByCoresThenExtraLogicalProcessors) {
    const int x = unbound;
    struct Case {
        const char* name;
        int nodes, cores;
        bool multithreaded;
        int threads;
        std::vector<int32_t> expected;
    } cases[] = {
        {"one node, 8 multithreaded cores, 12 threads", 1, 8, true, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two nodes, 6 plain cores, 9 threads", 2, 6, false, 9, {0, 0, 0, 1, 1, 1, x, x, x}},
        {"three nodes, 8 cores: two cores get no entry", 3, 8, false, 9, {0, 0, 1, 1, 2, 2, x, x, x}},
        {"two nodes, 16 multithreaded cores", 2, 16, true, 33,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, x}},
        {"three nodes, 4 multithreaded cores", 3, 4, true, 9, {0, 1, 2, 0, 1, 2, 0, x, x}},
        {"no node records", 0, 8, true, 9, {x, x, x, x, x, x, x, x, x}},
    };
    for (const Case& c : cases) {
        Records records;
        records.nodes(c.nodes);
        records.cores(c.cores, c.multithreaded);
        EXPECT_EQ(nodes_of_threads(records, c.threads), c.expected) << c.name;
    }
}

TEST(WindowsNodeTable, CensusCountsCoresNodesAndLogicalProcessors) {
    Records records;
    records.add(3, 48);  // a cache record: skipped
    records.nodes(2);
    records.cores(3, true);
    records.add(kRelationProcessorCore, 48, 2);  // only the value 1 marks multithreading
    records.add(4, 80, 1);                       // a group record: skipped, whatever its flags
    const ProcessorCensus census = count_processors(records.bytes.data(), uint32_t(records.bytes.size()));
    EXPECT_EQ(census.nodes, 2);
    EXPECT_EQ(census.cores, 4);
    EXPECT_EQ(census.logical, 7);
}

// A damaged buffer is never read past its end and never walked forever.
TEST(WindowsNodeTable, DamagedRecordsEndTheCensus) {
    Records zero_size;
    zero_size.nodes(1);
    zero_size.cores(2, false);
    zero_size.add(kRelationProcessorCore, 48);
    uint32_t nothing = 0;
    std::memcpy(&zero_size.bytes[zero_size.bytes.size() - 48 + kRecordSizeOffset], &nothing, 4);
    ProcessorCensus census = count_processors(zero_size.bytes.data(), uint32_t(zero_size.bytes.size()));
    EXPECT_EQ(census.cores, 2);

    Records overlong;
    overlong.nodes(1);
    overlong.cores(1, false);
    census = count_processors(overlong.bytes.data(), uint32_t(overlong.bytes.size() - 1));
    EXPECT_EQ(census.nodes, 1);
    EXPECT_EQ(census.cores, 0);
}

// More than 2,048 logical processors: the fill stops at the table's end and every index
// beyond it stays unbound.
TEST(WindowsNodeTable, LargeMachinesNeverOverrunTheTable) {
    const int32_t guard = 0x5A5A5A5A;
    const ProcessorCensus cases[] = {
        {4, 1536, 3072},  // the cores fit, the extra logical processors do not
        {2, 4096, 4096},  // the cores alone overflow
        {64, 2048, 4096},
    };
    for (const ProcessorCensus& census : cases) {
        std::vector<int32_t> table(kThreadNodeTableSize + 64, guard);
        const int32_t count = fill_thread_node_table(census, table.data(), kThreadNodeTableSize);
        EXPECT_EQ(count, kThreadNodeTableSize);
        for (int32_t i = 0; i < kThreadNodeTableSize; i++) ASSERT_LT(table[i], census.nodes) << i;
        for (size_t i = kThreadNodeTableSize; i < table.size(); i++) ASSERT_EQ(table[i], guard) << i;
    }
    std::vector<int32_t> table(kThreadNodeTableSize);
    const ProcessorCensus cores_fit{4, 1536, 3072};
    fill_thread_node_table(cores_fit, table.data(), kThreadNodeTableSize);
    EXPECT_EQ(table[1535], 3);
    EXPECT_EQ(table[1536], 0) << "extra logical processors start again at node 0";
    EXPECT_EQ(table[2047], 3);
}
