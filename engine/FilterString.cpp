/*
 * Cuts filter strings at each "|" and answers questions about the pieces; the other functions
 * build on fields. The views handed back point into the caller's text, which must outlive them.
 */
#include "FilterString.h"

namespace FilterString {

std::vector<std::string_view> fields(std::string_view filter) {
    std::vector<std::string_view> found;
    for (size_t start = 0, end; (end = filter.find('|', start)) != std::string_view::npos;
         start = end + 1)
        found.push_back(filter.substr(start, end - start));
    return found;
}

std::vector<Entry> entries(std::string_view filter) {
    const std::vector<std::string_view> all = fields(filter);
    std::vector<Entry> pairs;
    // Three fields give one pair: the bound stops before an unpaired last one.
    for (size_t i = 0; i + 1 < all.size(); i += 2)
        pairs.push_back({all[i], all[i + 1]});
    return pairs;
}

std::string allPatterns(std::string_view filter) {
    std::string joined;
    bool first = true;
    for (const Entry& entry : entries(filter)) {
        // A flag, not joined.empty(), so an empty first pattern keeps its separator: "A||B|*.b|"
        // gives ";*.b".
        if (!first)
            joined += ';';
        joined += entry.patterns;
        first = false;
    }
    return joined;
}

bool listsExtension(std::string_view filter, std::string_view extension) {
    const std::vector<std::string_view> all = fields(filter);
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].find(extension) != std::string_view::npos)
            return true;
    return false;
}

} // namespace FilterString
