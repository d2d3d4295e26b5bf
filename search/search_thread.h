#pragma once
// Search threads get a stack of their own size: a line that runs to the ply guard holds about
// a thousand search and quiescence frames of several KB each, more than the platforms' default
// thread stacks (2 MB on Windows) allow.

#include <pthread.h>

#include <cstddef>

constexpr size_t search_thread_stack_size = size_t(32) << 20;

inline int create_search_thread(pthread_t* handle, void* (*routine)(void*), void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, search_thread_stack_size);
    int result = pthread_create(handle, &attributes, routine, argument);
    pthread_attr_destroy(&attributes);
    return result;
}
