// Trains the network on self-play records and exports it to the engine's image.
//   kastelo-train train --data F[,F...] --out DIR [--threads T] [--epochs N] [--batch B] [--lr A]
//                       [--lr-end A] [--lambda L] [--k K] [--groups 0|5|32] [--shared-lr F]
//                       [--quantised 0|1] [--init CHECKPOINT]
//                       [--resume CHECKPOINT --start-epoch E] [--seed S] [--max-positions N]
//                       [--hold-out N]
//   kastelo-train export --net CHECKPOINT --image OUT [--data F[,F...]] [--threads T] [--dither 0|1]
//   kastelo-train import --image IMG --out CHECKPOINT [--groups G] [--scale K]
// Training writes DIR/epoch-N.net after every epoch and DIR/best.net at the lowest validation loss
// (whole held-out games); a later run resumes from any of them with --resume and --start-epoch.
// Export rounds and clips the model into the image and, given data, refits the output biases on
// the integer network. Import turns an image back into a model to start training from (exactly
// when its rows are the same in every king group, as in the hand-made image).
//
// The model is the float image of the integer network (tools/training/float_network.h) with a
// factoriser: one shared row per piece kind and square is added to the row of every king bucket
// (or group of buckets: --groups), which starts at zero and decays towards it, since 32 buckets
// cannot be learned from tens of millions of positions. Loss: squared error between sigmoid(out / K) and
// (1 - lambda) sigmoid(score / K) + lambda * result. AdamW, batch mean, cosine learning rate.
// The threads take tiles of the 1536 neurons in turn, so no two threads ever write the same number.
// With --quantised, the passes run on the image's rounded weights and the engine's halved, floored
// activations, and the gradients pass the rounding unchanged: the loss is then the integer
// network's own, and small steps add up in the float weights until they move an integer.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/tables.h"
#include "tools/training/float_network.h"
#include "tools/training/training_data.h"

namespace {

constexpr int default_hold_out = 50;      // every 50th game is held out
constexpr float adam_beta1 = 0.9f, adam_beta2 = 0.999f, adam_eps = 1e-8f;
constexpr float weight_decay = 0.01f;     // AdamW, decoupled
constexpr int progress_batches = 50;
// The neurons are worked on in tiles that the threads take in turn, so that a thread the system
// holds back delays one tile instead of a whole share, and the results do not depend on the
// number of threads; 96 neurons of one king group's rows and their gradients stay in the core's
// cache (measured: no faster at 48 or 64), and 16 tiles keep 8 threads busy.
constexpr int tile_width = 96;
constexpr int tile_count = ft_outputs / tile_width;
static_assert(ft_outputs % tile_width == 0 && tile_width % 16 == 0);
constexpr int gather_chunks = 64;         // shares of the batch's row gathering

struct Settings {
    std::vector<std::string> data;
    std::string out, init, resume, net, image;
    int threads = 1;
    int epochs = 20;
    int batch = 16384;
    float lr = 1e-3f, lr_end = 1e-5f;
    float lambda = 0.4f;
    float shared_lr = 1.0f;    // learning rate factor of the shared rows and biases (fine-tuning an import)
    bool dither = false;       // export: dithered rounding of the first layer
    float import_scale = 1.0f; // import: first layer times this, output weights divided by it
    bool quantised = false;    // train through the image's rounding (the integer network's own output)
    float k = 0;               // 0: fitted to the data
    int groups = coarse_king_groups;
    int start_epoch = 0;
    uint64_t seed = 1;
    int64_t max_positions = 0;
    int hold_out = default_hold_out;  // every this many-th game is held out for validation
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
        parts.push_back(text.substr(at, comma - at));
    parts.push_back(text.substr(at));
    return parts;
}

bool parse_settings(int argc, char** argv, Settings& s) {
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--data") s.data = split(value);
        else if (key == "--out") s.out = value;
        else if (key == "--init") s.init = value;
        else if (key == "--resume") s.resume = value;
        else if (key == "--net") s.net = value;
        else if (key == "--image") s.image = value;
        else if (key == "--threads") s.threads = std::max(1, std::atoi(value));
        else if (key == "--epochs") s.epochs = std::atoi(value);
        else if (key == "--batch") s.batch = std::atoi(value);
        else if (key == "--lr") s.lr = float(std::atof(value));
        else if (key == "--lr-end") s.lr_end = float(std::atof(value));
        else if (key == "--lambda") s.lambda = float(std::atof(value));
        else if (key == "--k") s.k = float(std::atof(value));
        else if (key == "--groups") s.groups = std::atoi(value);
        else if (key == "--hold-out") s.hold_out = std::max(1, std::atoi(value));
        else if (key == "--shared-lr") s.shared_lr = float(std::atof(value));
        else if (key == "--dither") s.dither = std::atoi(value) != 0;
        else if (key == "--quantised") s.quantised = std::atoi(value) != 0;
        else if (key == "--scale") s.import_scale = float(std::atof(value));
        else if (key == "--start-epoch") s.start_epoch = std::atoi(value);
        else if (key == "--seed") s.seed = std::strtoull(value, nullptr, 10);
        else if (key == "--max-positions") s.max_positions = std::atoll(value);
        else return false;
    }
    return argc % 2 == 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Training and validation positions: whole games are held out.
bool load_data(const Settings& s, TrainingSet& train, TrainingSet& validation) {
    PositionFilter filter;
    LoadFigures figures;
    int64_t game_number = 0;
    for (const std::string& path : s.data) {
        std::vector<GameRecord> games;
        uint64_t bytes = 0;
        if (!read_records(path, games, &bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return false;
        }
        for (const GameRecord& g : games) {
            if (s.max_positions && int64_t(train.entries.size()) >= s.max_positions) break;
            add_game_positions(g, filter, game_number++ % s.hold_out == 0 ? validation : train, figures);
        }
    }
    std::printf("data: %lld games (%lld from Chess960 starts), %lld positions, kept %lld (training %zu, validation "
                "%zu); dropped: in check %lld, capture or promotion %lld, score %lld, first plies %lld; games with a bad "
                "move %lld\n",
                (long long)figures.games, (long long)figures.chess960_games, (long long)figures.positions, (long long)figures.kept, train.entries.size(),
                validation.entries.size(), (long long)figures.in_check, (long long)figures.capture,
                (long long)figures.score, (long long)figures.early, (long long)figures.bad_moves);
    if (train.entries.empty()) std::fprintf(stderr, "no position to train on\n");
    return !train.entries.empty();
}

// K of the sigmoid that best maps the scores to the results (least squares over a grid).
float fit_k(const TrainingSet& set) {
    float best_k = 400, best = 1e30f;
    for (float k = 100; k <= 1000; k += 10) {
        double sum = 0;
        for (const TrainingEntry& e : set.entries) {
            double d = sigmoid(e.score / k) - (e.result + 1) * 0.5;
            sum += d * d;
        }
        if (sum < best) best = float(sum), best_k = k;
    }
    return best_k;
}

struct Adam {
    std::vector<float> grad, m, v;   // grad stays empty where the gradient is kept elsewhere
    void resize(size_t n, bool own_grad = true) {
        grad.assign(own_grad ? n : 0, 0.0f);
        m.assign(n, 0.0f);
        v.assign(n, 0.0f);
    }
};

struct StepSize {
    float lr;
    float correction1, correction2;   // 1 - beta^t
};

// AdamW on n weights with their gradients and moments; clears the gradients.
inline void adam_update(float* __restrict w, float* __restrict g, float* __restrict m, float* __restrict v, size_t n,
                        const StepSize& s, float decay) {
    const size_t to = n;
    size_t i = 0;
#ifdef __AVX512F__
    // The steps of the loop below, sixteen weights at a time.
    const __m512 b1 = _mm512_set1_ps(adam_beta1), c1 = _mm512_set1_ps(1 - adam_beta1);
    const __m512 b2 = _mm512_set1_ps(adam_beta2), c2 = _mm512_set1_ps(1 - adam_beta2);
    const __m512 k1 = _mm512_set1_ps(s.correction1), k2 = _mm512_set1_ps(s.correction2);
    const __m512 eps = _mm512_set1_ps(adam_eps), lr = _mm512_set1_ps(s.lr), dk = _mm512_set1_ps(decay);
    for (; i + 16 <= to; i += 16) {
        __m512 gi = _mm512_loadu_ps(g + i);
        __m512 mi = _mm512_fmadd_ps(c1, gi, _mm512_mul_ps(b1, _mm512_loadu_ps(m + i)));
        __m512 vi = _mm512_fmadd_ps(_mm512_mul_ps(c2, gi), gi, _mm512_mul_ps(b2, _mm512_loadu_ps(v + i)));
        // (the masked square root: GCC 12 warns about the plain one's undefined filler)
        __m512 root = _mm512_maskz_sqrt_ps(0xffff, _mm512_div_ps(vi, k2));
        __m512 step = _mm512_div_ps(_mm512_div_ps(mi, k1), _mm512_add_ps(root, eps));
        __m512 wi = _mm512_loadu_ps(w + i);
        _mm512_storeu_ps(w + i, _mm512_fnmadd_ps(lr, _mm512_fmadd_ps(dk, wi, step), wi));
        _mm512_storeu_ps(m + i, mi);
        _mm512_storeu_ps(v + i, vi);
        _mm512_storeu_ps(g + i, _mm512_setzero_ps());
    }
#elif defined(__AVX2__)
    const __m256 b1 = _mm256_set1_ps(adam_beta1), c1 = _mm256_set1_ps(1 - adam_beta1);
    const __m256 b2 = _mm256_set1_ps(adam_beta2), c2 = _mm256_set1_ps(1 - adam_beta2);
    const __m256 k1 = _mm256_set1_ps(s.correction1), k2 = _mm256_set1_ps(s.correction2);
    const __m256 eps = _mm256_set1_ps(adam_eps), lr = _mm256_set1_ps(s.lr), dk = _mm256_set1_ps(decay);
    for (; i + 8 <= to; i += 8) {
        __m256 gi = _mm256_loadu_ps(g + i);
        __m256 mi = _mm256_fmadd_ps(c1, gi, _mm256_mul_ps(b1, _mm256_loadu_ps(m + i)));
        __m256 vi = _mm256_fmadd_ps(_mm256_mul_ps(c2, gi), gi, _mm256_mul_ps(b2, _mm256_loadu_ps(v + i)));
        __m256 root = _mm256_sqrt_ps(_mm256_div_ps(vi, k2));
        __m256 step = _mm256_div_ps(_mm256_div_ps(mi, k1), _mm256_add_ps(root, eps));
        __m256 wi = _mm256_loadu_ps(w + i);
        _mm256_storeu_ps(w + i, _mm256_fnmadd_ps(lr, _mm256_fmadd_ps(dk, wi, step), wi));
        _mm256_storeu_ps(m + i, mi);
        _mm256_storeu_ps(v + i, vi);
        _mm256_storeu_ps(g + i, _mm256_setzero_ps());
    }
#endif
    for (; i < to; i++) {
        m[i] = adam_beta1 * m[i] + (1 - adam_beta1) * g[i];
        v[i] = adam_beta2 * v[i] + (1 - adam_beta2) * g[i] * g[i];
        float step = (m[i] / s.correction1) / (std::sqrt(v[i] / s.correction2) + adam_eps);
        w[i] -= s.lr * (step + decay * w[i]);
        g[i] = 0;
    }
}

// AdamW on weights [from, to) of one tensor, with its own gradient or the one given for weight from.
inline void adam_range(float* w, Adam& a, size_t from, size_t to, const StepSize& s, float decay,
                       float* grad = nullptr) {
    adam_update(w + from, grad ? grad : &a.grad[from], &a.m[from], &a.v[from], to - from, s, decay);
}

// The inner loops over a tile of neurons (tiles are multiples of 16 wide).
inline void add_row(float* __restrict acc, const float* __restrict row, int lo, int hi) {
#ifdef __AVX512F__
    for (int j = lo; j < hi; j += 16) _mm512_storeu_ps(acc + j, _mm512_add_ps(_mm512_loadu_ps(acc + j), _mm512_loadu_ps(row + j)));
#elif defined(__AVX2__)
    for (int j = lo; j < hi; j += 8) _mm256_storeu_ps(acc + j, _mm256_add_ps(_mm256_loadu_ps(acc + j), _mm256_loadu_ps(row + j)));
#else
    for (int j = lo; j < hi; j++) acc[j] += row[j];
#endif
}

// The activation as the engine computes it: acc_int >> 1 clamped to 0..127, over 127. acc * 254 is
// an integer here, so acc * 127 is a whole or a half number; the small margin keeps float error
// from flooring a whole number down.
inline float engine_activation(float acc) { return std::clamp(std::floor(acc * 127.0f + 1e-3f) / 127.0f, 0.0f, 1.0f); }

// The activations of accumulator tile [lo, hi): clamped to 0..1, or as the engine computes them.
inline void activate(const float* __restrict acc, float* __restrict x, int lo, int hi, bool quantised) {
#ifdef __AVX512F__
    // The compiler keeps the floor scalar; the masked forms, since GCC 12 warns about the plain
    // ones' undefined filler.
    const __mmask16 all = 0xffff;
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 steps = _mm512_set1_ps(127.0f), margin = _mm512_set1_ps(1e-3f);
    constexpr int floor_mode = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    for (int j = lo; j < hi; j += 16) {
        __m512 a = _mm512_loadu_ps(acc + j);
        if (quantised)
            a = _mm512_div_ps(_mm512_maskz_roundscale_ps(all, _mm512_fmadd_ps(a, steps, margin), floor_mode), steps);
        _mm512_storeu_ps(x + j, _mm512_maskz_min_ps(all, _mm512_maskz_max_ps(all, a, zero), one));
    }
#elif defined(__AVX2__)
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 steps = _mm256_set1_ps(127.0f), margin = _mm256_set1_ps(1e-3f);
    for (int j = lo; j < hi; j += 8) {
        __m256 a = _mm256_loadu_ps(acc + j);
        if (quantised) a = _mm256_div_ps(_mm256_floor_ps(_mm256_fmadd_ps(a, steps, margin)), steps);
        _mm256_storeu_ps(x + j, _mm256_min_ps(_mm256_max_ps(a, zero), one));
    }
#else
    for (int j = lo; j < hi; j++) x[j] = quantised ? engine_activation(acc[j]) : std::clamp(acc[j], 0.0f, 1.0f);
#endif
}

inline float dot(const float* __restrict x, const float* __restrict v, int lo, int hi) {
    float lanes[16] = {};
    for (int j = lo; j < hi; j += 16)
        for (int l = 0; l < 16; l++) lanes[l] += x[j + l] * v[j + l];
    float sum = 0;
    for (float y : lanes) sum += y;
    return sum;
}

struct Trainer {
    const Settings& s;
    FloatNetwork& net;
    const TrainingSet& train;
    const TrainingSet& validation;
    float k;
    int threads;
    // The rows the passes read: each group's rows plus the shared ones, or the shared rows alone
    // when there are no groups (rounded as in the image with --quantised). Their gradient is the
    // groups' gradient; the shared rows' gradient is its sum over the groups. Both tables are
    // merged_stride apart: rows 6 KB apart would put a tile of every row into the same
    // third of the cache sets.
    static constexpr size_t merged_stride = ft_outputs + 16;
    int row_count;
    std::vector<uint16_t> row_of;          // merged row of each feature index
    std::vector<float> merged, merged_grad;
    // The biases and output weights the passes use: the model's own, or rounded as in the image.
    std::vector<float> bias_rounded, out_rounded;
    const float* bias_used;
    const float* out_used;
    Adam shared_adam, group_adam, bias_adam, out_adam, out_bias_adam;
    std::vector<uint32_t> order;           // shuffled training entries
    std::vector<uint32_t> validation_order;
    std::vector<float> partial;            // [batch][2][tile_count] partial output sums
    // The batch's perspectives by king group, so that the passes work on one group's rows at a
    // time and keep them in cache, with their merged rows gathered in the same order.
    struct BatchItem {
        uint32_t position;     // in the batch
        uint32_t source;       // first feature in the set
        uint32_t rows;         // first merged row in batch_rows
        uint8_t perspective, count, bucket, group;
    };
    std::vector<BatchItem> unsorted, items;
    std::vector<uint32_t> group_start;
    std::vector<uint16_t> batch_rows;
    std::vector<float> dout;               // [batch] loss gradient by the output
    // The next tile (or chunk) of each phase; thread 0 starts them over with every batch.
    enum Phase { gather_phase, forward_phase, backward_phase, phase_count };
    std::atomic<int> next_work[phase_count] = {};
    // Shared between the phases of one batch.
    const uint32_t* batch_entries = nullptr;
    const TrainingSet* batch_set = nullptr;
    int batch_size = 0;
    double loss_sum = 0;
    StepSize step{};
    uint32_t step_number = 0;

    Trainer(const Settings& settings, FloatNetwork& n, const TrainingSet& t, const TrainingSet& v, float k_)
        : s(settings), net(n), train(t), validation(v), k(k_), threads(settings.threads) {
        row_count = net.groups ? net.groups * shared_rows : shared_rows;
        row_of.resize(ft_inputs);
        for (int f = 0; f < ft_inputs; f++)
            row_of[f] = uint16_t(net.groups ? king_group(net.groups, f / shared_rows) * shared_rows + f % shared_rows
                                            : f % shared_rows);
        shared_adam.resize(net.shared.size(), net.groups != 0);
        group_adam.resize(net.group_rows.size(), false);
        bias_adam.resize(net.bias.size());
        out_adam.resize(net.out_weights.size());
        out_bias_adam.resize(net.out_bias.size());
        merged.resize(size_t(row_count) * merged_stride);
        merged_grad.assign(size_t(row_count) * merged_stride, 0.0f);
        bias_rounded.resize(net.bias.size());
        out_rounded.resize(net.out_weights.size());
        bias_used = s.quantised ? bias_rounded.data() : net.bias.data();
        out_used = s.quantised ? out_rounded.data() : net.out_weights.data();
        partial.resize(size_t(s.batch) * 2 * tile_count);
        unsorted.resize(size_t(s.batch) * 2);
        items.resize(size_t(s.batch) * 2);
        batch_rows.resize(size_t(s.batch) * 2 * max_active_features);
        group_start.resize(std::max(net.groups, 1) + 1);
        dout.resize(s.batch);
        order.resize(train.entries.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = uint32_t(i);
        validation_order.resize(validation.entries.size());
        for (size_t i = 0; i < validation_order.size(); i++) validation_order[i] = uint32_t(i);
    }

    static float rounded(float w, float scale, float low, float high) {
        return std::clamp(std::nearbyint(w * scale), low, high) / scale;
    }

    // Merged row r over neurons [lo, hi): the group's row plus the shared one, rounded as in the
    // image with --quantised.
    void merge_row(size_t r, size_t lo, size_t hi) {
        const float* __restrict shared = &net.shared[(r % shared_rows) * ft_outputs];
        float* __restrict out = &merged[r * merged_stride];
        if (net.groups) {
            const float* __restrict own = &net.group_rows[r * ft_outputs];
#pragma GCC ivdep
            for (size_t j = lo; j < hi; j++) out[j] = shared[j] + own[j];
        } else {
            std::copy(shared + lo, shared + hi, out + lo);
        }
        if (!s.quantised) return;
        const float clip = float(ft_clip_int);
        for (size_t j = lo; j < hi; j++) out[j] = rounded(out[j], ft_scale, -clip, clip);
    }

    // The rounded biases and output weights of neurons [lo, hi) with --quantised.
    void round_outputs(size_t lo, size_t hi) {
        if (!s.quantised) return;
        const float clip = float(ft_clip_int);
        for (size_t j = lo; j < hi; j++) bias_rounded[j] = rounded(net.bias[j], ft_scale, -clip, clip);
        for (size_t b = 0; b < size_t(out_buckets); b++)
            for (size_t h = 0; h < 2; h++)
                for (size_t j = lo; j < hi; j++) {
                    size_t i = b * out_inputs + h * ft_outputs + j;
                    out_rounded[i] = rounded(net.out_weights[i], out_scale, -128.0f, 127.0f);
                }
    }

    // Runs work(k) for the phase's tiles or chunks k < count that this thread takes.
    template <typename Work>
    void share(Phase phase, int count, Work work) {
        for (int k; (k = next_work[phase].fetch_add(1, std::memory_order_relaxed)) < count;) work(k);
    }

    // The rows and outputs the passes read, from the model (the update keeps them current after).
    void merge_tiles(int t) {
        for (int k = t; k < tile_count; k += threads) {
            size_t lo = size_t(k) * tile_width, hi = lo + tile_width;
            for (size_t r = 0; r < size_t(row_count); r++) merge_row(r, lo, hi);
            round_outputs(lo, hi);
        }
    }

    // Thread 0: the batch's perspectives ordered by king group (counting sort, stable), and where
    // each one's rows go.
    void set_batch(const TrainingSet& set, const uint32_t* entries, int size) {
        batch_set = &set;
        batch_entries = entries;
        batch_size = size;
        loss_sum = 0;
        std::fill(group_start.begin(), group_start.end(), 0u);
        for (int i = 0; i < size; i++) {
            const TrainingEntry& e = set.entries[entries[i]];
            for (int h = 0; h < 2; h++) {
                uint32_t source = e.first + (h == 0 ? 0 : e.count[0]);
                int group = net.groups && e.count[h] ? row_of[set.features[source]] / shared_rows : 0;
                unsorted[size_t(i) * 2 + h] = {uint32_t(i), source, 0, uint8_t(h), e.count[h], e.bucket, uint8_t(group)};
                group_start[group + 1]++;
            }
        }
        for (size_t g = 1; g < group_start.size(); g++) group_start[g] += group_start[g - 1];
        for (int n = 0; n < 2 * size; n++) items[group_start[unsorted[n].group]++] = unsorted[n];
        for (uint32_t n = 0, rows = 0; n < uint32_t(2 * size); rows += items[n++].count) items[n].rows = rows;
        for (std::atomic<int>& next : next_work) next.store(0, std::memory_order_relaxed);
    }

    // The merged rows of the batch's perspectives, in their order.
    void gather(int chunk) {
        const size_t n = size_t(2 * batch_size);
        for (size_t i = n * chunk / gather_chunks; i < n * (chunk + 1) / gather_chunks; i++) {
            const BatchItem& item = items[i];
            for (int k = 0; k < item.count; k++)
                batch_rows[item.rows + k] = row_of[batch_set->features[item.source + k]];
        }
    }

    // Accumulator tile [lo, hi) of a perspective.
    void accumulate(const BatchItem& item, int lo, int hi, float* __restrict acc) const {
        const float* __restrict bias = bias_used;
        for (int j = lo; j < hi; j++) acc[j] = bias[j];
        const uint16_t* rows = &batch_rows[item.rows];
        for (int k = 0; k < item.count; k++) add_row(acc, &merged[size_t(rows[k]) * merged_stride], lo, hi);
    }

    void forward(int tile) {
        alignas(64) float acc[ft_outputs], x[ft_outputs];
        const int lo = tile * tile_width, hi = lo + tile_width;
        for (int n = 0; n < 2 * batch_size; n++) {
            const BatchItem& item = items[n];
            const float* v = &out_used[size_t(item.bucket) * out_inputs + item.perspective * ft_outputs];
            accumulate(item, lo, hi, acc);
            activate(acc, x, lo, hi, s.quantised);
            partial[(size_t(item.position) * 2 + item.perspective) * tile_count + tile] = dot(x, v, lo, hi);
        }
    }

    float output_of(int i) const {
        const TrainingEntry& e = batch_set->entries[batch_entries[i]];
        const float* p = &partial[size_t(i) * 2 * tile_count];
        float sum = 0;
        for (int k = 0; k < tile_count; k++) sum += p[k] + p[tile_count + k];
        float c = s.quantised ? std::nearbyint(net.out_bias[e.bucket] * out_bias_scale) / out_bias_scale
                              : net.out_bias[e.bucket];
        return activation_scale * sum + c;
    }

    float target_of(const TrainingEntry& e) const {
        return (1 - s.lambda) * sigmoid(e.score / k) + s.lambda * (e.result + 1) * 0.5f;
    }

    // One thread, between the forward and the backward pass: losses and output gradients.
    void losses(bool learn) {
        for (int i = 0; i < batch_size; i++) {
            const TrainingEntry& e = batch_set->entries[batch_entries[i]];
            float p = sigmoid(output_of(i) / k), target = target_of(e);
            loss_sum += double(p - target) * (p - target);
            if (!learn) continue;
            dout[i] = 2 * (p - target) * p * (1 - p) / k / float(batch_size);
            out_bias_adam.grad[e.bucket] += dout[i];
        }
    }

    void backward(int tile) {
        alignas(64) float acc[ft_outputs], x[ft_outputs], dacc[ft_outputs];
        const int lo = tile * tile_width, hi = lo + tile_width;
        float* __restrict gbias = bias_adam.grad.data();
        for (int n = 0; n < 2 * batch_size; n++) {
            const BatchItem& item = items[n];
            const float g = dout[item.position] * activation_scale;
            accumulate(item, lo, hi, acc);
            activate(acc, x, lo, hi, s.quantised);
            size_t out_at = size_t(item.bucket) * out_inputs + item.perspective * ft_outputs;
            const float* __restrict v = &out_used[out_at];
            float* __restrict gv = &out_adam.grad[out_at];
#pragma GCC ivdep
            for (int j = lo; j < hi; j++) {
                gv[j] += g * x[j];
                dacc[j] = acc[j] > 0.0f && acc[j] < 1.0f ? g * v[j] : 0.0f;
                gbias[j] += dacc[j];
            }
            const uint16_t* rows = &batch_rows[item.rows];
            for (int k = 0; k < item.count; k++) add_row(&merged_grad[size_t(rows[k]) * merged_stride], dacc, lo, hi);
        }
    }

    // AdamW on the tile, one shared row at a time with its group rows (their gradients summed into
    // the shared row's while still in cache), and the merged rows refreshed for the next batch.
    void update(int tile) {
        const size_t lo = size_t(tile) * tile_width, hi = lo + tile_width;
        StepSize shared_step = step;
        shared_step.lr *= s.shared_lr;
        for (size_t row = 0; row < size_t(shared_rows); row++) {
            const size_t at = row * ft_outputs;
            float* grad = &merged_grad[row * merged_stride + lo];   // no groups: the shared row's own
            if (net.groups) {
                grad = &shared_adam.grad[at + lo];
                for (size_t g = 0; g < size_t(net.groups); g++)
                    add_row(grad - lo, &merged_grad[(g * shared_rows + row) * merged_stride], int(lo), int(hi));
            }
            adam_range(net.shared.data(), shared_adam, at + lo, at + hi, shared_step, weight_decay, grad);
            for (size_t g = 0; g < size_t(net.groups); g++) {
                size_t r = g * shared_rows + row;
                adam_range(net.group_rows.data(), group_adam, r * ft_outputs + lo, r * ft_outputs + hi, step,
                           weight_decay, &merged_grad[r * merged_stride + lo]);
                merge_row(r, lo, hi);
            }
            if (!net.groups) merge_row(row, lo, hi);
        }
        adam_range(net.bias.data(), bias_adam, lo, hi, shared_step, 0.0f);
        for (size_t b = 0; b < size_t(out_buckets); b++)
            for (size_t h = 0; h < 2; h++) {
                size_t base = b * out_inputs + h * ft_outputs;
                adam_range(net.out_weights.data(), out_adam, base + lo, base + hi, step, 0.0f);
                for (size_t j = base + lo; j < base + hi; j++)
                    net.out_weights[j] = std::clamp(net.out_weights[j], out_min, out_max);
            }
        round_outputs(lo, hi);
        if (tile == 0) adam_range(net.out_bias.data(), out_bias_adam, 0, out_buckets, step, 0.0f);
    }

    float learning_rate(int64_t step_index, int64_t total) const {
        double progress = double(step_index) / double(std::max<int64_t>(1, total));
        return float(s.lr_end + 0.5 * (s.lr - s.lr_end) * (1 + std::cos(M_PI * progress)));
    }

    // Forward passes over the held-out games; the mean loss (on thread 0).
    double validation_pass(int t, std::barrier<>& sync) {
        merge_tiles(t);
        sync.arrive_and_wait();
        double total = 0;
        for (size_t from = 0; from < validation.entries.size(); from += size_t(s.batch)) {
            if (t == 0)
                set_batch(validation, &validation_order[from],
                          int(std::min<size_t>(size_t(s.batch), validation.entries.size() - from)));
            sync.arrive_and_wait();
            share(gather_phase, gather_chunks, [&](int k) { gather(k); });
            sync.arrive_and_wait();
            share(forward_phase, tile_count, [&](int k) { forward(k); });
            sync.arrive_and_wait();
            if (t == 0) {
                losses(false);
                total += loss_sum;
            }
            sync.arrive_and_wait();
        }
        return total / double(validation.entries.size());
    }

    void run(const std::string& out_dir) {
        std::barrier sync(threads);
        const int64_t batches_per_epoch = int64_t(order.size()) / s.batch;
        const int64_t total_steps = batches_per_epoch * s.epochs;
        std::mt19937_64 rng(s.seed);
        double best_validation = 1e30;
        bool stop = false;
        int epoch = s.start_epoch;
        // Checkpoints hold no moments: a resumed run starts them at zero, so their bias correction
        // counts from its own first step (the learning rate keeps the whole schedule).
        step_number = 0;
        // Everything outside the tiled phases runs on thread 0, between barriers.
        auto body = [&](int t) {
            double before = validation_pass(t, sync);
            if (t == 0) std::printf("validation loss before training %.6f\n", before);
            for (;;) {
                if (t == 0) {
                    stop = epoch >= s.epochs;
                    if (!stop) std::shuffle(order.begin(), order.end(), rng);
                }
                sync.arrive_and_wait();
                if (stop) return;
                auto start = std::chrono::steady_clock::now();
                double window_loss = 0;
                int64_t window_positions = 0;
                for (int64_t b = 0; b < batches_per_epoch; b++) {
                    if (t == 0) set_batch(train, &order[size_t(b) * s.batch], s.batch);
                    sync.arrive_and_wait();
                    share(gather_phase, gather_chunks, [&](int k) { gather(k); });
                    sync.arrive_and_wait();
                    share(forward_phase, tile_count, [&](int k) { forward(k); });
                    sync.arrive_and_wait();
                    if (t == 0) {
                        step_number++;
                        losses(true);
                        window_loss += loss_sum;
                        window_positions += batch_size;
                        int64_t global = int64_t(epoch) * batches_per_epoch + b;
                        step.lr = learning_rate(global, total_steps);
                        step.correction1 = 1 - std::pow(adam_beta1, float(step_number));
                        step.correction2 = 1 - std::pow(adam_beta2, float(step_number));
                    }
                    sync.arrive_and_wait();
                    // A tile's update needs only its own backward pass.
                    share(backward_phase, tile_count, [&](int k) {
                        backward(k);
                        update(k);
                    });
                    sync.arrive_and_wait();
                    if (t == 0 && (b + 1) % progress_batches == 0) {
                        std::printf("epoch %d  batch %lld/%lld  loss %.6f  %.0f positions/s  lr %.2e\n", epoch + 1,
                                    (long long)b + 1, (long long)batches_per_epoch, window_loss / window_positions,
                                    double(b + 1) * s.batch / seconds_since(start), step.lr);
                        std::fflush(stdout);
                        window_loss = 0;
                        window_positions = 0;
                    }
                }
                double validation_loss = validation_pass(t, sync);
                if (t == 0) {
                    double seconds = seconds_since(start);
                    std::string path = out_dir + "/epoch-" + std::to_string(epoch + 1) + ".net";
                    bool saved = save_float_network(net, path);
                    if (validation_loss < best_validation) {
                        best_validation = validation_loss;
                        saved = saved && save_float_network(net, out_dir + "/best.net");
                    }
                    std::printf("epoch %d done: validation loss %.6f (best %.6f)  %.0f s  %.0f positions/s  %s\n",
                                epoch + 1, validation_loss, best_validation, seconds,
                                double(batches_per_epoch) * s.batch / seconds, saved ? path.c_str() : "NOT SAVED");
                    std::fflush(stdout);
                    epoch++;
                }
            }
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; t++) pool.emplace_back(body, t);
        body(0);
        for (std::thread& th : pool) th.join();
    }
};

int train_command(const Settings& s) {
    if (s.data.empty() || s.out.empty()) return 2;
    std::error_code error;
    std::filesystem::create_directories(s.out, error);
    TrainingSet train, validation;
    if (!load_data(s, train, validation)) return 1;
    if (validation.entries.empty()) {
        std::fprintf(stderr, "no position to validate on: hold out more games (--hold-out)\n");
        return 1;
    }
    float k = s.k > 0 ? s.k : fit_k(train);
    std::printf("K %.0f%s, lambda %.2f, batch %d, %d threads, %d king groups beside the shared rows\n", k,
                s.k > 0 ? "" : " (fitted)", s.lambda, s.batch, s.threads, s.groups);
    FloatNetwork net;
    const std::string& from = s.resume.empty() ? s.init : s.resume;
    if (!from.empty()) {
        if (!load_float_network(net, from)) {
            std::fprintf(stderr, "cannot read %s\n", from.c_str());
            return 1;
        }
        if (net.groups != s.groups) {
            std::fprintf(stderr, "%s has %d king groups\n", from.c_str(), net.groups);
            return 1;
        }
    } else {
        if (s.groups != 0 && s.groups != coarse_king_groups && s.groups != all_king_groups) return 2;
        init_float_network(net, s.groups, s.seed);
    }
    if (s.batch > int(train.entries.size())) {
        std::fprintf(stderr, "fewer training positions than one batch\n");
        return 1;
    }
    Trainer trainer(s, net, train, validation, k);
    trainer.run(s.out);
    return 0;
}

// Output biases refitted on the integer network: each bucket's bias moves by the mean difference
// between the float model's output and the integer output over the positions of that bucket.
void refit_output_biases(const FloatNetwork& net, QuantisedNetwork& q, const TrainingSet& set, int threads) {
    const size_t n = set.entries.size();
    std::vector<double> diff(n), floats(n);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            static thread_local int16_t acc[2][ft_outputs];
            for (size_t i = size_t(t); i < n; i += size_t(threads)) {
                const TrainingEntry& e = set.entries[i];
                ActiveFeatures active;
                for (int h = 0; h < 2; h++) {
                    active.count[h] = e.count[h];
                    for (int f = 0; f < e.count[h]; f++) active.index[h][f] = set.features[e.first + (h ? e.count[0] : 0) + f];
                }
                active.output_bucket = e.bucket;
                floats[i] = float_evaluate(net, active);
                quantised_accumulators(q, active, acc);
                diff[i] = out_bias_scale * floats[i] - double(quantised_output_sum(q, acc, e.bucket));
            }
        });
    for (std::thread& th : pool) th.join();
    for (int b = 0; b < out_buckets; b++) {
        double sum = 0;
        int64_t count = 0;
        for (size_t i = 0; i < n; i++)
            if (set.entries[i].bucket == b) sum += diff[i], count++;
        if (count == 0) continue;
        int32_t shift = int32_t(std::lround(sum / double(count)));
        std::printf("bucket %d: %lld positions, mean float - integer %.2f cp, bias %d -> %d\n", b, (long long)count,
                    sum / double(count) / out_bias_scale, q.out_bias[b], q.out_bias[b] + shift);
        q.out_bias[b] += shift;
    }
}

// A model that computes what the image computes, up to the integers' rounding: the shared rows are
// king bucket 0's, each group's rows the difference of its first bucket's.
int import_command(const Settings& s) {
    std::vector<uint8_t> bytes;
    if (s.image.empty() || s.out.empty()) return 2;
    if (!read_file(s.image, bytes) || bytes.size() < image_read_size) {
        std::fprintf(stderr, "cannot read %s\n", s.image.c_str());
        return 1;
    }
    QuantisedNetwork q;
    quantised_from_image(bytes, q);
    FloatNetwork net;
    init_float_network(net, s.groups, s.seed);
    for (size_t i = 0; i < net.shared.size(); i++) net.shared[i] = q.ft[i] / ft_scale;
    for (int g = 0; g < s.groups; g++) {
        int bucket = 0;
        while (king_group(s.groups, bucket) != g) bucket++;
        for (size_t i = 0; i < size_t(shared_rows) * ft_outputs; i++)
            net.group_rows[size_t(g) * shared_rows * ft_outputs + i] =
                q.ft[size_t(bucket) * shared_rows * ft_outputs + i] / ft_scale - net.shared[i];
    }
    for (int j = 0; j < ft_outputs; j++) net.bias[j] = q.bias[j] / ft_scale;
    for (size_t i = 0; i < net.out_weights.size(); i++) net.out_weights[i] = q.out_weights[i] / out_scale;
    // Scaling: the first layer up and the output weights down by the same factor computes the same
    // while the neurons stay in the linear range, with less rounding error in small first-layer
    // weights (the hand-made image spreads a piece over 64 neurons of weight 2 or so).
    if (s.import_scale != 1.0f) {
        for (float& w : net.shared) w *= s.import_scale;
        for (float& w : net.group_rows) w *= s.import_scale;
        for (float& w : net.bias) w *= s.import_scale;
        for (float& w : net.out_weights) w /= s.import_scale;
    }
    for (int b = 0; b < out_buckets; b++) net.out_bias[b] = float(q.out_bias[b]) / out_bias_scale;
    if (!save_float_network(net, s.out)) return 1;
    std::printf("model written to %s\n", s.out.c_str());
    return 0;
}

int export_command(const Settings& s) {
    if (s.net.empty() || s.image.empty()) return 2;
    FloatNetwork net;
    if (!load_float_network(net, s.net)) {
        std::fprintf(stderr, "cannot read %s\n", s.net.c_str());
        return 1;
    }
    QuantisedNetwork q;
    QuantiseFigures figures;
    quantise(net, q, figures, s.dither);
    std::printf("first layer: %lld of %lld weights at the clip limit +-%d; largest bias + 30 rows %lld (16-bit limit 32767)\n",
                (long long)figures.ft_at_clip, (long long)figures.ft_total, ft_clip_int,
                (long long)figures.largest_row_sum);
    std::printf("output layer: %lld of %lld weights at the clip limits -128 / 127\n", (long long)figures.out_at_clip,
                (long long)figures.out_total);
    if (!s.data.empty()) {
        TrainingSet train, validation;
        Settings load = s;
        load.max_positions = s.max_positions ? s.max_positions : 200000;
        if (!load_data(load, train, validation)) return 1;
        refit_output_biases(net, q, train, s.threads);
    }
    if (!write_file(s.image, image_bytes(q))) {
        std::fprintf(stderr, "cannot write %s\n", s.image.c_str());
        return 1;
    }
    std::printf("image written to %s\n", s.image.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::string command = argc > 1 ? argv[1] : "";
    if ((command != "train" && command != "export" && command != "import") || !parse_settings(argc, argv, s)) {
        std::fprintf(stderr, "usage: kastelo-train train --data F[,F...] --out DIR [options] | export --net CHECKPOINT "
                             "--image OUT [--data F[,F...]] | import --image IMG --out CHECKPOINT\n");
        return 2;
    }
    init_board_tables();
    int status = command == "train" ? train_command(s) : command == "export" ? export_command(s) : import_command(s);
    if (status == 2) std::fprintf(stderr, "missing arguments\n");
    return status;
}
