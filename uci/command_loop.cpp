// Reading commands and performing them: options, memory, position, and the signals to a search.
#include "uci/command_loop.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/options.h"
#include "common/output.h"
#include "search/control.h"
#include "uci/engine_hooks.h"
#include "uci/input.h"
#include "uci/options.h"

namespace {

constexpr int moves_search_offset = 18;  // past "position", a blank, an 8-byte keyword and a blank
constexpr int position_token_offset = 9;
constexpr int fen_text_offset = 13;

constexpr size_t max_shown_token = 16;  // bytes of a bad move token repeated in its info line

int32_t game_moves = 0;
// The last "position" was refused: "go" answers "bestmove 0000" until a position is set again.
bool position_refused = false;

bool starts_with(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The same in any case. The comparison ends at the line's first byte that differs, so a
// shorter line is never read past its end.
bool starts_with_any_case(const char* line, const char* prefix) {
    return token_is_any_case(Token{line, std::strlen(prefix)}, prefix);
}

// "uci" is the one command that must stand alone on its line.
bool is_uci(const char* line) {
    Token word;
    return next_token(line, word) && token_is(word, "uci") && *skip_blanks(line) == 0;
}

// Makes the engine idle for a command that changes options, memory or the position: a running
// search is stopped as "stop" would stop it, and its "bestmove" line is out before this returns.
// The "setoption" lines kept during the search are applied then. The caller releases
// search_sem, or hands it to the search it starts.
void take_engine() {
    if (sem_trywait(&search_sem) != 0) {
        stop_search();
        sem_wait(&search_sem);
    }
    apply_deferred_setoptions();
}

// The same when no search runs, or the one that ran has printed its "bestmove" (a GUI may send
// its next lines before the search has released the engine); false, and nothing taken, while a
// search runs.
bool take_idle_engine() {
    if (sem_trywait(&search_sem) != 0) {
        if (!search_answered.load()) return false;
        sem_wait(&search_sem);
    }
    apply_deferred_setoptions();
    return true;
}

// During a search the line is kept for its end: the search goes on with the options it started
// with, and the reader stays free for "stop" and "ponderhit".
void handle_setoption(const char* line) {
    if (!take_idle_engine()) {
        defer_setoption(line);
        return;
    }
    apply_setoption(line);
    sem_post(&search_sem);
}

// "stop", and a "ponderhit" that ends the search at once: the reader waits for the "bestmove",
// so that it comes before the answer to any later line ("readyok" above all).
void finish_search() {
    take_engine();
    sem_post(&search_sem);
}

void handle_ucinewgame(uint64_t* large_page_size) {
    take_engine();
    init_search_memory(large_page_size);
    position_refused = false;
    sem_post(&search_sem);
}

// A GUI sends "isready" after its options and expects the set-up done: the search memory is made
// here when there is none or Hash, Threads or LargePages changed, so that no timed "go" pays for
// it. A running search keeps its block and "isready" answers at once: the next "position" or
// "go", which wait for the search, bring the block up to date.
void handle_isready(uint64_t* large_page_size) {
    if (take_idle_engine()) {
        update_search_memory(large_page_size);
        sem_post(&search_sem);
    }
    print_line("readyok\n");
}

// Tells a GUI's log why the engine will not answer for the position it sent.
void report_position(const PositionReport& report) {
    char text[160];
    if (report.refusal) {
        std::snprintf(text, sizeof text, "info string Refused the position: %s\n", report.refusal);
        print_line(text);
    } else if (report.bad_move) {
        char token[max_shown_token + 1];
        size_t length = 0;
        for (const char* c = report.bad_move; length < max_shown_token && *c && *c != ' ' && *c != '\n'; c++)
            token[length++] = std::isprint(static_cast<unsigned char>(*c)) ? *c : '?';
        token[length] = 0;
        std::snprintf(text, sizeof text, "info string Stopped the moves at %s: not a legal move\n", token);
        print_line(text);
    }
}

// The word "moves" at or after byte 18 of a line whose words are joined by single blanks.
char* find_moves_word(char* line) {
    if (std::strlen(line) < moves_search_offset) return nullptr;
    for (char* at = line + moves_search_offset; (at = std::strstr(at, "moves")) != nullptr; at += 5) {
        if (at[-1] == ' ' && (at[5] == ' ' || at[5] == '\0')) return at;
    }
    return nullptr;
}

// Finds the word "moves"; cuts the FEN part at the byte before it.
const char* split_moves(char* line) {
    char* moves = find_moves_word(line);
    if (!moves) return nullptr;
    moves[-1] = 0;
    size_t rest = std::strlen(moves);
    return rest > 5 ? moves + 6 : moves + rest;
}

// The line's words are joined by single blanks first, so that the FEN and the moves read the
// same whatever blanks and tabs a GUI puts between them.
void handle_position(char* line, uint64_t* large_page_size) {
    take_engine();
    collapse_blanks(line);
    update_search_memory(large_page_size);
    const char* moves = split_moves(line);
    const char* token = line + position_token_offset;
    if (std::strlen(line) < position_token_offset) token = line + std::strlen(line);
    while (*token == ' ') token++;
    const char* fen = kStartFen;
    // "fen" with no text after it names no position: refused, like any FEN without a board.
    if (std::strncmp(token, "fen", 3) == 0) fen = std::strlen(line) >= fen_text_offset ? line + fen_text_offset : "";
    PositionReport report;
    int result = set_position(&thread_data->board, fen, moves, options.chess960 != 0, &report);
    position_refused = result == kPositionRefused;
    if (!position_refused) game_moves = result;
    report_position(report);
    sem_post(&search_sem);
}

void handle_go(char* line, uint64_t* large_page_size) {
    take_engine();
    if (position_refused) answer_no_move();
    else start_go(line, &game_moves, large_page_size);
}

// One command line, its leading blanks skipped; false when the loop is to end.
bool run_command(char* line, uint64_t* large_page_size) {
    // Lines kept during a search take effect once it has ended, before any later command.
    if (setoptions_deferred() && take_idle_engine()) sem_post(&search_sem);
    if (is_uci(line)) print_uci_reply();
    else if (starts_with_any_case(line, "setoption")) handle_setoption(line);
    else if (starts_with(line, "ucinewgame")) handle_ucinewgame(large_page_size);
    else if (starts_with(line, "isready")) handle_isready(large_page_size);
    else if (starts_with(line, "ponderhit")) {
        if (ponderhit_search()) finish_search();
    } else if (starts_with(line, "stop")) finish_search();
    else if (starts_with(line, "position")) handle_position(line, large_page_size);
    else if (starts_with(line, "go")) handle_go(line, large_page_size);
    else if (starts_with(line, "quit")) return false;
    return true;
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
    static char line[max_line_bytes + 1];
    for (;;) {
        LineStatus status = read_command_line(stdin, line);
        if (status == LineStatus::end_of_input) return;
        if (status == LineStatus::too_long) {
            // Never split into commands: its tail could read as "quit" or a move list.
            char text[96];
            std::snprintf(text, sizeof text, "info string Ignored a line longer than %" PRIu64 " bytes\n",
                          uint64_t(max_line_bytes));
            print_line(text);
            continue;
        }
        char* command = line + (skip_blanks(line) - line);
        if (!run_command(command, large_page_size)) return;
    }
}
