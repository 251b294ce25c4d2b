/*
 * Converts text to UTF-8 first and then escapes it byte by byte, which leaves multi-byte
 * characters whole because all their bytes are 0x80 or above.
 */
#include "JsonText.h"

#include "Utf8Text.h"

#include <cstdio>

std::string jsonString(const std::string& text) {
    const std::string utf8 = Utf8Text::toUtf8(text);
    std::string out = "\"";
    for (const char byte : utf8) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the test for
        // control characters below.
        const auto c = static_cast<unsigned char>(byte);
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
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}
