#pragma once
// The UCI options' table at work: the defaults, "setoption" and the "uci" reply. The record
// they fill is common/options.h.

// Every option to its default.
void set_option_defaults();

// Stores one option from a "setoption name NAME value VALUE" line (its words apart by any run of
// blanks and tabs, its line end removed) and runs its action; a line that names no option
// changes nothing.
void apply_setoption(const char* line);

// A "setoption" line read while a search runs: kept, to be applied once the search has ended.
// A line that names no option is dropped (it would change nothing).
void defer_setoption(const char* line);
bool setoptions_deferred();
// Applies the kept lines in the order they came and forgets them; the engine must be idle.
void apply_deferred_setoptions();

// Prints the identification and option lines and "uciok", under the output lock.
void print_uci_reply();
