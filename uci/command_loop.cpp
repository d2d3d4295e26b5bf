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

enum class OptionKind { spin, check, text, syzygy_path };

struct OptionHandler {
    const char* prefix;
    OptionKind kind;
    void* field;
    int64_t min;
    int64_t max;
};

const OptionHandler option_handlers[] = {
    {"setoption name Hash value ", OptionKind::spin, &options.hash_mb, 1, 67108864},
    {"setoption name Threads value ", OptionKind::spin, &options.threads, 1, 2048},
    {"setoption name Ponder value ", OptionKind::check, &options.ponder, 0, 0},
    {"setoption name OwnBook value ", OptionKind::check, &options.own_book, 0, 0},
    {"setoption name BookFile value ", OptionKind::text, options.book_file, 0, 0},
    {"setoption name BookRandom value ", OptionKind::check, &options.book_random, 0, 0},
    {"setoption name DrawScore value ", OptionKind::spin, &options.draw_score, -100, 100},
    {"setoption name MoveOverhead value ", OptionKind::spin, &options.move_overhead, 0, 5000},
    {"setoption name Strength value ", OptionKind::spin, &options.strength, 1, 100},
    {"setoption name MultiPV value ", OptionKind::spin, &options.multi_pv, 1, 256},
    {"setoption name LargePages value ", OptionKind::check, &options.large_pages, 0, 0},
    {"setoption name UCI_Chess960 value ", OptionKind::check, &options.chess960, 0, 0},
    {"setoption name SyzygyPath value ", OptionKind::syzygy_path, nullptr, 0, 0},
    {"setoption name Syzygy50MoveRule value ", OptionKind::check, &options.syzygy_50_move_rule, 0, 0},
    {"setoption name SyzygyProbeLimit value ", OptionKind::spin, &options.syzygy_probe_limit, 0, 7},
    {"setoption name SyzygyProbeDepth value ", OptionKind::spin, &options.syzygy_probe_depth, 0, 200},
};

bool starts_with(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

void store_option(const OptionHandler& handler, const char* value) {
    switch (handler.kind) {
        case OptionKind::spin: {
            int64_t number = parse_decimal(value);
            if (number < handler.min) number = handler.min;
            if (number > handler.max) number = handler.max;
            *static_cast<int32_t*>(handler.field) = int32_t(number);
            break;
        }
        case OptionKind::check:
            *static_cast<uint8_t*>(handler.field) = std::strcmp(value, "true") == 0;
            break;
        case OptionKind::text: {
            // Longer values are cut so that the field always keeps its terminator.
            char* field = static_cast<char*>(handler.field);
            std::strncpy(field, value, book_file_size - 1);
            field[book_file_size - 1] = 0;
            break;
        }
        case OptionKind::syzygy_path:
            tb_largest = tb_init(value);
            break;
    }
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

void apply_setoption(const char* line) {
    for (const OptionHandler& handler : option_handlers) {
        if (starts_with(line, handler.prefix)) {
            store_option(handler, line + std::strlen(handler.prefix));
            return;
        }
    }
}

void print_uci_reply() {
    std::printf("id name Kastelo 4.0 %s\nid author Tynsel\n", KASTELO_BUILD_TAG);
    std::printf("option name Hash type spin default %d min 1 max 67108864\n", 256);
    std::printf("option name Threads type spin default 1 min 1 max %d\n", 2048);
    std::puts("option name Ponder type check default false");
    std::puts("option name OwnBook type check default false");
    std::printf("option name BookFile type string default %s\n", options.book_file);
    std::puts("option name BookRandom type check default false");
    std::printf("option name DrawScore type spin default %d min -100 max 100\n", 0);
    std::printf("option name MoveOverhead type spin default %d min 0 max 5000\n", 100);
    std::printf("option name Strength type spin default %d min 1 max %d\n", 100, 100);
    std::printf("option name MultiPV type spin default 1 min 1 max %d\n", 256);
    std::puts("option name LargePages type check default false");
    std::puts("option name UCI_Chess960 type check default false");
    std::puts("option name SyzygyPath type string default <empty>");
    std::puts("option name Syzygy50MoveRule type check default true");
    std::puts("option name SyzygyProbeLimit type spin default 7 min 0 max 7");
    std::printf("option name SyzygyProbeDepth type spin default 0 min 0 max %d\n", 200);
    std::puts("uciok");
    std::fflush(stdout);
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
