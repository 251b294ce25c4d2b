#pragma once

#include <string>

// A JSON string literal, quotes included, always valid UTF-8. Bytes that are not UTF-8 (ID3v1
// texts are often Latin-1) are taken as Latin-1; a sequence in the form of UTF-8 that is not
// well-formed becomes one U+FFFD.
std::string jsonString(const std::string& text);
