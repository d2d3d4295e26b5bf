// Stand-ins for the subsystems that are not part of the engine yet.
#include <cstdio>
#include <cstring>

#include "data/embedded.h"
#include "uci/engine_hooks.h"
#include "uci/sync.h"

int32_t tb_largest = 0;

namespace {
constexpr size_t l1_fraction_offset = 47213600;
constexpr size_t l2_fraction_offset = 47213604;

int32_t image_i32(size_t offset) {
    int32_t value;
    std::memcpy(&value, kastelo_network_image + offset, sizeof value);
    return value;
}
}  // namespace

bool network_image_test() {
    int32_t l1 = image_i32(l1_fraction_offset);
    if (l1 != 4) {
        std::printf("Bit decimali L1 non corretti! Valore corretto %d\n", l1);
        return false;
    }
    int32_t l2 = image_i32(l2_fraction_offset);
    if (l2 != 3) {
        std::printf("Bit decimali L2 non corretti! Valore corretto %d\n", l2);
        return false;
    }
    return true;
}

void init_lmr_table() {}
void tb_fill_index_tables() {}
int tb_init(const char*) { return 4; }
void init_network() {}

void handle_go(char*, int32_t, uint64_t*) {
    sem_wait(&search_sem);
    sem_post(&search_sem);
}

void run_benchmark(const char*, uint64_t*) {}
