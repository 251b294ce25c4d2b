#pragma once

#include <string>

// The 126 genres of the ID3v1 list (0-79) and its Winamp extension (80-125).
namespace Id3v1Genres {

constexpr int count = 126;

// The published name of genre number, or null when the number is not in the list.
const char* nameOf(int number);
// The number of the genre with this name (case-insensitive), or -1.
int numberOf(const std::string& name);

} // namespace Id3v1Genres
