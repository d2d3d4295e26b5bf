// Process-wide state of one search, and the front end's signals to it.
#include "search/control.h"

#include <pthread.h>

#include "search/clock.h"

SearchLimits limits;
sem_t search_sem;

int64_t search_start_ms;
int64_t soft_deadline;
std::atomic<int64_t> hard_deadline;
int64_t node_check_interval;
int32_t multi_pv_lines;
int32_t root_tb_score;
int32_t tb_probe_limit;
RootSnapshot root_snapshot;
std::atomic<bool> search_answered;

int64_t next_node_check;

std::atomic<int32_t> completed_depth;
std::atomic<int64_t> vote_weight;
std::atomic<uint8_t> currmove_flag;
std::atomic<int32_t> depth_lock;

namespace {

// Only the sleep of a waiting search uses them: the flags stay atomics that the search threads
// poll without a lock. A signal changes its flag before it takes the mutex, and a sleeper tests
// the flags under the mutex, so no wake-up is lost.
pthread_mutex_t release_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t release_signal = PTHREAD_COND_INITIALIZER;
bool search_asleep = false;  // under release_mutex

void wake_sleeping_search() {
    pthread_mutex_lock(&release_mutex);
    pthread_cond_broadcast(&release_signal);
    pthread_mutex_unlock(&release_mutex);
}

bool waiting_for_ponderhit_or_stop() { return limits.go_mode.load() != go_normal && !limits.stop_flag.load(); }

}  // namespace

void stop_search() {
    limits.stop_flag.exchange(1);
    wake_sleeping_search();
}

// Under the mutex, so that a search cannot fall asleep between the test and the change of mode.
bool ponderhit_search() {
    pthread_mutex_lock(&release_mutex);
    limits.go_mode.exchange(go_normal);
    const bool ends = search_asleep || now_ms() > hard_deadline.load();
    if (ends) limits.stop_flag.exchange(1);
    pthread_cond_broadcast(&release_signal);
    pthread_mutex_unlock(&release_mutex);
    return ends;
}

void sleep_until_ponderhit_or_stop() {
    pthread_mutex_lock(&release_mutex);
    search_asleep = true;
    while (waiting_for_ponderhit_or_stop()) pthread_cond_wait(&release_signal, &release_mutex);
    search_asleep = false;
    pthread_mutex_unlock(&release_mutex);
}
