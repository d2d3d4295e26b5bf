// Time of one opening book lookup, cold (the book's pages dropped from the page cache first) and
// warm, for a few positions.
//   kastelo-book-timing [BOOK]      (default: Debian's gnuchess book)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "board/fen.h"
#include "board/tables.h"
#include "search/book.h"

namespace {

constexpr int cold_runs = 25;
constexpr int warm_runs = 20000;

const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "8/8/4k3/8/2P5/4K3/8/8 w - - 0 1",  // not in the book
};

double lookup_us(const char* book, uint64_t key) {
    BookEntries found;
    auto start = std::chrono::steady_clock::now();
    read_book_entries(book, key, &found);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Asks the kernel to forget the file's cached pages, so that the next lookup reads the disk.
void drop_from_cache(const char* book) {
    int fd = open(book, O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const char* book = argc > 1 ? argv[1] : "/usr/share/games/gnuchess/book.bin";
    init_board_tables();
    std::printf("book %s\n", book);
    for (const char* fen : positions) {
        Position pos;
        if (!parse_fen(fen, &pos, false)) return 1;
        uint64_t key = polyglot_key(pos);
        BookEntries found;
        bool hit = read_book_entries(book, key, &found);
        std::vector<double> cold;
        for (int i = 0; i < cold_runs; i++) {
            drop_from_cache(book);
            cold.push_back(lookup_us(book, key));
        }
        std::sort(cold.begin(), cold.end());
        double warm = 0;
        for (int i = 0; i < warm_runs; i++) warm += lookup_us(book, key);
        std::printf("%-66s %2d entries  cold %8.1f us (median of %d)  warm %6.2f us (mean of %d)\n", fen,
                    hit ? found.count : 0, cold[cold.size() / 2], cold_runs, warm / warm_runs, warm_runs);
    }
    return 0;
}
