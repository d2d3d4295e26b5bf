// "go": the limits of one search, the root moves it may play, and the start of the think thread.
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/move_text.h"
#include "board/set_position.h"
#include "common/options.h"
#include "common/output.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/memory.h"
#include "search/root_moves.h"
#include "search/search_thread.h"
#include "search/think.h"
#include "uci/command_loop.h"
#include "uci/engine_hooks.h"
#include "uci/input.h"

namespace {

// Turns a "go" line into a search: prepare_go() makes sure there is a position, generates the root
// moves, parses the line into a GoRequest, narrows the moves if asked and copies the request into
// the global limits. start_go() then runs the search on a detached thread. The caller holds
// search_sem throughout; it passes to the search, or is released by answer_no_move() when no
// search starts.
constexpr size_t go_tokens_offset = 3;
// Further tokens are dropped. A chess position has at most 218 legal moves, so a list without
// repeats fits.
constexpr int max_move_tokens = 256;

struct GoRequest {
    int32_t go_mode = go_normal;
    int64_t time_ms = default_time_ms;
    int64_t inc_ms = 0;
    int64_t node_limit = default_node_limit;
    int32_t moves_to_go = 0;
    int32_t depth_limit = max_depth_limit;
    int64_t move_time_ms = no_move_time;
    bool search_moves = false;
    int move_token_count = 0;
    Token move_tokens[max_move_tokens];
};

// Checks the first four characters only, so that a promotion such as e7e8q passes too. Whether the
// move exists is settled later, when keep_search_moves() compares the whole token with each root
// move.
bool looks_like_move(const Token& token) {
    auto file = [](char c) { return c >= 'a' && c <= 'h'; };
    auto rank = [](char c) { return c >= '1' && c <= '8'; };
    return token.length >= 4 && file(token.text[0]) && rank(token.text[1]) && file(token.text[2]) &&
           rank(token.text[3]);
}

// Values beyond 32 bits are held at the 32-bit limits, never cut to their low bits.
int32_t clamp_to_32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    return value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// A depth of 0 or below is passed on, held only at the 32-bit minimum.
int32_t depth_value(int64_t value) {
    return value >= max_depth_limit ? max_depth_limit : clamp_to_32(value);
}

enum class GoKeyword { ponder, wtime, btime, winc, binc, movestogo, depth, nodes, movetime, infinite, searchmoves, none };

struct KeywordEntry {
    const char* word;
    GoKeyword keyword;
    bool takes_value;
};

// In the order in which they are tried; only the keyword's own bytes are compared.
constexpr KeywordEntry go_keywords[] = {
    {"ponder", GoKeyword::ponder, false},     {"wtime", GoKeyword::wtime, true},
    {"btime", GoKeyword::btime, true},        {"winc", GoKeyword::winc, true},
    {"binc", GoKeyword::binc, true},          {"movestogo", GoKeyword::movestogo, true},
    {"depth", GoKeyword::depth, true},        {"nodes", GoKeyword::nodes, true},
    {"movetime", GoKeyword::movetime, true},  {"infinite", GoKeyword::infinite, false},
    {"searchmoves", GoKeyword::searchmoves, false},
};

// Token text is not zero-terminated at the word's end, so the comparison is bounded by the
// keyword's length. A longer word that begins with a keyword matches it as well. No keyword here
// is the start of another, so the first match is the only one.
const KeywordEntry* find_keyword(const Token& token) {
    for (const KeywordEntry& entry : go_keywords)
        if (std::strncmp(token.text, entry.word, std::strlen(entry.word)) == 0) return &entry;
    return nullptr;
}

// Keeps only the clock and increment of the side to move: with Black to move, "wtime 60000 btime
// 50000" leaves time_ms at 50000. A repeated keyword overwrites the earlier value.
void apply_value(GoRequest& go, GoKeyword keyword, int64_t value, bool white_to_move) {
    switch (keyword) {
        case GoKeyword::wtime: if (white_to_move) go.time_ms = value; break;
        case GoKeyword::btime: if (!white_to_move) go.time_ms = value; break;
        case GoKeyword::winc: if (white_to_move) go.inc_ms = value; break;
        case GoKeyword::binc: if (!white_to_move) go.inc_ms = value; break;
        case GoKeyword::movestogo: go.moves_to_go = clamp_to_32(value); break;
        case GoKeyword::depth: go.depth_limit = depth_value(value); break;
        case GoKeyword::nodes: go.node_limit = value; break;
        case GoKeyword::movetime: go.move_time_ms = value < 0 ? 0 : value; break;
        default: break;
    }
}

// Reads the limits and the move tokens; a value keyword at the end of the line is ignored.
void parse_go(const char* cursor, bool white_to_move, GoRequest& go) {
    Token token, value;
    while (next_token(cursor, token)) {
        const KeywordEntry* entry = find_keyword(token);
        if (!entry) {
            // Moves are collected wherever they stand in the line, but have an effect only if
            // "searchmoves" appears too.
            if (looks_like_move(token) && go.move_token_count < max_move_tokens)
                go.move_tokens[go.move_token_count++] = token;
        } else if (entry->takes_value) {
            // The next word is consumed as the value whatever it is; one without digits counts as
            // 0.
            if (!next_token(cursor, value)) return;
            apply_value(go, entry->keyword, parse_decimal(value.text), white_to_move);
        } else if (entry->keyword == GoKeyword::ponder) {
            go.go_mode = go_ponder;
        } else if (entry->keyword == GoKeyword::infinite) {
            go.go_mode = go_infinite;
        } else {
            go.search_moves = true;
        }
    }
}

// Keeps, in their order, the root moves whose text is one of the move tokens. A list that
// names no legal move restricts nothing: the engine still has moves to play.
void keep_search_moves(ThreadData* td, const GoRequest& go) {
    // Compacts the array in place. The write position never passes the read position, so no unread
    // move is overwritten: if only the third of three moves matches, it is copied to the first
    // slot and the list ends after it.
    RootMove* kept = td->root_moves;
    for (RootMove* entry = td->root_moves; entry < td->root_moves_end; entry++) {
        MoveText text = move_to_uci(entry->move, *td->board.current_pos);
        for (int i = 0; i < go.move_token_count; i++) {
            if (token_is(go.move_tokens[i], text.text)) {
                *kept++ = *entry;
                // Stops at the first match, so that a token given twice does not keep the move
                // twice.
                break;
            }
        }
    }
    // With no match nothing was written, and the full list is still intact.
    if (kept != td->root_moves) td->root_moves_end = kept;
}

// The thread of the last search started: it ends right after it has released search_sem.
pthread_t last_search;
bool last_search_unjoined = false;

// A freshly allocated block holds no position until "position" sets one.
bool thread0_has_position() { return thread_data->board.current_pos != nullptr; }

void fill_limits(const GoRequest& go, int32_t game_moves) {
    limits.go_mode.store(go.go_mode);
    limits.time_ms = go.time_ms;
    limits.inc_ms = go.inc_ms;
    limits.node_limit = go.node_limit;
    limits.moves_to_go = go.moves_to_go;
    limits.depth_limit = go.depth_limit;
    limits.game_moves = game_moves;
    limits.move_time_ms = go.move_time_ms;
    // A "ponderhit" read before think sets the deadlines must not find the last search's.
    hard_deadline.store(no_deadline_yet);
    search_answered.store(false);
    limits.stop_flag.store(0);
}

}  // namespace

void answer_no_move() {
    print_line("bestmove 0000\n");
    sem_post(&search_sem);
}

bool prepare_go(const char* line, int32_t* game_moves, uint64_t* large_page_size) {
    update_search_memory(large_page_size);
    if (!thread0_has_position()) *game_moves = set_position(&thread_data->board, kStartFen, nullptr, options.chess960 != 0);

    ThreadData* td = thread_data;
    static GoRequest go;
    go = GoRequest{};
    td->root_moves_end = gen_root_moves(td, td->root_moves);
    bool white_to_move = !(td->board.current_pos->flags & kFlagBlackToMove);
    if (std::strlen(line) > go_tokens_offset) parse_go(line + go_tokens_offset, white_to_move, go);
    if (go.search_moves) keep_search_moves(td, go);
    if (td->root_moves_end == td->root_moves) return false;
    fill_limits(go, *game_moves);
    return true;
}

void join_last_search() {
    if (!last_search_unjoined) return;
    pthread_join(last_search, nullptr);
    last_search_unjoined = false;
}

void start_go(char* line, int32_t* game_moves, uint64_t* large_page_size) {
    join_last_search();
    if (!prepare_go(line, game_moves, large_page_size) || create_search_thread(&last_search, think_thread, nullptr) != 0) {
        answer_no_move();
        return;
    }
    last_search_unjoined = true;
}
