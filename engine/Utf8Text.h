#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Engine texts are UTF-8 byte strings, except ID3v1 texts, which are often Latin-1; these
// helpers respect characters where the bytes are UTF-8 and leave other bytes alone.
namespace Utf8Text {

// Length (1 to 4) of the well-formed UTF-8 sequence starting at byte i, its code point going
// to *point; 0 where the bytes there are none: a stray continuation byte, a lead byte without
// all its continuation bytes, an overlong form, a surrogate or a value past U+10FFFF.
size_t decode(std::string_view text, size_t i, char32_t* point = nullptr);

// Length of the bytes at i that have the form of a sequence of two to four bytes (a lead byte
// followed by the continuation bytes it announces), well-formed or not; 0 otherwise.
size_t formLength(std::string_view text, size_t i);

// Length of the well-formed UTF-8 sequence of two to four bytes starting at byte i, or 0.
size_t sequenceLength(const std::string& text, size_t i);

// Appends the UTF-8 form of a code point; a surrogate or a value past U+10FFFF, which have
// none, becomes U+FFFD.
void append(std::string& text, char32_t point);

// The text cut to at most maxBytes bytes. A cut that would split a UTF-8 character falls
// before it instead; where the bytes are not UTF-8 (Latin-1), the cut stays at the byte.
std::string cut(const std::string& text, size_t maxBytes);

// The text as well-formed UTF-8: UTF-8 sequences are kept, other bytes are taken as Latin-1,
// and a sequence in the form of UTF-8 that is not well-formed becomes one U+FFFD.
std::string toUtf8(const std::string& text);

} // namespace Utf8Text
