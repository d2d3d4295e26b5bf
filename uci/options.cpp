// The UCI options: one table gives each option's name, type, default, range, storage and
// action on change; the defaults, "setoption" and the "uci" reply all read it.
#include "uci/options.h"

#include <cstdio>
#include <cstring>

#include "uci/command_loop.h"
#include "uci/engine_hooks.h"

Options options;
SearchLimits limits;

namespace {

enum class OptionKind { spin, check, text };

struct OptionEntry {
    const char* name;
    OptionKind kind;
    void* field;               // int32_t for spins, uint8_t for checks, char[book_file_size] for texts
    int64_t default_value;     // spins and checks
    const char* default_text;  // texts
    int64_t min;
    int64_t max;
    void (*on_change)(const char* value);  // after the value is stored; may be null
};

void load_tablebases(const char* paths) { tb_largest = tb_init(paths); }

// Hash's upper end is 64 TB; Threads' 2,048 is the largest thread count the binding table covers.
const OptionEntry option_table[] = {
    {"Hash", OptionKind::spin, &options.hash_mb, 256, nullptr, 1, 67108864, nullptr},
    {"Threads", OptionKind::spin, &options.threads, 1, nullptr, 1, 2048, nullptr},
    {"Ponder", OptionKind::check, &options.ponder, 0, nullptr, 0, 1, nullptr},
    {"OwnBook", OptionKind::check, &options.own_book, 0, nullptr, 0, 1, nullptr},
    {"BookFile", OptionKind::text, options.book_file, 0, "book.bin", 0, 0, nullptr},
    {"BookRandom", OptionKind::check, &options.book_random, 0, nullptr, 0, 1, nullptr},
    {"DrawScore", OptionKind::spin, &options.draw_score, 0, nullptr, -100, 100, nullptr},
    {"MoveOverhead", OptionKind::spin, &options.move_overhead, 100, nullptr, 0, 5000, nullptr},
    {"Strength", OptionKind::spin, &options.strength, 100, nullptr, 1, 100, nullptr},
    {"MultiPV", OptionKind::spin, &options.multi_pv, 1, nullptr, 1, 256, nullptr},
    {"LargePages", OptionKind::check, &options.large_pages, 0, nullptr, 0, 1, nullptr},
    {"UCI_Chess960", OptionKind::check, &options.chess960, 0, nullptr, 0, 1, nullptr},
    {"SyzygyPath", OptionKind::text, nullptr, 0, "<empty>", 0, 0, load_tablebases},
    {"Syzygy50MoveRule", OptionKind::check, &options.syzygy_50_move_rule, 1, nullptr, 0, 1, nullptr},
    {"SyzygyProbeLimit", OptionKind::spin, &options.syzygy_probe_limit, 7, nullptr, 0, 7, nullptr},
    {"SyzygyProbeDepth", OptionKind::spin, &options.syzygy_probe_depth, 0, nullptr, 0, 200, nullptr},
};

// Text fields always keep their terminator: longer values are cut.
void store_text(char* field, const char* value) {
    std::strncpy(field, value, book_file_size - 1);
    field[book_file_size - 1] = 0;
}

void store_option(const OptionEntry& entry, const char* value) {
    switch (entry.kind) {
        case OptionKind::spin: {
            int64_t number = parse_decimal(value);
            if (number < entry.min) number = entry.min;
            if (number > entry.max) number = entry.max;
            *static_cast<int32_t*>(entry.field) = int32_t(number);
            break;
        }
        case OptionKind::check:
            *static_cast<uint8_t*>(entry.field) = std::strcmp(value, "true") == 0;
            break;
        case OptionKind::text:
            if (entry.field) store_text(static_cast<char*>(entry.field), value);
            break;
    }
    if (entry.on_change) entry.on_change(value);
}

// The value of a "setoption name NAME value VALUE" line for this entry, or null.
const char* option_value(const char* line, const OptionEntry& entry) {
    constexpr const char* head = "setoption name ";
    constexpr const char* value_word = " value ";
    const size_t head_length = std::strlen(head), name_length = std::strlen(entry.name);
    if (std::strncmp(line, head, head_length) != 0) return nullptr;
    line += head_length;
    if (std::strncmp(line, entry.name, name_length) != 0) return nullptr;
    line += name_length;
    if (std::strncmp(line, value_word, std::strlen(value_word)) != 0) return nullptr;
    return line + std::strlen(value_word);
}

void print_option(const OptionEntry& entry) {
    switch (entry.kind) {
        case OptionKind::spin:
            std::printf("option name %s type spin default %lld min %lld max %lld\n", entry.name,
                        static_cast<long long>(entry.default_value), static_cast<long long>(entry.min),
                        static_cast<long long>(entry.max));
            break;
        case OptionKind::check:
            std::printf("option name %s type check default %s\n", entry.name, entry.default_value ? "true" : "false");
            break;
        case OptionKind::text:
            // A stored text shows its current value, so that a GUI sees what is set.
            std::printf("option name %s type string default %s\n", entry.name,
                        entry.field ? static_cast<const char*>(entry.field) : entry.default_text);
            break;
    }
}

}  // namespace

void set_option_defaults() {
    for (const OptionEntry& entry : option_table) {
        if (!entry.field) continue;
        switch (entry.kind) {
            case OptionKind::spin: *static_cast<int32_t*>(entry.field) = int32_t(entry.default_value); break;
            case OptionKind::check: *static_cast<uint8_t*>(entry.field) = uint8_t(entry.default_value); break;
            case OptionKind::text:
                std::memset(entry.field, 0, book_file_size);
                store_text(static_cast<char*>(entry.field), entry.default_text);
                break;
        }
    }
}

void apply_setoption(const char* line) {
    for (const OptionEntry& entry : option_table) {
        if (const char* value = option_value(line, entry)) {
            store_option(entry, value);
            return;
        }
    }
}

void print_uci_reply() {
    std::printf("id name Kastelo 4.0 %s\nid author Tynsel\n", KASTELO_BUILD_TAG);
    for (const OptionEntry& entry : option_table) print_option(entry);
    std::puts("uciok");
    std::fflush(stdout);
}
