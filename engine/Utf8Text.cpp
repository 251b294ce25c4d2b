/*
 * Turns bytes into code points and back, and cuts or repairs whole texts on that basis. Two tests
 * build on each other: formLength looks only at the bit patterns of lead and continuation bytes,
 * and decode adds the checks on the value itself. cut and toUtf8 ask through sequenceLength, which
 * answers 0 for ASCII too, so a single byte never counts as a sequence there. Nothing is kept
 * between calls.
 */
#include "Utf8Text.h"

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

size_t Utf8Text::decode(std::string_view text, size_t i, char32_t* point) {
    if (i >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        if (point)
            *point = lead;
        return 1;
    }
    const size_t length = formLength(text, i);
    if (length == 0)
        return 0;
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. E2 82 AC starts with 2, then becomes 0x82 and finally 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        value = value << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // The least value each length may carry; anything below has a shorter form.
    constexpr char32_t leastValue[] = {0, 0, 0x80, 0x800, 0x10000};
    // The form alone is not enough: C0 80 has the form of two bytes but the value 0, below 0x80,
    // and is refused.
    if (value < leastValue[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    if (point)
        *point = value;
    return length;
}

size_t Utf8Text::formLength(std::string_view text, size_t i) {
    if (i >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // Comparing with the bytes that remain keeps the loop below inside the text; i is already
    // known to be less than the size.
    if (length == 0 || text.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k)
        if (!isContinuationByte(text[i + k]))
            return 0;
    return length;
}

size_t Utf8Text::sequenceLength(const std::string& text, size_t i) {
    const size_t length = decode(text, i);
    return length >= 2 ? length : 0;
}

void Utf8Text::append(std::string& text, char32_t point) {
    // Replaced before the length is chosen, so the substitute takes the three-byte branch like
    // other code points of its size.
    if ((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        point = 0xFFFD;
    if (point < 0x80) {
        text += char(point);
    } else if (point < 0x800) {
        text += char(0xC0 | (point >> 6));
        text += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += char(0xE0 | (point >> 12));
        text += char(0x80 | ((point >> 6) & 0x3F));
        text += char(0x80 | (point & 0x3F));
    } else {
        text += char(0xF0 | (point >> 18));
        text += char(0x80 | ((point >> 12) & 0x3F));
        text += char(0x80 | ((point >> 6) & 0x3F));
        text += char(0x80 | (point & 0x3F));
    }
}

std::string Utf8Text::cut(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // A character of up to four bytes: its lead byte lies at most three bytes before the cut.
    size_t lead = end;
    // Reading text[lead] at the cut itself is valid because the text is longer than maxBytes. For
    // 61 E2 82 AC cut at 3, lead goes back from 3 to 1; the sequence there has 3 bytes but only 2
    // fit, so the cut moves to 1.
    while (lead > 0 && end - lead < 3 && isContinuationByte(text[lead]))
        --lead;
    if (lead < end && sequenceLength(text, lead) > end - lead)
        end = lead;
    return text.substr(0, end);
}

std::string Utf8Text::toUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else if (const size_t length = sequenceLength(text, i)) {
            // The sequence is copied whole, and the step is one short because the loop adds the
            // last one.
            out.append(text, i, length);
            i += length - 1;
        } else if (const size_t length = formLength(text, i)) {
            // Latin-1 text hardly ever looks like this; passed on it would be invalid.
            out += "\xEF\xBF\xBD"; // U+FFFD
            i += length - 1;
        } else {
            // A Latin-1 byte equals its code point, so two bytes are always enough here: E9
            // becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
