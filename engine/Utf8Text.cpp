#include "Utf8Text.h"

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

size_t Utf8Text::sequenceLength(const std::string& text, size_t i) {
    if (i >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if (!isContinuationByte(text[i + k]))
            return 0;
    return length;
}

std::string Utf8Text::cut(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // A character of up to four bytes: its lead byte lies at most three bytes before the cut.
    size_t lead = end;
    while (lead > 0 && end - lead < 3 && isContinuationByte(text[lead]))
        --lead;
    if (lead < end && sequenceLength(text, lead) > end - lead)
        end = lead;
    return text.substr(0, end);
}
