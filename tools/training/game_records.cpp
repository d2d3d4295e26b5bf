// Self-play game records: encoding, file reading and replay on the engine's board.
#include "tools/training/game_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"
#include "tools/support/chess960_starts.h"

namespace {

// Turns self-play games into compact bytes and back. Moves are stored as indices into the sorted
// list of legal moves, so both writing and reading must replay the game on a board, move by move,
// from the same start position. append_record and the compact reader share one board per thread
// and reset it before each game. read_records recognises the layout from the first bytes, then
// collects records until the data runs out or a compact record proves invalid.
constexpr char promotion_letters[] = " nbrq";

void put16(std::string& bytes, uint16_t v) {
    bytes += char(v & 255);
    bytes += char(v >> 8);
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t header_bytes = 4;          // of a record in the first layout
constexpr size_t compact_header_bytes = 6;  // of a record in the compact layout
constexpr uint16_t standard_start_code = 0xFFFF;

// The codes of the position's legal moves in ascending order; returns their number.
int legal_codes(const Position& pos, uint16_t* codes) {
    // Sorting by code makes an index independent of the order in which moves are generated, but
    // writer and reader must still agree on the set of legal moves. The known chess maximum of 218
    // legal moves lets an index fit one byte.
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_legal_moves(pos, list);
    int n = 0;
    for (MoveEntry* m = list; m < end; m++) codes[n++] = encode_move_text(move_to_uci(m->move, pos).text);
    std::sort(codes, codes + n);
    return n;
}

void put_varint(std::string& bytes, int32_t value) {
    // Zigzag puts the sign in the lowest bit, so small values of either sign stay short: 0, -1, 1,
    // -2 become 0, 1, 2, 3. The arithmetic shift yields all ones for a negative value.
    uint32_t zigzag = (uint32_t(value) << 1) ^ uint32_t(value >> 31);
    // Seven bits per byte, lowest first, with the top bit meaning that more follow: -100 becomes
    // 199, stored as 199 and 1.
    for (; zigzag >= 128; zigzag >>= 7) bytes += char((zigzag & 127) | 128);
    bytes += char(zigzag);
}

// False when the bytes end first.
bool get_varint(const uint8_t*& p, const uint8_t* end, int32_t& value) {
    uint32_t zigzag = 0;
    // Five groups of seven bits cover 32 bits, so a fifth byte that still asks for more also ends
    // in false. The caller's p moves past each byte read.
    for (int shift = 0; shift < 35 && p < end; shift += 7) {
        const uint8_t byte = *p++;
        zigzag |= uint32_t(byte & 127) << shift;
        if (!(byte & 128)) {
            // Undoes the zigzag: 199 is 99 with the sign bit set, and 99 xor -1 is -100.
            value = int32_t(zigzag >> 1) ^ -int32_t(zigzag & 1);
            return true;
        }
    }
    return false;
}

thread_local Board record_board;  // replays a game to turn its moves into indices and back

// Reads the record in the first layout at data[at]; false when the bytes end first.
bool read_first_layout(const std::vector<uint8_t>& data, size_t at, GameRecord& game, size_t& length) {
    if (at + header_bytes > data.size()) return false;
    const size_t opening = data[at], plies = get16(&data[at + 2]);
    // Sizes are fixed in this layout, so the whole length is known up front: 8 opening and 100
    // played plies take 4 + 16 + 400 = 420 bytes. Once it is checked, the loops need no bounds
    // checks.
    length = header_bytes + 2 * opening + 4 * plies;
    if (at + length > data.size()) return false;
    // Stored as 0, 1 or 2 for loss, draw or win, so that the byte is never negative.
    game.result = int(data[at + 1]) - 1;
    const uint8_t* p = &data[at + header_bytes];
    for (size_t i = 0; i < opening; i++, p += 2) game.opening.push_back(get16(p));
    for (size_t i = 0; i < plies; i++, p += 4) {
        game.moves.push_back(get16(p));
        game.scores.push_back(int16_t(get16(p + 2)));
    }
    return true;
}

enum class ReadStatus { whole, cut_off, bad_move };

// Reads the record in the compact layout at data[at], replaying its moves.
ReadStatus read_compact_layout(const std::vector<uint8_t>& data, size_t at, GameRecord& game, size_t& length) {
    if (at + compact_header_bytes > data.size()) return ReadStatus::cut_off;
    const uint16_t start = get16(&data[at]);
    const size_t opening = data[at + 2], plies = get16(&data[at + 4]);
    // Each move takes exactly one byte, so this check covers the move loop. The scores vary in
    // length and are checked as they are decoded.
    if (at + compact_header_bytes + opening + plies > data.size()) return ReadStatus::cut_off;
    // Comes after the length checks, so a record whose header or moves are cut off counts as cut
    // off and not as a bad move.
    if (start != standard_start_code && start >= chess960_start_count) return ReadStatus::bad_move;
    game.start = start == standard_start_code ? standard_start : start;
    game.result = int(data[at + 3]) - 1;
    const uint8_t* p = &data[at + compact_header_bytes];
    Board* board = &record_board;
    start_board(board, game.start);
    uint16_t codes[kMaxMoves];
    for (size_t i = 0; i < opening + plies; i++, p++) {
        // An index only has meaning in the position where the move was made, so each move has to
        // be played before the next byte can be decoded.
        const int n = legal_codes(*board->current_pos, codes);
        if (*p >= n) return ReadStatus::bad_move;
        (i < opening ? game.opening : game.moves).push_back(codes[*p]);
        play_recorded_move(board, codes[*p]);
    }
    const uint8_t* end = data.data() + data.size();
    int32_t before = 0;
    for (size_t i = 0; i < plies; i++) {
        int32_t difference = 0;
        if (!get_varint(p, end, difference)) return ReadStatus::cut_off;
        // Reverses score + previous score. Differences 30, 5, 15 give 30, then 5 - 30 = -25, then
        // 15 + 25 = 40. Scores are from the side to move's view, so neighbours tend to cancel and
        // the differences stay small.
        before = difference - before;
        game.scores.push_back(int16_t(before));
    }
    // The length is known only after the last varint, where p has stopped; read_records uses it to
    // find the next record.
    length = size_t(p - &data[at]);
    return ReadStatus::whole;
}

}  // namespace

uint16_t encode_move_text(const std::string& text) {
    // Needs at least four characters. For e2e4, from is 12 and to is 28, giving 12 + 28 * 64 =
    // 1804; a fifth letter other than n, b, r or q leaves the promotion at 0.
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

bool append_record(std::string& bytes, const GameRecord& game) {
    // The record is built apart and added to bytes only at the end, which is what keeps bytes
    // unchanged when a move turns out not to be legal.
    std::string record;
    put16(record, game.start == standard_start ? standard_start_code : uint16_t(game.start));
    // One byte holds the opening length and two the played plies, so the caller must keep to 255
    // and 65535. Only the number of moves is stored, so scores must have one entry per played
    // move.
    record += char(game.opening.size());
    record += char(game.result + 1);
    put16(record, uint16_t(game.moves.size()));
    Board* board = &record_board;
    start_board(board, game.start);
    uint16_t codes[kMaxMoves];
    std::vector<uint16_t> moves = game.opening;
    moves.insert(moves.end(), game.moves.begin(), game.moves.end());
    for (uint16_t code : moves) {
        const int n = legal_codes(*board->current_pos, codes);
        // lower_bound relies on the ascending order from legal_codes and returns the next larger
        // code when the move is missing, so equality has to be tested as well.
        const uint16_t* at = std::lower_bound(codes, codes + n, code);
        if (at == codes + n || *at != code) return false;
        record += char(at - codes);
        play_recorded_move(board, code);
    }
    int32_t before = 0;
    for (int16_t score : game.scores) {
        put_varint(record, int32_t(score) + before);
        before = score;
    }
    bytes += record;
    return true;
}

bool read_records(const std::string& path, std::vector<GameRecord>& games, uint64_t* complete_bytes, bool* compact) {
    *complete_bytes = 0;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::vector<uint8_t> data;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) data.insert(data.end(), buffer, buffer + n);
    std::fclose(in);
    // A first-layout file has the result plus one, 0 to 2, as its second byte, so it cannot match
    // the 'K' of the magic.
    const bool is_compact =
        data.size() >= sizeof record_file_magic && std::memcmp(data.data(), record_file_magic, sizeof record_file_magic) == 0;
    if (compact) *compact = is_compact;
    size_t at = is_compact ? sizeof record_file_magic : 0;
    for (;;) {
        // A fresh record each time, so one that was partly filled before the cut-off is simply
        // dropped.
        GameRecord game;
        size_t length = 0;
        if (is_compact) {
            const ReadStatus status = read_compact_layout(data, at, game, length);
            // Records read earlier stay in games, which is appended to and never cleared here,
            // while *complete_bytes remains 0.
            if (status == ReadStatus::bad_move) return false;
            if (status == ReadStatus::cut_off) break;
        } else if (!read_first_layout(data, at, game, length)) {
            break;
        }
        games.push_back(std::move(game));
        // The position counts from the start of the file, magic included: a compact file without
        // records reports 4 complete bytes.
        at += length;
    }
    *complete_bytes = at;
    return true;
}

std::string start_fen(int start) { return start == standard_start ? kStartFen : chess960_start_fen(start); }

void start_board(Board* board, int start) {
    // The last argument is true for any numbered start, which selects Chess960 castling.
    set_position(board, start_fen(start).c_str(), nullptr, start != standard_start);
}

Move play_recorded_move(Board* board, uint16_t code) {
    const Position& pos = *board->current_pos;
    std::string text = decode_move_text(code);
    const char* rest = nullptr;
    Move move = move_from_uci(pos, text.c_str(), &rest);
    if (move == kNoMove) return kNoMove;
    // Parsing the text is not enough; the move must also be found among the legal ones. Both early
    // returns come before do_move, so the board is untouched on failure.
    move = find_legal_move(pos, move);
    if (move == kNoMove) return kNoMove;
    do_move(board, move, nullptr);
    // pos refers to the slot that was current on entry, normally slot 0 in a replay, so after this
    // copy it no longer shows the position before the move.
    board->position_stack[0] = *board->current_pos;
    board->current_pos = &board->position_stack[0];
    return move;
}

