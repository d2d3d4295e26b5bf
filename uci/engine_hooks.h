#pragma once
// What the front end calls in the other subsystems.

#include <cstdint>

extern int32_t tb_largest;

// Start-up steps, in the order the program entry calls them.
bool network_image_test();
void init_board_tables();
void init_lmr_table();
void tb_fill_index_tables();
int tb_init(const char* paths);
void init_network();

// The search memory block.
void init_search_memory(uint64_t* large_page_size);
bool search_memory_exists();
void release_search_memory(uint64_t large_page_size);

// Sets thread 0's position from a FEN text and a move text (or none); returns game_moves.
int set_position_of_thread0(const char* fen, const char* moves);

// "go" (takes search_sem; the search or this call releases it) and the benchmark.
void handle_go(char* line, int32_t game_moves, uint64_t* large_page_size);
void run_benchmark(const char* depth_text, uint64_t* large_page_size);
