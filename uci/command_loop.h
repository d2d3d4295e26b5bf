#pragma once

#include <cstdint>

constexpr int line_buffer_size = 16384;

// Reads and performs commands until "quit" or the end of input.
void run_command_loop(uint64_t* large_page_size);

// Parses an optional sign and decimal digits after leading white space; saturates at the
// 64-bit limits instead of wrapping. No digits give 0.
int64_t parse_decimal(const char* text);
