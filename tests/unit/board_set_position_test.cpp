// Setting a position: the FEN and move-list rules, and bad input that must leave the
// thread's position alone, stop the move list, or never overflow the position stack.
#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "tests/unit/board_support.h"

namespace {

const char* start_fen = kStartFen;

// Copy of everything set_position may write, to show that a refused FEN writes nothing.
struct StackImage {
    // Raw bytes of the slots from the bottom of the stack up to and including the current one.
    std::vector<unsigned char> positions;
    Position* current;
    Move moves[2];
};

// Takes its copy by value, so an image stays as it was while td is changed afterwards.
StackImage image_of(Board* td) {
    StackImage image;
    const auto* bytes = reinterpret_cast<const unsigned char*>(td->position_stack);
    // The + 1 includes the current slot itself; with current_pos at the bottom, one position is
    // copied.
    image.positions.assign(bytes, bytes + sizeof(Position) * (td->current_pos - td->position_stack + 1));
    image.current = td->current_pos;
    image.moves[0] = td->move_stack[0];
    image.moves[1] = td->move_stack[1];
    return image;
}

// The pointers can be compared because both images come from the same board; a refused FEN must
// not move current_pos either.
bool same_image(const StackImage& a, const StackImage& b) {
    return a.positions == b.positions && a.current == b.current && a.moves[0] == b.moves[0] &&
           a.moves[1] == b.moves[1];
}

// FENs that cannot be searched, with the reason given for each.
constexpr const char* bad_board = "the board does not describe 64 squares";
// Covers a missing king as well as a second one. In the second case the extra king replaces the
// queen, so white still has 16 men and only the king rule is broken.
constexpr const char* bad_kings = "not exactly one king a side";
// The case adds a pawn on a3 to the full start position, which gives white 17.
constexpr const char* bad_men = "more than 16 men a side";
// In the first case white's h-pawn stands on h8 and not on h2, so white still has 16 men and the
// count rule does not get in first.
constexpr const char* bad_pawn = "a pawn on the first or last rank";
// The side to move could take the king. The same rook on e2 is accepted in the FenFields test,
// where the checked side has the move.
constexpr const char* bad_check = "the side not to move is in check";

const struct {
    const char* fen;
    // Compared as text with the report, so the wording must match exactly.
    const char* refusal;
} refused_fens[] = {
    {"", bad_board},
    {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", bad_board},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1", bad_board},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", bad_board},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w - - 0 1", bad_board},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPP/RNBQKBNR w - - 0 1", bad_board},
    {"rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", bad_board},
    {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", bad_kings},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq - 0 1", bad_kings},
    {"rnbqkbnr/pppppppp/8/8/8/P7/PPPPPPPP/RNBQKBNR w kq - 0 1", bad_men},
    {"rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQq - 0 1", bad_pawn},
    {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", bad_pawn},
    {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", bad_check},
    {"4k3/8/8/8/8/8/4r3/4K3 b - - 0 1", bad_check},
};

// FENs whose other fields are taken as far as they make sense, with what they give (castling
// and en passant in the side to move's view).
const struct {
    const char* fen;
    // A side letter that is not known, such as x, and a missing field both give white the move.
    bool black;
    // The low byte belongs to the side to move, the high byte to the other. In each, the low hex
    // digit is the file of the h-side rook and the high digit that of the a-side rook, with 8 for
    // no right. 0x0708 is white to move without the h1 rook: 8 on the h-side, 0 for the a-file,
    // and 07 for black.
    uint16_t castling;
    // Set only if a pawn has just passed the square and an enemy pawn stands ready to take it.
    // With e3 given, a white pawn on e4 alone leaves kNoEpFile, while a black pawn on f4 beside it
    // gives 4, the e-file.
    int ep_file;
    // A clock that is missing, negative or not a number counts as 0, and one that is too large is
    // cut to the limit: 99999 becomes 9999.
    int rule50;
} accepted_fens[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\r\n", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", false, kNoCastling, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", false, 0x0707, kNoEpFile, 0},
    {"4k3/8/8/8/8/8/8/4K3  w  -  -  57 80", false, kNoCastling, kNoEpFile, 57},
    // Counters: not a number, above the largest, negative.
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - bm e5", true, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99999 1", false, 0x0707, kNoEpFile, 9999},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1", false, 0x0707, kNoEpFile, 0},
    // Castling letters without their king or rook, unknown or repeated letters.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1", false, 0x0708, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1KNR w KQkq - 0 1", false, 0x0788, kNoEpFile, 0},
    {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", false, kNoCastling, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqX - 0 1", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KK - 0 1", false, 0x8887, kNoEpFile, 0},
    // En-passant squares: no pushed pawn, wrong rank, not a square, nothing to capture with.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppp1ppp/4p3/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f3 0 3", false, 0x0707, kNoEpFile, 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z6 0 1", false, 0x0707, kNoEpFile, 0},
    {"8/8/8/8/4P3/8/8/4K2k b - e3 0 1", true, kNoCastling, kNoEpFile, 0},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, 0x0707, 5, 0},
    {"8/8/8/8/4Pp2/8/8/4K2k b - e3 0 1", true, kNoCastling, 4, 0},
};

}  // namespace

TEST(BoardSetPosition, RefusedFenLeavesThePositionAlone) {
    Chess960Scope scope(false);
    // Starts from a position with moves played, so that a partly applied FEN would differ from it
    // in the board, the stack or the last moves.
    Board* td = thread_at(start_fen, "e2e4 c7c5 g1f3");
    const StackImage before = image_of(td);
    for (const auto& c : refused_fens) {
        // A new report for each FEN, so a reason left from the previous one cannot pass the check.
        PositionReport report;
        // The move e7e5 is legal in the position already on the board. If the list were still
        // played after the refusal, the image would show it.
        EXPECT_EQ(set_position(td, c.fen, "e7e5", false, &report), kPositionRefused) << c.fen;
        EXPECT_STREQ(report.refusal, c.refusal) << c.fen;
        EXPECT_TRUE(same_image(before, image_of(td))) << c.fen;
    }
    // A null FEN is refused like a bad one and also leaves the board as it was.
    EXPECT_EQ(set_test_position(td, nullptr, nullptr), kPositionRefused);
    EXPECT_TRUE(same_image(before, image_of(td)));
}

TEST(BoardSetPosition, AcceptedFenFieldsGiveWhatTheyCan) {
    Chess960Scope scope(false);
    for (const auto& c : accepted_fens) {
        PositionReport report;
        Board* td = board_thread();
        // With no move list a successful call returns 0, the number of full moves played. The test
        // stops on failure, since the fields below would describe an older position.
        ASSERT_EQ(set_position(td, c.fen, nullptr, false, &report), 0) << c.fen;
        EXPECT_EQ(report.refusal, nullptr) << c.fen;
        const Position& pos = *td->current_pos;
        EXPECT_EQ(black_to_move(pos), c.black) << c.fen;
        EXPECT_EQ(pos.castling, c.castling) << c.fen;
        EXPECT_EQ(pos.ep_file, c.ep_file) << c.fen;
        EXPECT_EQ(pos.rule50, c.rule50) << c.fen;
        // The stored key must equal one computed from the finished position, after unusable
        // castling rights and en passant squares have been dropped.
        EXPECT_EQ(pos.key, compute_key(pos)) << c.fen;
    }
}

TEST(BoardSetPosition, FenFields) {
    Chess960Scope scope(false);
    const Position& start = *thread_at(start_fen)->current_pos;
    EXPECT_EQ(start.castling, 0x0707);
    EXPECT_EQ(start.key, compute_key(start));
    // A position fresh from a FEN has no earlier one to repeat, so no flag may be set.
    EXPECT_EQ(start.flags, 0);

    const Position& ep = *thread_at("8/8/8/8/4Pp2/8/8/4K2k b - e3 0 1")->current_pos;
    EXPECT_EQ(ep.ep_file, 4);
    EXPECT_TRUE(black_to_move(ep));
    EXPECT_EQ(ep.key, compute_key(ep));
    const Position& no_ep = *thread_at("8/8/8/8/4P3/8/8/4K2k b - e3 0 1")->current_pos;
    EXPECT_EQ(no_ep.ep_file, kNoEpFile);
    EXPECT_EQ(no_ep.key, compute_key(no_ep));

    const Position& check = *thread_at("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1")->current_pos;
    EXPECT_TRUE(in_check(check));
}

TEST(BoardSetPosition, Chess960CastlingLetters) {
    Chess960Scope scope(true);
    // Read with KQkq in Chess960 mode and kept as a value, for comparison with the same rooks
    // named by file.
    const uint64_t standard = thread_at(start_fen)->current_pos->key;
    const Position& named = *thread_at("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1")->current_pos;
    EXPECT_EQ(named.key, standard);
    EXPECT_EQ(named.castling, 0x0707);
    const Position& inner = *thread_at("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1")->current_pos;
    // The rooks stand on b and g, files 1 and 6, which gives 16 in hex for each side.
    EXPECT_EQ(inner.castling, 0x1616);
}

TEST(BoardSetPosition, MoveList) {
    Chess960Scope scope(false);
    Board* td = board_thread();
    // The result counts full moves, rounded down: five half-moves give 2, and a single one gives
    // 0.
    EXPECT_EQ(set_test_position(td, start_fen, "e2e4 e7e5 g1f3 b8c6 f1b5"), 2);
    EXPECT_EQ(td->current_pos->rule50, 3);
    // The slot equals the clock here: three moves follow e7e5, and positions before that pawn move
    // take up no slots.
    EXPECT_EQ(td->current_pos - td->position_stack, 3);
    EXPECT_EQ(td->current_pos->key, compute_key(*td->current_pos));
    EXPECT_EQ(set_test_position(td, start_fen, "e2e4"), 0);
    // A line ending after the last move is not part of the token, whether it is a newline alone or
    // a carriage return and newline.
    EXPECT_EQ(set_test_position(td, start_fen, "e2e4\n"), 0);
    EXPECT_EQ(set_test_position(td, start_fen, "e2e4 e7e5\r\n"), 1);
    EXPECT_EQ(set_test_position(td, start_fen, ""), 0);
    EXPECT_EQ(set_test_position(td, start_fen, "\n"), 0);
    // The calls before played moves, so these two checks show that setting a position without
    // moves clears the old ones.
    EXPECT_EQ(td->move_stack[0], kNoMove);
    EXPECT_EQ(td->move_stack[1], kNoMove);

    // A FEN with black to move: the token is in white's squares.
    EXPECT_EQ(set_test_position(td, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "e7e5"), 0);
    const Position& after = *td->current_pos;
    // After black's single move the board is seen from white's side, so white's squares can be
    // used directly below.
    EXPECT_FALSE(black_to_move(after));
    EXPECT_EQ(after.ep_file, kNoEpFile);
    // Square 36 is e5: file 4 plus 8 times rank index 4. The pieces that are not own are black's
    // here.
    EXPECT_NE(after.pawns & (~after.own) & square_bit(36), 0u);  // black pawn on e5

    // Both castling notations in standard chess.
    for (const char* token : {"e1g1", "e1h1"}) {
        set_test_position(td, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", token);
        // A copy, because flipping the board in place would damage the position on the stack.
        // After the move it is seen from the opponent's side, and the flip brings back the view of
        // the side that castled.
        Position mover = *td->current_pos;
        flip_position(&mover);
        // Square 6 is g1. The next line expects the rooks on a1, which did not move, and on f1.
        EXPECT_EQ(mover.kings & mover.own, square_bit(6)) << token;
        EXPECT_EQ(mover.rooks & mover.own, square_bit(0) | square_bit(5)) << token;
    }
    // Slot 1 of the move stack holds the latest move, here castling from the last pass of the
    // loop.
    EXPECT_EQ(move_promoted(td->move_stack[1]), kNoPiece);
    set_test_position(td, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n");
    EXPECT_EQ(move_promoted(td->move_stack[1]), kKnight);
    EXPECT_EQ(set_test_position(td, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8 e8d7"), 0);  // letter missing
    // The first token was rejected, so e8d7 after it was not tried and the position from the FEN
    // remains.
    EXPECT_EQ(td->current_pos - td->position_stack, 0);
}

TEST(BoardSetPosition, BadMoveTokenStopsTheList) {
    Chess960Scope scope(false);
    Board* td = board_thread();
    const struct {
        const char* moves;
        // Counts half-moves, while set_position returns full moves, hence the division by 2 below.
        int applied;
        // The report points into the list that was passed in and includes everything after the bad
        // token. A token is judged as a whole: e7e5xy is not taken as e7e5, and a second blank
        // counts as the start of the next token.
        const char* stopped_at;  // the text from the reported bad token on, or null
    } cases[] = {
        {"e2e4 e7e5 e1e3 g1f3", 2, "e1e3 g1f3"},  // not a legal move
        {"e2e4 e7e5 g1f3 zzzz", 3, "zzzz"},       // not a move
        {"e2e4 e7e5xy g1f3", 1, "e7e5xy g1f3"},   // stray letters
        {"e2e4  e7e5", 1, " e7e5"},               // two blanks
        {"e2e4 e7", 1, "e7"},                     // cut short
        {"e7e5 e2e4", 0, "e7e5 e2e4"},            // other side's move
        {"e2e4 e7e5 e1g1", 2, "e1g1"},            // castling through pieces
        {"a2a4 b7b5 a4b5 c7c5 b5c6", 5, nullptr},  // en passant
        {"a2a4 b7b5 a4b5 c7c5 b5c6 d7c6 b1c3", 7, nullptr},  // en passant, then a normal capture
    };
    for (const auto& c : cases) {
        PositionReport report;
        const int result = set_position(td, start_fen, c.moves, false, &report);
        if (c.stopped_at) EXPECT_STREQ(report.bad_move, c.stopped_at) << c.moves;
        else EXPECT_EQ(report.bad_move, nullptr) << c.moves;
        // Saved now because the second set_test_position call below overwrites the position.
        const uint64_t key = td->current_pos->key;
        // The same position as from the moves before the bad token alone.
        std::string good;
        const char* p = c.moves;
        // Rebuilds the accepted part of the list token by token, with a blank only between tokens.
        // For "e2e4 e7" with one move applied this gives "e2e4".
        for (int i = 0; i < c.applied; ++i) {
            // Null at the last token, which then runs to the end of the string.
            const char* end = std::strchr(p, ' ');
            good += std::string(p, end ? end - p : std::strlen(p)) + (i + 1 < c.applied ? " " : "");
            p = end ? end + 1 : p + std::strlen(p);
        }
        EXPECT_EQ(result, c.applied / 2) << c.moves;
        EXPECT_EQ(set_test_position(td, start_fen, good.c_str()), c.applied / 2) << good;
        // Equal keys show that the bad token and those after it left no trace on the board.
        EXPECT_EQ(td->current_pos->key, key) << c.moves;
    }
}

// A move list far longer than the position stack: the game part keeps within its slots
// and the search keeps its room above it.
TEST(BoardSetPosition, LongMoveListKeepsTheSearchRoom) {
    Chess960Scope scope(false);
    Board* td = board_thread();
    const uint64_t start_key = thread_at(start_fen)->current_pos->key;
    std::string moves;
    constexpr int rounds = 400;  // 1600 reversible moves
    // Both knights go out and back, so each round returns to the start position and no move resets
    // the clock.
    for (int i = 0; i < rounds; ++i) moves += "g1f3 g8f6 f3g1 f6g8 ";
    // Takes off the blank after the last move, so that the list ends on a move.
    moves.pop_back();
    // Each round is four half-moves, so 400 rounds make 800 full moves, all of them played
    // although they outnumber the slots.
    EXPECT_EQ(set_test_position(td, start_fen, moves.c_str()), rounds * 2);
    EXPECT_LE(td->current_pos - td->position_stack, kLastGameSlot);
    // Counts the slots left above the current one; a search going kMaxPly deep pushes one position
    // per ply.
    EXPECT_GE(kPositionStackSize - 1 - (td->current_pos - td->position_stack), kMaxPly);
    // The clock counts all 1600 half-moves, so it cannot be worked out from the slot number once
    // old positions have been dropped.
    EXPECT_EQ(td->current_pos->rule50, rounds * 4);
    EXPECT_EQ(td->current_pos->key, start_key);
    EXPECT_TRUE(td->current_pos->flags & kFlagRepetition);
    // Moves can still be generated and played from here, with the usual 400 paths in spite of the
    // repetition flag.
    EXPECT_EQ(perft(td, 2), 400u);
}

// The half-move clock stays at its largest value however many quiet moves follow; it never wraps.
TEST(BoardSetPosition, HalfmoveClockHeldAtItsLimit) {
    Chess960Scope scope(false);
    Board* td = board_thread();
    std::string moves;
    // The smallest number of rounds that gets past the limit: 5692 rounds would end at exactly
    // 32,767, and this one ends at 32,771.
    constexpr int rounds = 5693;  // 22,772 quiet moves: past 32,767 from a clock of 9999
    for (int i = 0; i < rounds; ++i) moves += "e1d1 e8d8 d1e1 d8e8 ";
    moves.pop_back();
    EXPECT_EQ(set_test_position(td, "4k3/8/8/8/8/8/8/Q3K3 w - - 9999 1", moves.c_str()), rounds * 2);
    EXPECT_EQ(td->current_pos->rule50, kMaxHalfmoveClock);
    // The first move takes the clock from 9998 to 9999 and the second must leave it there. The
    // last case stops right at the limit, after one move.
    EXPECT_EQ(set_test_position(td, "4k3/8/8/8/8/8/8/Q3K3 w - - 9998 1", "e1d1 e8d8"), 1);
    EXPECT_EQ(td->current_pos->rule50, kMaxHalfmoveClock);
    EXPECT_EQ(set_test_position(td, "4k3/8/8/8/8/8/8/Q3K3 w - - 9998 1", "e1d1"), 0);
    EXPECT_EQ(td->current_pos->rule50, kMaxHalfmoveClock);
}

TEST(BoardSetPosition, RepetitionFlag) {
    Chess960Scope scope(false);
    Board* td = board_thread();
    set_test_position(td, start_fen, "g1f3 g8f6 f3g1");
    // White's knight is home again but black's is still on f6, so this position has not occurred
    // before.
    EXPECT_FALSE(td->current_pos->flags & kFlagRepetition);
    set_test_position(td, start_fen, "g1f3 g8f6 f3g1 f6g8");
    // Both knights are back with the same side to move. One earlier occurrence is enough to set
    // the flag.
    EXPECT_TRUE(td->current_pos->flags & kFlagRepetition);
    set_test_position(td, start_fen, "g1f3 g8f6 f3g1 f6g8 b1c3");
    // The flag describes the current position and not the game: b1c3 leads to a new position, so
    // it is clear again.
    EXPECT_FALSE(td->current_pos->flags & kFlagRepetition);
    // Never across a pawn move.
    set_test_position(td, start_fen, "g1f3 g8f6 f3g1 e7e6 g1f3 f8e7");
    EXPECT_FALSE(td->current_pos->flags & kFlagRepetition);
}
