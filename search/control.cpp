#include "search/control.h"

int64_t search_start_ms;
int64_t soft_deadline;
int64_t hard_deadline;
int64_t node_check_interval;
int32_t multi_pv_lines;
int32_t root_tb_score;
int32_t tb_probe_limit;
RootSnapshot root_snapshot;

int64_t next_node_check;

std::atomic<int32_t> completed_depth;
std::atomic<int64_t> vote_weight;
std::atomic<uint8_t> currmove_flag;
std::atomic<int32_t> depth_lock;
