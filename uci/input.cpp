// Reading whole command lines and splitting them into words.
#include "uci/input.h"

#include <cstring>

// Reads a line to its end even when it is too long, so its tail is not taken for another command,
// and splits text into words without copying. A Token points into the line itself and holds good
// only while that text is unchanged.
LineStatus read_command_line(std::FILE* in, char* line) {
    size_t length = 0;
    bool too_long = false;
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') {
        if (length < max_line_bytes) line[length++] = char(c);
        else too_long = true;
    }
    if (c == EOF && length == 0 && !too_long) return LineStatus::end_of_input;
    if (too_long) {
        line[0] = 0;
        return LineStatus::too_long;
    }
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
    return std::strlen(word) == token.length && std::strncmp(word, token.text, token.length) == 0;
}

void collapse_blanks(char* text) {
    const char* cursor = text;
    char* out = text;
    Token token;
    while (next_token(cursor, token)) {
        if (out != text) *out++ = ' ';
        // Source and target may overlap, hence memmove. Words are separated by at least one blank,
        // so the output never overtakes the unread text.
        std::memmove(out, token.text, token.length);
        out += token.length;
    }
    *out = 0;
}
