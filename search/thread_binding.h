// Binding of a search thread to a processor node, at the start of every search. Only the
// Windows build binds (platform/windows/thread_binding.cpp); elsewhere threads stay unbound.
#pragma once

#include "search/thread_data.h"

#ifdef _WIN32
// Binds the calling search thread, whose record is td, to its NUMA node when 9 or more
// threads search. Every failure leaves the thread unbound, silently.
void bind_thread_to_node(ThreadData* td);
#else
inline void bind_thread_to_node(ThreadData*) {}
#endif
