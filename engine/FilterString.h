#pragma once

#include <string>
#include <string_view>
#include <vector>

// The filter strings of the input modules: "description|patterns|" pairs, each field ended
// by "|" and the patterns separated by ";", e.g. "MP3 Files [*.mp3]|*.mp3|".
namespace FilterString {

// The fields in order, each without its "|"; text after the last "|" is no field.
std::vector<std::string_view> fields(std::string_view filter);

struct Entry {
    std::string_view description;
    std::string_view patterns;
};
// The description and patterns pairs; a last description without patterns is left out.
std::vector<Entry> entries(std::string_view filter);

// The patterns of every pair, joined by ";".
std::string allPatterns(std::string_view filter);

// Whether the extension (".mp3") occurs in any field but the first. A substring is enough,
// so ".mp" matches "*.mp3"; later descriptions are searched too, as they repeat the patterns.
bool listsExtension(std::string_view filter, std::string_view extension);

} // namespace FilterString
