// The UCI command loop on the main thread.
#pragma once

#include <cstdint>

// Reads and performs commands until "quit" or the end of input. It never waits on a search
// for longer than that search takes to stop.
void run_command_loop(uint64_t* large_page_size);

// Parses an optional sign and decimal digits after leading white space; saturates at the
// 64-bit limits instead of wrapping. No digits give 0.
int64_t parse_decimal(const char* text);
