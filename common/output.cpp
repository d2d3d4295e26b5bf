// The lock on standard output.
#include "common/output.h"

#include <cstdio>

SpinLock output_lock{0};

void print_line(const char* text) {
    spin_lock(output_lock);
    std::fputs(text, stdout);
    std::fflush(stdout);
    spin_unlock(output_lock);
}
