// The UCI options: one table gives each option's name, type, default, range, storage and
// action on change; the defaults, "setoption" and the "uci" reply all read it.
#include "uci/options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/output.h"
#include "uci/command_loop.h"
#include "uci/engine_hooks.h"
#include "uci/input.h"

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

// A check value is true only when its one word is "true", in any case (blanks after it do not
// count).
bool is_true(const char* value) {
    Token word;
    return next_token(value, word) && token_is_any_case(word, "true") && *skip_blanks(value) == 0;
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
            *static_cast<uint8_t*>(entry.field) = is_true(value);
            break;
        case OptionKind::text:
            if (entry.field) store_text(static_cast<char*>(entry.field), value);
            break;
    }
    if (entry.on_change) entry.on_change(value);
}

// The option that a "setoption name NAME value VALUE" line names, with its value: the text after
// the blanks that follow "value", kept byte for byte to the end of the line. Null when the line
// has another form or names no option. The words and the option's name match in any case, as
// GUIs write them ("MultiPv"); the value keeps its case (paths are case sensitive).
const OptionEntry* named_option(const char* line, const char** value) {
    const char* cursor = line;
    Token setoption, name, option, value_word;
    if (!next_token(cursor, setoption) || !next_token(cursor, name) || !next_token(cursor, option) ||
        !next_token(cursor, value_word))
        return nullptr;
    if (!token_is_any_case(setoption, "setoption") || !token_is_any_case(name, "name") ||
        !token_is_any_case(value_word, "value"))
        return nullptr;
    if (!is_blank(*cursor)) return nullptr;  // "value" ends the line: no value given
    for (const OptionEntry& entry : option_table) {
        if (token_is_any_case(option, entry.name)) {
            *value = skip_blanks(cursor);
            return &entry;
        }
    }
    return nullptr;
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

// The values that "setoption" lines sent during a search give, in the order they came, one for
// each option (a later line for the same option replaces the earlier: each option is a store of
// its own, so the last value is all that counts). At most one entry per option.
struct DeferredOption {
    const OptionEntry* entry;
    std::string value;
};

std::vector<DeferredOption> deferred;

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
    const char* value;
    if (const OptionEntry* entry = named_option(line, &value)) store_option(*entry, value);
}

void defer_setoption(const char* line) {
    const char* value;
    const OptionEntry* entry = named_option(line, &value);
    if (!entry) return;
    for (size_t i = 0; i < deferred.size(); i++) {
        if (deferred[i].entry == entry) {
            deferred.erase(deferred.begin() + ptrdiff_t(i));
            break;
        }
    }
    deferred.push_back({entry, value});
}

bool setoptions_deferred() { return !deferred.empty(); }

void apply_deferred_setoptions() {
    for (const DeferredOption& option : deferred) store_option(*option.entry, option.value.c_str());
    deferred.clear();
}

void print_uci_reply() {
    spin_lock(output_lock);
    std::printf("id name Kastelo 4.0 %s\nid author Tynsel\n", KASTELO_BUILD_TAG);
    for (const OptionEntry& entry : option_table) print_option(entry);
    std::puts("uciok");
    std::fflush(stdout);
    spin_unlock(output_lock);
}
