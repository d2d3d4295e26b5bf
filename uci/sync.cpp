/*
 * Defines the shared output lock, initially free, and the semaphore main initialises.
 */
#include "uci/sync.h"

SpinLock output_lock{0};
sem_t search_sem;
