// The lock on standard output: the search's info and bestmove lines and the front end's replies
// are each written whole under it, so that lines from different threads never mix.
#pragma once

#include "common/spin_lock.h"

extern SpinLock output_lock;

// Writes one whole line (the text ends with its line feed) under the lock, and flushes.
void print_line(const char* text);
