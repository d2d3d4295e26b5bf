#pragma once
// The spin locks and the semaphore that hand the engine between the command reader and the search.

#include <semaphore.h>

#include <atomic>
#include <cstdint>

using SpinLock = std::atomic<int32_t>;

inline void spin_lock(SpinLock& lock) {
    while (lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}

inline void spin_unlock(SpinLock& lock) { lock.exchange(0, std::memory_order_release); }

extern SpinLock output_lock;
extern sem_t search_sem;
