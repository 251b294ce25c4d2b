#pragma once

#include <string>

// A JSON string literal, quotes included. Bytes that are not valid UTF-8 (ID3v1 texts are
// often Latin-1) are taken as Latin-1 so the output stays valid JSON.
std::string jsonString(const std::string& text);
