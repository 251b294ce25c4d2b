#include "JsonText.h"

#include "Utf8Text.h"

#include <cstdio>

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += char(c);
        } else if (const size_t length = Utf8Text::sequenceLength(text, i)) {
            out.append(text, i, length);
            i += length - 1;
        } else if (const size_t length = Utf8Text::formLength(text, i)) {
            // UTF-8 in form but not well-formed (overlong, surrogate, past U+10FFFF): passed
            // on it would make the output invalid, and Latin-1 text hardly ever looks so.
            out += "\xEF\xBF\xBD"; // U+FFFD
            i += length - 1;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out + "\"";
}
