#include "uci/command_loop.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "uci/engine_hooks.h"
#include "uci/options.h"
#include "uci/sync.h"

namespace {

constexpr int moves_search_offset = 18;  // past "position", a blank, an 8-byte keyword and a blank
constexpr int position_token_offset = 9;
constexpr int fen_text_offset = 13;

int32_t game_moves = 0;

bool starts_with(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

void handle_setoption(char* line) {
    sem_wait(&search_sem);
    char* line_feed = std::strchr(line, '\n');
    if (line_feed) *line_feed = 0;
    apply_setoption(line);
    sem_post(&search_sem);
}

void handle_ucinewgame(uint64_t* large_page_size) {
    sem_wait(&search_sem);
    init_search_memory(large_page_size);
    sem_post(&search_sem);
}

void handle_isready() {
    spin_lock(output_lock);
    std::fputs("readyok\n", stdout);
    std::fflush(stdout);
    spin_unlock(output_lock);
}

// Finds "moves" at or after byte 18 of the line; cuts the FEN part at the byte before it.
const char* split_moves(char* line) {
    size_t length = std::strlen(line);
    if (length < moves_search_offset) return nullptr;
    char* moves = std::strstr(line + moves_search_offset, "moves");
    if (!moves) return nullptr;
    moves[-1] = 0;
    size_t rest = std::strlen(moves);
    return rest > 5 ? moves + 6 : moves + rest;
}

void handle_position(char* line, uint64_t* large_page_size) {
    sem_wait(&search_sem);
    if (!search_memory_exists()) init_search_memory(large_page_size);
    const char* moves = split_moves(line);
    const char* token = line + position_token_offset;
    if (std::strlen(line) < position_token_offset) token = line + std::strlen(line);
    while (*token == ' ') token++;
    const char* fen = kStartFen;
    if (std::strncmp(token, "fen", 3) == 0 && std::strlen(line) >= fen_text_offset) fen = line + fen_text_offset;
    // A FEN that describes no legal position leaves thread 0's position as it was.
    int result = set_position(&thread_data->board, fen, moves, options.chess960 != 0);
    if (result != kPositionRefused) game_moves = result;
    sem_post(&search_sem);
}

}  // namespace

int64_t parse_decimal(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; *text >= '0' && *text <= '9'; text++) {
        unsigned digit = unsigned(*text - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

void run_command_loop(uint64_t* large_page_size) {
    static char line[line_buffer_size];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "uci\n", 4) == 0) print_uci_reply();
        else if (starts_with(line, "setoption")) handle_setoption(line);
        else if (starts_with(line, "ucinewgame")) handle_ucinewgame(large_page_size);
        else if (starts_with(line, "isready")) handle_isready();
        else if (starts_with(line, "ponderhit")) limits.go_mode.exchange(go_normal);
        else if (starts_with(line, "stop")) limits.stop_flag.exchange(1);
        else if (starts_with(line, "position")) handle_position(line, large_page_size);
        else if (starts_with(line, "go")) handle_go(line, game_moves, large_page_size);
        else if (starts_with(line, "quit")) return;
    }
}
