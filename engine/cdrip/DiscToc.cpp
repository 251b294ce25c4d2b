/*
 * Reads the TOC text into sector positions without the lead-in and derives track counts, lengths
 * and the CDDB values from them. parse() takes the 150 lead-in sectors off, and the CDDB methods
 * add them back because that protocol counts from the disc's absolute start. Tracks accepted by
 * parse() have strictly rising starts below the lead-out, which keeps the lengths from sectors()
 * positive.
 */
#include "DiscToc.h"

#include <cstdio>
#include <sstream>

namespace {

constexpr int64_t leadIn = 150;
constexpr int64_t framesPerSecond = 75;

} // namespace

bool DiscToc::parse(const std::string& text, DiscToc& toc) {
    std::istringstream in(text);
    int first = 0, last = 0;
    int64_t leadOut = 0;
    if (!(in >> first >> last >> leadOut) || first < 1 || last < first || last > 99 ||
        leadOut < leadIn)
        return false;
    DiscToc result;
    result.firstTrack = first;
    result.leadOut = leadOut - leadIn;
    std::string word;
    for (int number = first; number <= last; ++number) {
        if (!(in >> word))
            return false;
        Track track;
        if (!word.empty() && word.back() == 'd') {
            track.audio = false;
            word.pop_back();
        }
        if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
            return false;
        track.start = std::stoll(word) - leadIn;
        // With -1 as the predecessor, the first track may start at 0 but later ones must lie
        // beyond the track before.
        const int64_t previous = result.tracks.empty() ? -1 : result.tracks.back().start;
        if (track.start < 0 || track.start <= previous || track.start >= result.leadOut)
            return false;
        result.tracks.push_back(track);
    }
    if (in >> word)
        return false;
    // The caller's object is written only here, so rejected text leaves it unchanged.
    toc = result;
    return true;
}

int DiscToc::audioTrackCount() const {
    int count = 0;
    for (const Track& track : tracks)
        count += track.audio ? 1 : 0;
    return count;
}

int DiscToc::firstAudio() const {
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].audio)
            return int(i);
    return -1;
}

int DiscToc::lastAudio() const {
    // The test compares before it decrements, so the unsigned index ends at 0 without wrapping and
    // an empty list is skipped.
    for (size_t i = tracks.size(); i-- > 0;)
        if (tracks[i].audio)
            return int(i);
    return -1;
}

int64_t DiscToc::sectors(int index) const {
    if (index < 0 || size_t(index) >= tracks.size())
        return 0;
    const int64_t end =
        size_t(index) + 1 < tracks.size() ? tracks[size_t(index) + 1].start : leadOut;
    return end - tracks[size_t(index)].start;
}

std::string DiscToc::cddbId() const {
    unsigned digitSum = 0;
    for (const Track& track : tracks)
        for (auto seconds = unsigned((track.start + leadIn) / framesPerSecond); seconds > 0;
             seconds /= 10)
            digitSum += seconds % 10;
    const int64_t start = tracks.empty() ? 0 : tracks.front().start;
    // Both times are cut to whole seconds before they are subtracted; subtracting sectors first
    // could give a different second.
    const auto length =
        unsigned((leadOut + leadIn) / framesPerSecond - (start + leadIn) / framesPerSecond);
    // Tracks at 0 and 15000 with the lead-out at 30000 start at 2 and 202 seconds, digit sum 6,
    // and last 402 - 2 = 400 seconds (0x190), which gives 06019002.
    const unsigned id = (digitSum % 0xFF) << 24 | length << 8 | unsigned(tracks.size());
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", id);
    return text;
}

std::string DiscToc::cddbQueryArguments() const {
    std::string text = std::to_string(tracks.size());
    for (const Track& track : tracks)
        text += " " + std::to_string(track.start + leadIn);
    // The last figure is the lead-out's absolute time, 402 in that example, not the 400 seconds of
    // playing time in the id.
    return text + " " + std::to_string((leadOut + leadIn) / framesPerSecond);
}
