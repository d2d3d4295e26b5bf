// Checks an exported image against the trainer: the engine's own incremental integer evaluation
// along recorded games must equal the image's integer network computed plainly, and stay close to
// the trainer's float model (mean and largest difference).
//   kastelo-verify-network --image IMG --net CHECKPOINT --data F [--positions N] [--max-mean CP]
//                          [--max-diff CP]
// Exit status 1 when the engine and the image's integers disagree anywhere, or when a given
// bound on the float difference is exceeded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/do_move.h"
#include "board/move_text.h"
#include "board/tables.h"
#include "network/evaluate.h"
#include "network/weights.h"
#include "tools/training/float_network.h"
#include "tools/training/game_records.h"

namespace {

struct Settings {
    std::string image, net, data;
    int64_t positions = 10000;
    double max_mean = -1, max_diff = -1;
};

bool parse_settings(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--image") s.image = value;
        else if (key == "--net") s.net = value;
        else if (key == "--data") s.data = value;
        else if (key == "--positions") s.positions = std::atoll(value);
        else if (key == "--max-mean") s.max_mean = std::atof(value);
        else if (key == "--max-diff") s.max_diff = std::atof(value);
        else return false;
    }
    return argc % 2 == 1 && !s.image.empty() && !s.net.empty() && !s.data.empty();
}

struct Figures {
    int64_t positions = 0, integer_mismatches = 0;
    double sum_diff = 0, largest_diff = 0;
};

NetworkState state;
Board board;

// Evaluates every position of a game with the engine, incrementally from the start position.
void check_game(const GameRecord& game, const FloatNetwork& net, const QuantisedNetwork& q, Figures& figures,
                int64_t limit) {
    start_board(&board, game.start);
    clear_refresh_cache(&state);
    state.acc_stack[0].computed = 0;
    std::vector<uint16_t> moves = game.opening;
    moves.insert(moves.end(), game.moves.begin(), game.moves.end());
    for (size_t ply = 0; ply <= moves.size() && figures.positions < limit; ply++) {
        const Position* pos = board.current_pos;
        int32_t engine = evaluate(&state, pos, int32_t(ply));
        ActiveFeatures active;
        active_features(*pos, &active);
        int32_t integer = quantised_evaluate(q, active);
        double trainer = float_evaluate(net, active);
        if (engine != integer) {
            if (figures.integer_mismatches++ < 5)
                std::printf("mismatch at ply %zu: engine %d, image integers %d\n", ply, engine, integer);
        }
        double diff = std::fabs(engine - std::clamp(trainer, -25766.0, 25766.0));
        figures.sum_diff += diff;
        figures.largest_diff = std::max(figures.largest_diff, diff);
        figures.positions++;
        if (ply == moves.size()) break;
        // Through the engine's move maker, so that its change codes drive the accumulators.
        const char* rest = nullptr;
        std::string text = decode_move_text(moves[ply]);
        Move m = find_legal_move(*pos, move_from_uci(*pos, text.c_str(), &rest));
        if (m == kNoMove) return;
        do_move(&board, m, &state.acc_stack[ply]);
        state.acc_stack[ply + 1].computed = 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse_settings(argc, argv, s)) {
        std::fprintf(stderr, "usage: kastelo-verify-network --image IMG --net CHECKPOINT --data F [--positions N] "
                             "[--max-mean CP] [--max-diff CP]\n");
        return 2;
    }
    init_board_tables();
    std::vector<uint8_t> bytes;
    FloatNetwork net;
    std::vector<GameRecord> games;
    uint64_t complete = 0;
    if (!read_file(s.image, bytes) || bytes.size() < image_read_size || !load_float_network(net, s.net) ||
        !read_records(s.data, games, &complete)) {
        std::fprintf(stderr, "cannot read the image, the checkpoint or the data\n");
        return 1;
    }
    // The engine reads the image in place with aligned loads.
    uint8_t* aligned = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes.size() + 63) / 64 * 64));
    std::memcpy(aligned, bytes.data(), bytes.size());
    network_image = aligned;
    if (!network_image_test()) return 1;
    init_network();
    QuantisedNetwork q;
    quantised_from_image(bytes, q);
    Figures figures;
    // From the last games backwards: with the trainer's split, those are the least likely to have
    // been seen when the data grew after training.
    for (size_t i = games.size(); i-- > 0 && figures.positions < s.positions;)
        check_game(games[i], net, q, figures, s.positions);
    double mean = figures.positions ? figures.sum_diff / double(figures.positions) : 0;
    std::printf("%lld positions: engine versus image integers: %lld mismatches; engine versus trainer float: mean "
                "difference %.2f cp, largest %.0f cp\n",
                (long long)figures.positions, (long long)figures.integer_mismatches, mean, figures.largest_diff);
    bool ok = figures.positions > 0 && figures.integer_mismatches == 0 && (s.max_mean < 0 || mean <= s.max_mean) &&
              (s.max_diff < 0 || figures.largest_diff <= s.max_diff);
    std::printf("%s\n", ok ? "verified" : "FAILED");
    std::free(aligned);
    return ok ? 0 : 1;
}
