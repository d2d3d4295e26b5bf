// The 960 start positions of Chess960 by their standard numbers (518 is the usual start).
#pragma once

#include <string>

constexpr int chess960_start_count = 960;

// The back rank of start number n (0..959): bishops on light and dark squares, the queen, the
// knights by the 10 ways to place two in five, then rook, king, rook in what is left.
inline std::string chess960_back_rank(int n) {
    std::string rank(8, ' ');
    rank[2 * (n % 4) + 1] = 'B';
    n /= 4;
    rank[2 * (n % 4)] = 'B';
    n /= 4;
    auto place_in_free = [&rank](int index, char piece) {
        for (int file = 0; file < 8; file++)
            if (rank[file] == ' ' && index-- == 0) rank[file] = piece;
    };
    place_in_free(n % 6, 'Q');
    n /= 6;
    static const int knight_pairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                            {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    place_in_free(knight_pairs[n][1], 'N');  // the later one first, so the earlier index stays
    place_in_free(knight_pairs[n][0], 'N');
    for (char piece : {'R', 'K', 'R'}) place_in_free(0, piece);
    return rank;
}

// The FEN of start number n with its castling rights named by the rooks' files.
inline std::string chess960_start_fen(int n) {
    const std::string white = chess960_back_rank(n);
    std::string black = white, rights;
    for (char& c : black) c = char(c - 'A' + 'a');
    for (int file = 7; file >= 0; file--)
        if (white[file] == 'R') rights += char('A' + file);
    for (int file = 7; file >= 0; file--)
        if (white[file] == 'R') rights += char('a' + file);
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + rights + " - 0 1";
}
