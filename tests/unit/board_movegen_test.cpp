// Generator order, sort keys and list contents on small fixtures.
#include <string>
#include <vector>

#include "board/move_text.h"
#include "board/movegen.h"
#include "tests/unit/board_support.h"

namespace {

// One generated move in comparable form. Comparing vectors of these checks the number of moves,
// their order and their keys together.
struct Listed {
    std::string text;
    int32_t key;
    bool operator==(const Listed&) const = default;
};

// GoogleTest finds this through the namespace of Listed and prints a failing list with it. Hex
// mode stays set on a stream, so it is put back to decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Listed& listed) {
    return out << listed.text << "/" << std::hex << listed.key << std::dec;
}

// Converts the half-open range from begin to end in generator order; equal pointers give an empty
// vector. pos must be the position the moves were generated from, because their texts depend on
// the side to move.
std::vector<Listed> listed(const Position& pos, const MoveEntry* begin, const MoveEntry* end) {
    std::vector<Listed> result;
    for (const MoveEntry* entry = begin; entry != end; ++entry)
        result.push_back({move_to_uci(entry->move, pos).text, entry->sort_key});
    return result;
}

// Short name for the base that the expected capture keys below are added to.
constexpr int32_t kb = kCaptureKeyBase;

}  // namespace

TEST(BoardMoveGen, CapturesAndPromotionsWithTheirKeys) {
    Chess960Scope scope(false);
    // Two knights on the same queen, a pawn on b7 with a rook on a8 and b8 empty.
    const Position& pos = *thread_at("r3k3/1P6/8/2q5/8/1N1N4/8/4K3 w - - 0 1")->current_pos;
    MoveEntry list[kMaxMoves];
    // The generators take this pointer by reference, write at it and move it past the last entry,
    // so it marks the end of the list after each call.
    MoveEntry* end = list;
    gen_captures(pos, end);
    // Both knights take the same queen and get the same key, so their order comes from the
    // generator alone. Queen promotions belong to this list even when nothing is captured, as
    // b7b8q shows.
    EXPECT_EQ(listed(pos, list, end), (std::vector<Listed>{{"b3c5", kb + 45},
                                                           {"d3c5", kb + 45},
                                                           {"b7b8q", kQueenPromotionKey},
                                                           {"b7a8q", kb + 32 + 54}}));
    // Rewinds the list; otherwise the new moves would be appended after the captures.
    end = list;
    gen_underpromotions(pos, end);
    // An under-promotion that captures has the same key as one that does not: b7a8n and b7b8n both
    // get kKnightPromotionKey.
    EXPECT_EQ(listed(pos, list, end), (std::vector<Listed>{{"b7b8n", kKnightPromotionKey},
                                                           {"b7b8b", kBishopPromotionKey},
                                                           {"b7b8r", kRookPromotionKey},
                                                           {"b7a8n", kKnightPromotionKey},
                                                           {"b7a8b", kBishopPromotionKey},
                                                           {"b7a8r", kRookPromotionKey}}));
    const Position& start = *thread_at(kStartFen)->current_pos;
    end = list;
    gen_captures(start, end);
    // Continues where gen_captures stopped, so the check below holds only if both calls wrote
    // nothing.
    gen_underpromotions(start, end);
    EXPECT_EQ(end, list);
}

TEST(BoardMoveGen, QuietOrderOfTheStartPosition) {
    Chess960Scope scope(false);
    const Position& pos = *thread_at(kStartFen)->current_pos;
    MoveEntry list[kMaxMoves];
    MoveEntry* end = list;
    gen_quiets(pos, end, false, false);
    std::vector<Listed> expected = {{"b1a3", 0}, {"b1c3", 0}, {"g1f3", 0}, {"g1h3", 0}};
    // The rank is the outer loop because all single pushes come before the double pushes: a2a3 to
    // h2h3, then a2a4 to h2h4. With the four knight moves that makes 20.
    for (const char* rank : {"3", "4"})
        for (char file = 'a'; file <= 'h'; ++file) expected.push_back({std::string{file, '2', file} + rank, 0});
    EXPECT_EQ(listed(pos, list, end), expected);
}

TEST(BoardMoveGen, Evasions) {
    Chess960Scope scope(false);
    MoveEntry captures[kMaxMoves], quiets[kMaxMoves];
    // Double check by a rook and a knight: king moves only.
    const Position& twice = *thread_at("4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1")->current_pos;
    MoveEntry* capture_end = captures;
    MoveEntry* quiet_end = quiets;
    gen_evasions(twice, capture_end, quiet_end, true);
    EXPECT_EQ(capture_end, captures);
    // The list is pseudo-legal: the rook covers d1 and f1 and the knight covers d2, yet all three
    // are there. Legality has to be tested by whoever uses the list.
    EXPECT_EQ(listed(twice, quiets, quiet_end),
              (std::vector<Listed>{{"e1d1", 0}, {"e1f1", 0}, {"e1d2", 0}, {"e1e2", 0}, {"e1f2", 0}}));

    // Knight check: both pawns take it, nothing blocks.
    const Position& knight = *thread_at("4k3/8/8/8/8/3n4/2P1P3/1B2K1N1 w - - 0 1")->current_pos;
    capture_end = captures;
    quiet_end = quiets;
    gen_evasions(knight, capture_end, quiet_end, true);
    EXPECT_EQ(listed(knight, captures, capture_end), (std::vector<Listed>{{"c2d3", kb + 16 + 6}, {"e2d3", kb + 16 + 6}}));
    // A knight's check cannot be blocked, so apart from taking the knight only the king can answer
    // it.
    for (MoveEntry* entry = quiets; entry != quiet_end; ++entry) EXPECT_EQ(move_piece(entry->move), kKing);

    // A checker on the last rank taken by a pawn: four promotions, or one.
    const Position& rank8 = *thread_at("3rk3/4P3/8/8/8/8/8/3K4 w - - 0 1")->current_pos;
    capture_end = captures;
    quiet_end = quiets;
    gen_evasions(rank8, capture_end, quiet_end, true);
    // The queen comes first and the other pieces follow in the order gen_underpromotions uses.
    EXPECT_EQ(listed(rank8, captures, capture_end), (std::vector<Listed>{{"e7d8q", kb + 32 + 54},
                                                                         {"e7d8n", kKnightPromotionKey},
                                                                         {"e7d8b", kBishopPromotionKey},
                                                                         {"e7d8r", kRookPromotionKey}}));
    capture_end = captures;
    // With the last argument false the three under-promotions are left out, so one capture remains
    // of the four.
    gen_evasions(rank8, capture_end, quiet_end, false);
    EXPECT_EQ(capture_end - captures, 1);

    // A pawn that gave check by a double push can be taken en passant.
    const Position& ep = *thread_at("8/8/8/2k5/3Pp3/8/8/3K4 b - d3 0 1")->current_pos;
    capture_end = captures;
    quiet_end = quiets;
    gen_evasions(ep, capture_end, quiet_end, false);
    bool found = false;
    // The king can also take the pawn on d4, so the loop looks for one entry with both the flag
    // and the key instead of comparing the whole list.
    for (MoveEntry* entry = captures; entry != capture_end; ++entry)
        found |= (entry->move & kMoveEnPassant) && entry->sort_key == kEnPassantKey;
    EXPECT_TRUE(found);
}

TEST(BoardMoveGen, CheckmateTest) {
    Chess960Scope scope(false);
    EXPECT_TRUE(is_checkmate(*thread_at("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3")->current_pos));
    EXPECT_FALSE(is_checkmate(*thread_at("k7/8/1Q6/8/8/8/8/7K b - - 0 1")->current_pos));  // stalemate
    // The queen checks along the a-file and the rook covers b7 and b8. Without the rook, in the
    // next case, those two squares are free and the answer changes.
    EXPECT_TRUE(is_checkmate(*thread_at("k7/8/8/8/8/8/1R6/Q6K b - - 0 1")->current_pos));
    EXPECT_FALSE(is_checkmate(*thread_at("k7/8/8/8/8/8/8/Q6K b - - 0 1")->current_pos));  // escapes
}
