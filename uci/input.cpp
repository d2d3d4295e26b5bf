// Reading whole command lines and splitting them into words.
#include "uci/input.h"

#include <cstring>

namespace {

// ASCII only: the locale must not decide what a command word is.
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

LineStatus read_command_line(std::FILE* in, char* line) {
    size_t length = 0;
    bool too_long = false;
    // An int, because a char could not tell EOF from a 0xFF byte.
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') {
        // Bytes past the limit are still consumed, so the tail of an overlong line is not read as
        // the next command.
        if (length < max_line_bytes) line[length++] = char(c);
        else too_long = true;
    }
    if (c == EOF && length == 0 && !too_long) return LineStatus::end_of_input;
    if (too_long) {
        line[0] = 0;
        return LineStatus::too_long;
    }
    // The carriage return has already counted towards the limit: max_line_bytes of text followed
    // by one is too long.
    if (length > 0 && line[length - 1] == '\r') length--;
    line[length] = 0;
    return LineStatus::read;
}

const char* skip_blanks(const char* text) {
    while (is_blank(*text)) text++;
    return text;
}

bool next_token(const char*& cursor, Token& token) {
    cursor = skip_blanks(cursor);
    if (*cursor == 0) return false;
    token.text = cursor;
    while (*cursor != 0 && !is_blank(*cursor)) cursor++;
    token.length = size_t(cursor - token.text);
    return true;
}

bool token_is(const Token& token, const char* word) {
    // Lengths must agree first: strncmp over the token's length alone would accept the token "go"
    // for the word "goal".
    return std::strlen(word) == token.length && std::strncmp(word, token.text, token.length) == 0;
}

bool token_is_any_case(const Token& token, const char* word) {
    if (std::strlen(word) != token.length) return false;
    for (size_t i = 0; i < token.length; i++)
        if (to_lower(token.text[i]) != to_lower(word[i])) return false;
    return true;
}

void collapse_blanks(char* text) {
    const char* cursor = text;
    char* out = text;
    Token token;
    while (next_token(cursor, token)) {
        if (out != text) *out++ = ' ';
        // The ranges can overlap, but out never passes unread text: "  a   b" puts a at 0, a blank
        // at 1, b at 2.
        std::memmove(out, token.text, token.length);
        out += token.length;
    }
    *out = 0;
}
