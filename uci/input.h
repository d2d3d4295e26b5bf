// Command lines from standard input: read whole, without their line end, and split into words
// at any run of blanks and tabs.
#pragma once

#include <cstddef>
#include <cstdio>

// Far beyond any real command (a game of 200,000 moves); a longer line is dropped whole.
constexpr size_t max_line_bytes = size_t(1) << 20;

enum class LineStatus { read, too_long, end_of_input };

// Reads one line into `line` (room for max_line_bytes and a terminating zero), without its line
// feed and without one carriage return before it. A last line that the end of input ends
// counts as a line. A line longer than max_line_bytes is read to its end and reported as
// too_long, its text left out. A zero byte inside a line ends its text.
LineStatus read_command_line(std::FILE* in, char* line);

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* text);

// One word of a line, in place.
struct Token {
    const char* text;
    size_t length;
};

// The next word at or after `cursor`, which moves past it; false at the end of the text.
bool next_token(const char*& cursor, Token& token);

bool token_is(const Token& token, const char* word);
// The same, with ASCII letters of either case taken as equal (UCI option names and the words of
// "setoption").
bool token_is_any_case(const Token& token, const char* word);

// Rewrites the text in place as its words joined by single blanks.
void collapse_blanks(char* text);
