// Book moves through the pipe: small books written here for each edge case, books that Debian's
// polyglot makes from games, and Debian's gnuchess book, on every deliverable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "search/book.h"
#include "tools/support/engine_process.h"

namespace {

constexpr int start_timeout_ms = 60000;  // wine and qemu start slowly
constexpr int answer_timeout_ms = 60000;
// The wait is spent in full by each case that passes, since success means that no answer came. A
// longer value makes the check stricter and every such case slower by the same amount.
constexpr int held_ms = 500;  // how long a ponder search must hold its book move back
const char* const gnuchess_book = "/usr/share/games/gnuchess/book.bin";
const char* const polyglot_program = "/usr/games/polyglot";
// Marks the starting position's records in a book that has been read back, both in the book made
// from games and in the gnuchess book.
constexpr uint64_t start_key = 0x463b96181691fc9cULL;

// ---- Books written by the test ----

struct Record {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

// "e2e4", "e7e8q": the Polyglot move word (castling is written as the king taking its rook).
uint16_t polyglot_move(const std::string& text) {
    // Squares run from a1 = 0 along the ranks to h8 = 63, so "e2" is 4 + 8 * 1 = 12.
    int from = (text[0] - 'a') + 8 * (text[1] - '1');
    int to = (text[2] - 'a') + 8 * (text[3] - '1');
    // The position in "nbrq" plus one gives knight 1 to queen 4. The value 0 stays free for a move
    // without promotion, which is also what a pawn move to the last rank gets when its letter is
    // left out.
    int promotion = text.size() > 4 ? int(std::string("nbrq").find(text[4])) + 1 : 0;
    // Bits 0-5 hold the target, 6-11 the origin and 12-14 the promotion. "e2e4" gives 28 | 12 << 6
    // = 796 (0x031c), and "e7e8q" gives 60 | 52 << 6 | 4 << 12 = 19772.
    return uint16_t(to | from << 6 | promotion << 12);
}

// The inverse of polyglot_move. Castling stays in the book's form, so white's kingside castling
// comes out as "e1h1" and not as "e1g1".
std::string move_text(uint16_t move) {
    std::string text = {char('a' + ((move >> 6) & 7)), char('1' + ((move >> 9) & 7)), char('a' + (move & 7)),
                        char('1' + ((move >> 3) & 7))};
    int promotion = (move >> 12) & 7;
    if (promotion) text += "nbrq"[promotion - 1];
    return text;
}

// The Polyglot key of a FEN, read straight from the text in white's view.
uint64_t fen_key(const std::string& fen) {
    std::istringstream in(fen);
    std::string board, side, castling, ep;
    in >> board >> side >> castling >> ep;
    const std::string kinds = "pnbrqk";
    char at[64] = {};
    // A FEN lists the eighth rank first, while the key table counts from a1, so the walk starts at
    // rank index 7 and goes down at each slash.
    int rank = 7, file = 0;
    uint64_t key = 0;
    for (char c : board) {
        if (c == '/') rank--, file = 0;
        else if (c >= '1' && c <= '8') file += c - '0';
        else {
            bool white = c >= 'A' && c <= 'Z';
            int kind = int(kinds.find(char(std::tolower(c))));
            // The board is kept beside the key because the en-passant rule below has to look at
            // neighbouring squares, which it can do only once the whole placement is read.
            at[8 * rank + file] = c;
            // Each kind takes two runs of 64 keys, black's before white's, in the order of
            // `kinds`. A white pawn on e2 uses 64 * 1 + 12 = 76; the twelve runs end at 767, just
            // before the castling keys.
            key ^= polyglot_keys[64 * (2 * kind + (white ? 1 : 0)) + 8 * rank + file];
            file++;
        }
    }
    const std::string rights = "KQkq";
    // The order of `rights` is the order of the keys: K, Q, k and q use 768 to 771. A "-" in the
    // FEN matches none of them and leaves the key alone.
    for (size_t i = 0; i < rights.size(); i++)
        if (castling.find(rights[i]) != std::string::npos) key ^= polyglot_keys[768 + i];
    // The en-passant file counts only when a pawn of the side to move stands beside the pawn.
    if (ep != "-") {
        // The pawn that can be taken stands on the fifth rank (index 4) when white is to move and
        // on the fourth (index 3) when black is. The bounds on ep_file below keep the neighbour
        // test from wrapping round to another rank.
        int ep_file = ep[0] - 'a', pawn_rank = side == "w" ? 4 : 3;
        char own_pawn = side == "w" ? 'P' : 'p';
        bool beside = (ep_file > 0 && at[8 * pawn_rank + ep_file - 1] == own_pawn) ||
                      (ep_file < 7 && at[8 * pawn_rank + ep_file + 1] == own_pawn);
        if (beside) key ^= polyglot_keys[772 + ep_file];
    }
    // Only white to move adds this last key, so two positions that differ just in the side to move
    // have different keys.
    if (side == "w") key ^= polyglot_keys[780];
    return key;
}

// A fresh directory for the books of one test, removed with its files at the end.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
        // string literal.
        char name[] = "/tmp/kastelo-book-XXXXXX";
        path = mkdtemp(name);
    }
    // The recursive removal also takes away the directory and the FIFO that some cases create in
    // place of a book, and it does not open the FIFO to do so.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void write_bytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before an engine is told its name.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The records in key order (each key's own order kept), between filler records of other keys so
// that the binary search takes many steps on either side.
void write_book(const std::string& path, std::vector<Record> records, int filler) {
    // A fixed seed gives the same filler keys on every run, so a failure can be repeated. The
    // multiplication below wraps modulo 2^64, which is well defined for unsigned values.
    uint64_t state = 0x243f6a8885a308d3ULL;
    for (int i = 0; i < filler; i++) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        records.push_back({state, polyglot_move("a1a2"), 1});
    }
    // The sort must be stable: the tie case expects the entry listed first, and the case of too
    // many entries needs its weighted move to stay behind all those of weight 0.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
    std::string bytes;
    for (const Record& r : records) {
        // Numbers are written with the highest byte first, whatever the machine's own order. A
        // record is 8 bytes of key, 2 of move, 2 of weight and 4 zero bytes, 16 in all.
        for (int shift = 56; shift >= 0; shift -= 8) bytes += char(r.key >> shift);
        bytes += {char(r.move >> 8), char(r.move), char(r.weight >> 8), char(r.weight), 0, 0, 0, 0};
    }
    write_bytes(path, bytes);
}

// Stops at the first read that does not fill 16 bytes, so a missing file gives an empty list and a
// cut-off last record is dropped. The last 4 bytes of each record are ignored.
std::vector<Record> read_book(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Record> records;
    // The bytes must be unsigned: a negative char would be sign-extended when it is widened and
    // would set all the higher bits of the key or the move.
    unsigned char b[16];
    while (in.read(reinterpret_cast<char*>(b), 16)) {
        uint64_t key = 0;
        for (int i = 0; i < 8; i++) key = key << 8 | b[i];
        records.push_back({key, uint16_t(b[8] << 8 | b[9]), uint16_t(b[10] << 8 | b[11])});
    }
    return records;
}

// ---- Sessions ----

int64_t now_ms() {
    using namespace std::chrono;
    // The steady clock never steps back or jumps when the system time is set, so the deadlines
    // computed from it hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One engine process with its book switched on, driven by UCI lines. A test sends options and a
// position, reads answers, and ends with quit(), whose exit status it checks.
struct BookSession {
    EngineProcess engine;

    explicit BookSession(const std::string& options) {
        // The ASSERT macros return from the function they stand in and cannot be used in a
        // constructor, so a failed start is only recorded here and wait_ready() follows all the
        // same.
        EXPECT_TRUE(start_engine(engine, {}));
        // A small table: every "position" after a new game allocates and clears it.
        send("setoption name Hash value 1\nsetoption name OwnBook value true\n" + options);
        wait_ready();
    }

    void send(const std::string& text) { send_text(engine, text); }

    void wait_ready() {
        // "readyok" comes after the engine has dealt with the lines sent before, so this doubles
        // as a barrier: once it returns, options and position are in force. The timeout starts
        // anew for every line read.
        send("isready\n");
        std::string line;
        while (read_line(engine, line, start_timeout_ms) && line != "readyok") {
        }
        EXPECT_EQ(line, "readyok");
    }

    // Reads to the "bestmove" line; `infos` counts the "info" lines before it.
    std::string until_bestmove(int* infos, int timeout_ms = answer_timeout_ms) {
        std::string line;
        // One deadline covers the whole wait. With a fresh timeout per line, a search that keeps
        // printing "info" could hold the test for as long as it ran.
        int64_t deadline = now_ms() + timeout_ms;
        while (read_line(engine, line, int(std::max<int64_t>(deadline - now_ms(), 1)))) {
            // rfind with position 0 tests only the start of the line. An empty result stands for
            // "no answer in time", which the cases with a held answer expect.
            if (line.rfind("bestmove", 0) == 0) return line;
            if (line.rfind("info", 0) == 0) ++*infos;
        }
        return "";
    }

    // The next line that is not an "info" line; "" when none comes in time.
    std::string next_answer(int* infos) {
        // Unlike until_bestmove, this hands back any line but "info", so the caller can check that
        // "bestmove" comes before "readyok" instead of skipping what stands between.
        std::string line;
        int64_t deadline = now_ms() + answer_timeout_ms;
        while (read_line(engine, line, int(std::max<int64_t>(deadline - now_ms(), 1)))) {
            if (line.rfind("info", 0) != 0) return line;
            ++*infos;
        }
        return "";
    }

    // The answer of one search: "bestmove ..." and whether the search ran (it prints "info").
    struct Answer {
        std::string bestmove;
        // Drawn from the output alone: a book move is answered with no "info" line at all, so a
        // single one counts as a search.
        bool searched;
    };
    Answer go(const std::string& go_line) {
        send(go_line + "\n");
        int infos = 0;
        std::string bestmove = until_bestmove(&infos);
        return {bestmove, infos > 0};
    }

    int quit() {
        send("quit\n");
        std::string rest;
        // The remaining output is read before waiting for the exit, because a process blocked on a
        // full pipe would never end.
        read_all(engine, rest, answer_timeout_ms);
        return wait_exit(engine, answer_timeout_ms);
    }
};

std::string book_option(const std::string& path) { return "setoption name BookFile value " + path + "\n"; }

// ---- Hand-made books ----

enum class BookKind { records, short_file, missing, directory, fifo, random_bytes };

struct HandMadeCase {
    const char* name;
    // Serves twice: it is sent to the engine as the position and it gives the key under which all
    // the entries are stored.
    std::string fen;
    std::vector<std::pair<std::string, uint16_t>> entries;  // move text and weight, in file order
    std::string options;                                    // extra "setoption" lines
    std::string go;
    std::string release;   // sent after the search has held its answer back; "" for none
    std::string expected;  // the book move, or "search" when the search must run
    BookKind kind = BookKind::records;
};

const std::string start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string castling_fen = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
const std::string promotion_fen = "8/4P1k1/8/8/8/8/8/K7 w - - 0 1";
const std::string chess960 = "setoption name UCI_Chess960 value true\n";
const std::string random_on = "setoption name BookRandom value true\n";

TEST(BookHandMade, EdgeCasesOfTheBookAndTheSearch) {
    // The FEN names e3, but no black pawn stands on d4 or f4, so fen_key leaves the en-passant key
    // out. The engine finds e7e5 only if it does the same.
    const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    // Weight 0 fills every entry the engine may read for this key, and the one playable move comes
    // just after them. Reading one entry too many would play e2e4 where a search is expected.
    std::vector<std::pair<std::string, uint16_t>> many_zeros(kMaxBookEntries, {"a2a3", 0});
    many_zeros.push_back({"e2e4", 5});
    // Castling is stored as the king taking its rook, so "e1h1" must come back as "e1g1" in
    // standard chess and unchanged in Chess960. An illegal move of the greatest weight leads to a
    // search and not to the next best entry.
    const HandMadeCase cases[] = {
        {"start position", start_fen, {{"e2e4", 10}}, "", "go depth 2", "", "e2e4"},
        {"black to move", after_e4, {{"e7e5", 10}}, "", "go depth 2", "", "e7e5"},
        {"castling, standard", castling_fen, {{"e1h1", 10}}, "", "go depth 2", "", "e1g1"},
        {"castling, Chess960", castling_fen, {{"e1h1", 10}}, chess960, "go depth 2", "", "e1h1"},
        {"queenside castling", castling_fen, {{"e1a1", 10}}, "", "go depth 2", "", "e1c1"},
        {"black castling, Chess960", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", {{"e8h8", 10}}, chess960,
         "go depth 2", "", "e8h8"},
        {"queen promotion", promotion_fen, {{"e7e8q", 10}}, "", "go depth 2", "", "e7e8q"},
        {"knight promotion", promotion_fen, {{"e7e8n", 10}}, "", "go depth 2", "", "e7e8n"},
        {"a promotion without its piece", promotion_fen, {{"e7e8", 10}}, "", "go depth 2", "", "search"},
        {"a tie goes to the first", start_fen, {{"d2d4", 10}, {"e2e4", 10}}, "", "go depth 2", "", "d2d4"},
        {"greatest weight", start_fen, {{"d2d4", 3}, {"e2e4", 9}, {"c2c4", 8}}, "", "go depth 2", "", "e2e4"},
        {"all weights 0", start_fen, {{"d2d4", 0}, {"e2e4", 0}}, "", "go depth 2", "", "search"},
        {"all weights 0, random", start_fen, {{"d2d4", 0}, {"e2e4", 0}}, random_on, "go depth 2", "", "search"},
        {"random never takes weight 0", start_fen, {{"d2d4", 0}, {"e2e4", 1}, {"c2c4", 0}}, random_on, "go depth 2", "",
         "e2e4"},
        {"entries past 256 are left out", start_fen, many_zeros, "", "go depth 2", "", "search"},
        {"an illegal move", start_fen, {{"e2e5", 10}}, "", "go depth 2", "", "search"},
        {"an illegal move of greatest weight", start_fen, {{"e1e2", 20}, {"e2e4", 10}}, "", "go depth 2", "", "search"},
        {"a move outside searchmoves", start_fen, {{"e2e4", 10}}, "", "go depth 2 searchmoves d2d4", "", "search"},
        {"a move inside searchmoves", start_fen, {{"e2e4", 10}}, "", "go depth 2 searchmoves d2d4 e2e4", "", "e2e4"},
        {"go infinite does not ask the book", start_fen, {{"e2e4", 10}}, "", "go infinite", "stop", "search"},
        {"ponder waits for ponderhit", start_fen, {{"e2e4", 10}}, "", "go ponder wtime 1000 btime 1000", "ponderhit",
         "e2e4"},
        {"ponder waits for stop", start_fen, {{"e2e4", 10}}, "", "go ponder", "stop", "e2e4"},
        {"key not in the book", castling_fen, {}, "", "go depth 2", "", "search"},
        {"fewer than 16 bytes", start_fen, {}, "", "go depth 2", "", "search", BookKind::short_file},
        {"no such file", start_fen, {}, "", "go depth 2", "", "search", BookKind::missing},
        {"a directory", start_fen, {}, "", "go depth 2", "", "search", BookKind::directory},
        {"a FIFO, which no one writes", start_fen, {}, "", "go depth 2", "", "search", BookKind::fifo},
        {"random bytes", start_fen, {}, "", "go depth 2", "", "search", BookKind::random_bytes},
    };
    TempDir dir;
    int index = 0;
    // One engine for every case; each case sets every option it depends on.
    const std::string default_options = "setoption name UCI_Chess960 value false\nsetoption name BookRandom value false\n";
    BookSession s("");
    for (const HandMadeCase& c : cases) {
        // Each case has a path of its own: mkdir and mkfifo fail on a name that exists, and the
        // missing file must really be absent.
        std::string path = dir.path + "/book" + std::to_string(index++) + ".bin";
        std::vector<Record> records;
        for (const auto& [move, weight] : c.entries) records.push_back({fen_key(c.fen), polyglot_move(move), weight});
        std::string bytes(4096, 0);
        switch (c.kind) {
            case BookKind::records: write_book(path, records, 1000); break;
            // Ten bytes: the starting position's key and the move e2e4 (0x031c), cut off before
            // the weight. An engine that accepted a partial record would find its own position
            // here.
            case BookKind::short_file: write_bytes(path, std::string("\x46\x3b\x96\x18\x16\x91\xfc\x9c\x03\x1c", 10)); break;
            case BookKind::missing: break;
            case BookKind::directory: mkdir(path.c_str(), 0755); break;
            // Opening a FIFO for reading normally blocks until someone opens it for writing, so an
            // engine that opens it without care would hang and miss its "readyok".
            case BookKind::fifo: mkfifo(path.c_str(), 0600); break;
            case BookKind::random_bytes:
                // The pattern is fixed, so each run tests the same bytes, and 4096 of them make
                // 256 whole records: the size is sound and only the contents are not.
                for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char((i * 2654435761u) >> 13);
                write_bytes(path, bytes);
                break;
        }
        // The defaults undo what the previous case set, and the case's own options follow so that
        // they win. The position comes last, to be read with the Chess960 setting already in
        // force.
        s.send(book_option(path) + default_options + c.options + "position fen " + c.fen + "\n");
        s.wait_ready();
        s.send(c.go + "\n");
        int infos = 0;
        std::string bestmove;
        if (!c.release.empty()) {
            // Here the timeout is the good outcome. "info" lines seen during the wait still count,
            // so the "go infinite" case can show that its search ran.
            bestmove = s.until_bestmove(&infos, held_ms);
            EXPECT_EQ(bestmove, "") << c.name << ": the answer waits for " << c.release;
            // The search ends on the release: its answer comes before the next line's.
            s.send(c.release + "\nisready\n");
            bestmove = s.next_answer(&infos);
            EXPECT_EQ(bestmove.rfind("bestmove", 0), 0u) << c.name << ": " << bestmove;
            EXPECT_EQ(s.next_answer(&infos), "readyok") << c.name;
        }
        // Cases without a release have read nothing yet and wait here for their answer; the others
        // already hold it.
        if (bestmove.empty()) bestmove = s.until_bestmove(&infos);
        if (c.expected == "search") {
            EXPECT_GT(infos, 0) << c.name << ": the search runs";
            EXPECT_NE(bestmove, "") << c.name;
        } else {
            EXPECT_EQ(bestmove, "bestmove " + c.expected) << c.name << ": no ponder move after a book move";
            EXPECT_EQ(infos, 0) << c.name << ": a book move is played without a search";
        }
    }
    EXPECT_EQ(s.quit(), 0);
}

// ---- Books made by Debian's polyglot ----

bool have_polyglot() { return access(polyglot_program, X_OK) == 0; }

// Makes a book from PGN games with `polyglot make-book`; every position reached counts.
std::string make_book(const TempDir& dir, const std::string& name, const std::string& pgn) {
    std::string pgn_path = dir.path + "/" + name + ".pgn", book_path = dir.path + "/" + name + ".bin";
    write_bytes(pgn_path, pgn);
    std::string command = std::string(polyglot_program) + " make-book -pgn " + pgn_path + " -bin " + book_path +
                          " -min-game 1 >/dev/null 2>&1";
    // A failure is only recorded and the path is returned anyway; the engine then finds no usable
    // book, and the checks on its moves fail as well.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return book_path;
}

std::string pgn_game(const std::string& san, const std::string& result) {
    // Polyglot takes its weights from the result: a win counts 2 for the winner's moves, a draw 1
    // for both sides and a loss nothing. The result stands both in the tag and after the moves, as
    // PGN requires.
    return "[Event \"book test\"]\n[Result \"" + result + "\"]\n\n" + san + " " + result + "\n\n";
}

struct MadeGame {
    const char* name;
    std::string san;                 // the game for polyglot
    std::vector<std::string> moves;  // the same game as the engine writes it
    std::string options;
};

// Each position of a game is in the book of that game alone, with its one move: the engine must
// find every one (keys after castling, en passant and promotions) and play the game's move.
TEST(BookMadeByPolyglot, EveryPositionOfTheGamePlaysItsMove) {
    if (!have_polyglot()) GTEST_SKIP() << polyglot_program << " is missing: install Debian's polyglot";
    const std::vector<std::string> kingside = {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5", "e1g1", "g8f6",
                                               "d2d3", "d7d6", "c1g5", "c8e6", "b1c3", "d8d7", "a2a3", "e8c8"};
    std::vector<std::string> kingside_960 = kingside;
    // Indexes 6 and 15 are the two castling moves, white's fourth and black's eighth; in Chess960
    // notation they name the rook's square.
    kingside_960[6] = "e1h1";
    kingside_960[15] = "e8a8";
    const MadeGame games[] = {
        {"white kingside, black queenside", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 d6 6. Bg5 Be6 7. Nc3 Qd7 8. a3 O-O-O",
         kingside, ""},
        {"the same in Chess960 notation", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 d6 6. Bg5 Be6 7. Nc3 Qd7 8. a3 O-O-O",
         kingside_960, chess960},
        {"queenside both", "1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 5. O-O-O O-O-O 6. e3",
         {"d2d4", "d7d5", "b1c3", "b8c6", "c1f4", "c8f5", "d1d2", "d8d7", "e1c1", "e8c8", "e2e3"}, ""},
        {"kingside both", "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O O-O 5. d3",
         {"g1f3", "g8f6", "g2g3", "g7g6", "f1g2", "f8g7", "e1g1", "e8g8", "d2d3"}, ""},
        {"en passant by white, double steps with no pawn beside", "1. e4 a6 2. e5 d5 3. exd6 cxd6 4. a4 h5 5. h4",
         {"e2e4", "a7a6", "e4e5", "d7d5", "e5d6", "c7d6", "a2a4", "h7h5", "h2h4"}, ""},
        {"promotions and en passant by black",
         "1. h4 g5 2. hxg5 h6 3. gxh6 Bg7 4. hxg7 a5 5. gxh8=N a4 6. b4 axb3 7. Nxf7 bxc2 8. Nc3 cxd1=Q+ 9. Kxd1 Kxf7",
         {"h2h4", "g7g5", "h4g5", "h7h6", "g5h6", "f8g7", "h6g7", "a7a5", "g7h8n", "a5a4", "b2b4", "a4b3", "h8f7",
          "b3c2", "b1c3", "c2d1q", "e1d1", "e8f7"},
         ""},
    };
    TempDir dir;
    int index = 0;
    BookSession s("");
    for (const MadeGame& game : games) {
        // The game is scored as a draw so that the moves of both sides get a weight above 0. With
        // a decisive result the loser's moves would not be played from the book.
        std::string book = make_book(dir, "game" + std::to_string(index++), pgn_game(game.san, "1/2-1/2"));
        s.send(book_option(book) + "setoption name UCI_Chess960 value false\n" + game.options);
        std::string played;
        for (const std::string& move : game.moves) {
            s.send("position startpos" + (played.empty() ? "" : " moves" + played) + "\n");
            BookSession::Answer answer = s.go("go depth 1");
            EXPECT_EQ(answer.bestmove, "bestmove " + move) << game.name << " after" << played;
            EXPECT_FALSE(answer.searched) << game.name << " after" << played;
            // The game's own move is added, not the engine's answer, so one wrong answer does not
            // carry over into the positions after it.
            played += " " + move;
        }
    }
    EXPECT_EQ(s.quit(), 0);
}

// With BookRandom, searches at different times play every move of weight above 0 and no other.
TEST(BookMadeByPolyglot, RandomChoicePlaysEveryWeightedMove) {
    if (!have_polyglot()) GTEST_SKIP() << polyglot_program << " is missing: install Debian's polyglot";
    TempDir dir;
    // By first move: e2e4 has two wins, c2c4 one win and d2d4 a draw, while g1f3 and b2b3 only
    // lost. That leaves the three weighted moves asserted below.
    std::string pgn = pgn_game("1. e4 e5", "1-0") + pgn_game("1. e4 c5", "1-0") + pgn_game("1. d4 d5", "1/2-1/2") +
                      pgn_game("1. c4 e5", "1-0") + pgn_game("1. Nf3 d5", "0-1") + pgn_game("1. b3 e5", "0-1");
    std::string book = make_book(dir, "random", pgn);
    std::set<std::string> weighted;
    for (const Record& r : read_book(book))
        if (r.key == start_key && r.weight > 0) weighted.insert(move_text(r.move));
    ASSERT_GE(weighted.size(), 3u);
    BookSession s(book_option(book) + random_on);
    std::map<std::string, int> played;
    constexpr int searches = 200;
    for (int i = 0; i < searches; i++) {
        s.send("position startpos\n");
        BookSession::Answer answer = s.go("go depth 1");
        EXPECT_FALSE(answer.searched);
        // Fatal on purpose: an engine that has died or hangs would otherwise cost the full timeout
        // in each of the remaining searches.
        ASSERT_FALSE(answer.bestmove.empty()) << "no bestmove after search " << i;
        played[word_after(answer.bestmove, "bestmove")]++;
        // The choice is seeded with the clock in milliseconds: let it move on.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::set<std::string> played_moves;
    for (const auto& [move, count] : played) played_moves.insert(move);
    EXPECT_EQ(played_moves, weighted) << "moves with weight 0 or outside the book are never played";
    EXPECT_EQ(s.quit(), 0);
}

// ---- Debian's gnuchess book ----

std::string reference_engine() {
    const char* path = std::getenv("KASTELO_REFERENCE_ENGINE");
    // A std::string must not be built from a null pointer, so an unset variable becomes "", which
    // the caller takes as no reference to compare with.
    return path ? path : "";
}

// Follows the book's greatest weights from each first move of the book until the book runs out.
std::vector<std::string> greatest_weight_lines(const std::vector<std::string>& first_moves) {
    BookSession s(book_option(gnuchess_book));
    std::vector<std::string> lines;
    for (const std::string& first : first_moves) {
        // Every move is preceded by a space, the first included, so the line can follow "moves"
        // directly and its spaces count its plies.
        std::string line = " " + first;
        // The limit ends lines in which the greatest weights lead round in a circle, since those
        // never leave the book.
        for (int ply = 0; ply < 100; ply++) {
            s.send("position startpos moves" + line + "\n");
            BookSession::Answer answer = s.go("go depth 1");
            if (answer.searched) break;
            EXPECT_FALSE(answer.bestmove.empty()) << "no bestmove after" << line;
            if (answer.bestmove.empty()) break;
            line += " " + word_after(answer.bestmove, "bestmove");
        }
        lines.push_back(line);
    }
    EXPECT_EQ(s.quit(), 0);
    return lines;
}

TEST(BookGnuchess, EveryBuildFollowsTheSameLinesOfGreatestWeight) {
    if (access(gnuchess_book, R_OK) != 0) GTEST_SKIP() << gnuchess_book << " is missing: install Debian's gnuchess-book";
    std::vector<Record> records = read_book(gnuchess_book);
    std::vector<std::string> first_moves;
    for (const Record& r : records)
        if (r.key == start_key) first_moves.push_back(move_text(r.move));
    ASSERT_EQ(first_moves.size(), 13u);
    EXPECT_EQ(first_moves[0], "e2e4");
    {
        BookSession s(book_option(gnuchess_book));
        // No position has been sent yet: this relies on the engine standing at the starting
        // position when it comes up.
        EXPECT_EQ(s.go("go depth 1").bestmove, "bestmove e2e4") << "e2e4 has the greatest weight, 12135";
        s.send("position startpos moves e2e4\n");
        EXPECT_EQ(s.go("go depth 1").bestmove, "bestmove c7c5") << "c7c5 has the greatest weight, 14550";
        EXPECT_EQ(s.quit(), 0);
    }
    std::vector<std::string> lines = greatest_weight_lines(first_moves);
    size_t plies = 0;
    for (const std::string& line : lines) plies += size_t(std::count(line.begin(), line.end(), ' '));
    // The 13 first moves alone give 13 plies, so this fails when the book is hardly followed and
    // the comparison below would say little.
    EXPECT_GT(plies, 100u);
    if (!reference_engine().empty()) {
        // The values are copied into strings because setenv may invalidate the pointers that
        // getenv returned.
        std::string engine = std::getenv("KASTELO_ENGINE"), runner = std::getenv("KASTELO_RUNNER") ? std::getenv("KASTELO_RUNNER") : "";
        std::string variant = std::getenv("KASTELO_TAG_VARIANT") ? std::getenv("KASTELO_TAG_VARIANT") : "";
        setenv("KASTELO_ENGINE", reference_engine().c_str(), 1);
        setenv("KASTELO_RUNNER", "", 1);
        setenv("KASTELO_TAG_VARIANT", "reference", 1);
        // Starts a new engine process, which is why the variables are changed before this call.
        // They are put back right after it, so that later tests in this process run the build
        // under test again.
        std::vector<std::string> reference = greatest_weight_lines(first_moves);
        setenv("KASTELO_ENGINE", engine.c_str(), 1);
        setenv("KASTELO_RUNNER", runner.c_str(), 1);
        setenv("KASTELO_TAG_VARIANT", variant.c_str(), 1);
        EXPECT_EQ(lines, reference);
    }
}

}  // namespace
