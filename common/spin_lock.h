// A lock that waits by spinning, for short sections (one line of output, one depth's bookkeeping).
#pragma once

#include <atomic>
#include <cstdint>

using SpinLock = std::atomic<int32_t>;

inline void spin_lock(SpinLock& lock) {
    while (lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}

inline void spin_unlock(SpinLock& lock) { lock.exchange(0, std::memory_order_release); }
