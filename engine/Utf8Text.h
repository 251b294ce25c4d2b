#pragma once

#include <cstddef>
#include <string>

// Engine texts are UTF-8 byte strings, except ID3v1 texts, which are often Latin-1; these
// helpers respect characters where the bytes are UTF-8 and leave other bytes alone.
namespace Utf8Text {

// Length of the valid UTF-8 sequence of two to four bytes starting at byte i, or 0.
size_t sequenceLength(const std::string& text, size_t i);

// The text cut to at most maxBytes bytes. A cut that would split a UTF-8 character falls
// before it instead; where the bytes are not UTF-8 (Latin-1), the cut stays at the byte.
std::string cut(const std::string& text, size_t maxBytes);

} // namespace Utf8Text
