// Self-play game records: encoding, file reading and replay on the engine's board.
#include "tools/training/game_records.h"

#include <cstdio>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"

namespace {

constexpr char promotion_letters[] = " nbrq";

void put16(std::string& bytes, uint16_t v) {
    bytes += char(v & 255);
    bytes += char(v >> 8);
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t header_bytes = 4;

}  // namespace

uint16_t encode_move_text(const std::string& text) {
    int from = (text[0] - 'a') + 8 * (text[1] - '1');
    int to = (text[2] - 'a') + 8 * (text[3] - '1');
    int promotion = 0;
    if (text.size() > 4)
        for (int p = 1; p <= 4; p++)
            if (text[4] == promotion_letters[p]) promotion = p;
    return uint16_t(from | to << 6 | promotion << 12);
}

std::string decode_move_text(uint16_t code) {
    int from = code & 63, to = (code >> 6) & 63, promotion = code >> 12;
    std::string text = {char('a' + (from & 7)), char('1' + (from >> 3)), char('a' + (to & 7)), char('1' + (to >> 3))};
    if (promotion) text += promotion_letters[promotion];
    return text;
}

void append_record(std::string& bytes, const GameRecord& game) {
    bytes += char(game.opening.size());
    bytes += char(game.result + 1);
    put16(bytes, uint16_t(game.moves.size()));
    for (uint16_t m : game.opening) put16(bytes, m);
    for (size_t i = 0; i < game.moves.size(); i++) {
        put16(bytes, game.moves[i]);
        put16(bytes, uint16_t(game.scores[i]));
    }
}

bool read_records(const std::string& path, std::vector<GameRecord>& games, uint64_t* complete_bytes) {
    *complete_bytes = 0;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::vector<uint8_t> data;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) data.insert(data.end(), buffer, buffer + n);
    std::fclose(in);
    size_t at = 0;
    while (at + header_bytes <= data.size()) {
        size_t opening = data[at], plies = get16(&data[at + 2]);
        size_t length = header_bytes + 2 * opening + 4 * plies;
        if (at + length > data.size()) break;
        GameRecord game;
        game.result = int(data[at + 1]) - 1;
        const uint8_t* p = &data[at + header_bytes];
        for (size_t i = 0; i < opening; i++, p += 2) game.opening.push_back(get16(p));
        for (size_t i = 0; i < plies; i++, p += 4) {
            game.moves.push_back(get16(p));
            game.scores.push_back(int16_t(get16(p + 2)));
        }
        games.push_back(std::move(game));
        at += length;
    }
    *complete_bytes = at;
    return true;
}

void start_board(Board* board) { set_position(board, kStartFen, nullptr, false); }

Move play_recorded_move(Board* board, uint16_t code) {
    const Position& pos = *board->current_pos;
    std::string text = decode_move_text(code);
    const char* rest = nullptr;
    Move move = move_from_uci(pos, text.c_str(), &rest);
    if (move == kNoMove) return kNoMove;
    move = find_legal_move(pos, move);
    if (move == kNoMove) return kNoMove;
    do_move(board, move, nullptr);
    board->position_stack[0] = *board->current_pos;
    board->current_pos = &board->position_stack[0];
    return move;
}

