// The engine's one pseudo-random generator (xorshift64*), the same on every build: it makes
// the hash keys at start-up and the weighted choice among book moves.
#pragma once

#include <cstdint>

// Next number of the stream; the state must not be 0.
inline uint64_t next_random(uint64_t* state) {
    *state ^= *state >> 12;
    *state ^= *state << 25;
    *state ^= *state >> 27;
    return *state * 0x2545f4914f6cdd1dULL;
}
