// Invariants checked at every node of move-tree walks: incremental key, in-check flag,
// legality and gives-check bits against the real child, and the feature changes.
#include <bitset>
#include <cstring>

#include "board/do_move.h"
#include "board/movegen.h"
#include "board/position.h"
#include "network/accumulator.h"
#include "tests/unit/board_support.h"

namespace {

// Walks the tree of legal moves from a set of positions and their mirror images, and holds what
// the board updates move by move against values worked out afresh. At each node walk checks the
// position and, above the last level, its quiet lists. Each generated move, legal or not, is then
// played and taken back, and the legal ones are played again to go one level down. do_move steps
// current_pos on to the child, so stepping it back is what undoes a move. After a failure no
// further node is expanded.
struct WalkCase {
    const char* fen;
    bool chess960;
    int depth;
};

// Depth counts half-moves: with 2, the start, its children and their children are checked. The
// Chess960 cases name the castling rooks by file letter, as in HFhf.
const WalkCase walk_cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 3},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 2},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 4},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 3},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false, 3},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 2},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", false, 4},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", false, 2},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 3},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true, 3},
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true, 3},
    {"4k3/8/8/8/8/8/8/4K1R1 w G - 0 1", true, 3},
    {"r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1", true, 3},
};

using FeatureSet = std::bitset<640>;  // kind * 64 + square, kinds of the mover's view

// Sets one bit for each piece except the kings: own pieces take kinds 0 to 4, the opponent's 5 to
// 9. An own pawn (type 1) on square 12 gives bit 12, an opposing pawn on square 35 gives (1 + 4) *
// 64 + 35 = 355.
FeatureSet features(const Position& pos) {
    FeatureSet set;
    for (int type = kPawn; type < kKing; ++type) {
        for (Bitboard b = pos.boards[type]; b;) {
            const int square = pop_lowest(b);
            const bool own = pos.own & square_bit(square);
            set.set((own ? type - 1 : type + 4) * 64 + square);
        }
    }
    return set;
}

void expect_sound_position(const Position& pos) {
    Bitboard all = 0;
    for (int type = kPawn; type <= kKing; ++type) {
        EXPECT_EQ(all & pos.boards[type], 0u);
        all |= pos.boards[type];
    }
    EXPECT_EQ(all, pos.occupied);
    EXPECT_EQ(pos.own & ~pos.occupied, 0u);
    EXPECT_EQ(popcount(pos.kings & pos.own), 1);
    EXPECT_EQ(popcount(pos.kings & ~pos.own), 1);
    EXPECT_EQ(pos.key, compute_key(pos));
    EXPECT_EQ(in_check(pos), king_attacked_by_scan(pos));
    // Flipping twice must restore the whole struct, not just the piece boards, hence the byte
    // comparison.
    Position twice = pos;
    flip_position(&twice);
    flip_position(&twice);
    EXPECT_EQ(std::memcmp(&twice, &pos, sizeof pos), 0);
}

// Quiet lists: the checks-only list is the checking part of the full list, and
// skipping castling drops exactly the castling moves.
void expect_consistent_quiet_lists(const Position& pos) {
    if (in_check(pos)) return;
    MoveEntry all[kMaxMoves], checks[kMaxMoves], no_castling[kMaxMoves];
    MoveEntry* all_end = all;
    MoveEntry* checks_end = checks;
    MoveEntry* no_castling_end = no_castling;
    // The first flag asks for checking moves only, the second leaves castling out. The checks list
    // is made with both, so expected_checks has to omit castling moves that give check.
    gen_quiets(pos, all_end, false, false);
    gen_quiets(pos, checks_end, true, true);
    gen_quiets(pos, no_castling_end, false, true);
    std::vector<Move> expected_checks, expected_no_castling;
    for (MoveEntry* entry = all; entry != all_end; ++entry) {
        if (!(entry->move & kMoveCastling)) expected_no_castling.push_back(entry->move);
        if ((entry->move & kMoveGivesCheck) && !(entry->move & kMoveCastling)) expected_checks.push_back(entry->move);
        Move recomputed = entry->move & ~kMoveGivesCheck;
        set_gives_check(pos, recomputed);
        EXPECT_EQ(recomputed, entry->move) << "generator and set_gives_check disagree";
    }
    // Compared as vectors, so the moves must also come in the same order.
    EXPECT_EQ(std::vector<Move>(expected_checks), [&] {
        std::vector<Move> v;
        for (MoveEntry* e = checks; e != checks_end; ++e) v.push_back(e->move);
        return v;
    }());
    EXPECT_EQ(static_cast<size_t>(no_castling_end - no_castling), expected_no_castling.size());
}

void expect_sound_move(Board* td, int ply, Move move, const FeatureSet& before) {
    const Position& parent = *td->current_pos;
    AccumulatorRecord& record = change_records()[ply];
    do_move(td, move, &record);
    const Position& child = *td->current_pos;
    // The child is seen from the opponent's side, so it is flipped back to scan whether the
    // mover's own king was left attacked. Both forms of move_is_legal must agree with that scan.
    Position mover_view = child;
    flip_position(&mover_view);
    const bool legal_by_board = !king_attacked_by_scan(mover_view);
    EXPECT_EQ(move_is_legal(parent, move), legal_by_board) << std::hex << move;
    const int king = own_king_square(parent);
    EXPECT_EQ(move_is_legal(parent, move, king, pinned_pieces(parent, king)), legal_by_board) << std::hex << move;
    if (legal_by_board) {
        EXPECT_EQ((move & kMoveGivesCheck) != 0, king_attacked_by_scan(child)) << std::hex << move;
        FeatureSet after = before;
        ASSERT_LE(record.change_count, kMaxFeatureChanges);
        // Applied to the features before the move, the codes must give those after it, in the
        // mover's view. For e2e4 from the start, code 12 clears bit 12 and 20508 = 20480 + 28 sets
        // bit 28.
        for (int i = 0; i < record.change_count; ++i) {
            const int code = record.changes[i];
            const bool addition = code >= kFeatureAddition;
            after.set(code - (addition ? kFeatureAddition : 0), addition);
        }
        EXPECT_EQ(after, features(mover_view)) << std::hex << move;
        // A Chess960 king that castles from the square it ends on has equal from and to squares
        // and does not count as moved.
        EXPECT_EQ(record.king_moved, move_piece(move) == kKing && move_from(move) != move_to(move));
    }
    --td->current_pos;
}

void walk(Board* td, int depth, int ply) {
    const Position& pos = *td->current_pos;
    expect_sound_position(pos);
    if (depth == 0 || ::testing::Test::HasFailure()) return;
    expect_consistent_quiet_lists(pos);
    const FeatureSet before = features(pos);
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_all_moves(pos, list);
    for (MoveEntry* entry = list; entry != end; ++entry) {
        Move move = entry->move;
        // do_move takes the child's check flag from the move word, so captures and promotions need
        // their gives-check bit set first; quiet moves bring it from the generator. Without it a
        // checking move would leave the child with a wrong in_check.
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(pos, move);
        expect_sound_move(td, ply, move, before);
        if (!move_is_legal(pos, move)) continue;
        do_move(td, move, &change_records()[ply]);
        walk(td, depth - 1, ply + 1);
        --td->current_pos;
    }
}

}  // namespace

TEST(BoardInvariants, HoldAtEveryNodeOfTheWalks) {
    for (const WalkCase& test : walk_cases) {
        Chess960Scope scope(test.chess960);
        for (const std::string& fen : {std::string(test.fen), mirror_fen(test.fen)}) {
            SCOPED_TRACE(fen);
            walk(thread_at(fen), test.depth, 0);
            if (HasFailure()) return;
        }
    }
}
