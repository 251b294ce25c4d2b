/*
 * Turns a table of contents into the ids and path under which a disc's record is found, decodes
 * the record's bytes and judges a track's checksums against them. parse() must succeed before
 * verdict() has anything to search, since both share the list of responses. verdict() works out
 * the ids again from the table of contents, so one loaded record answers for all tracks of its
 * disc.
 */
#include "AccurateRipRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

uint32_t readWord(const std::string& bytes, size_t at) {
    // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
    // otherwise extend its sign over the higher bytes. The caller makes sure that four bytes lie
    // at this position.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

uint32_t parseCddbId(const std::string& text) {
    return uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

} // namespace

std::string AccurateRipRecord::Verdict::text() const {
    switch (outcome) {
    case Outcome::Accurate:
        return "accurately ripped (confidence " + std::to_string(confidence) + ")";
    case Outcome::NotInDatabase:
        return "not in the database";
    case Outcome::NoMatch:
        return "does not match";
    case Outcome::NotChecked:
        break;
    }
    return reason.empty() ? "not checked" : "not checked (" + reason + ")";
}

uint32_t AccurateRipRecord::discId1(const DiscToc& toc) {
    uint32_t id = 0;
    for (const DiscToc::Track& track : toc.tracks)
        if (track.audio)
            id += uint32_t(track.start);
    return id + uint32_t(toc.leadOut);
}

uint32_t AccurateRipRecord::discId2(const DiscToc& toc) {
    uint32_t id = 0;
    // A start of 0 counts as 1, so that a first track at the very beginning still adds its number.
    // Audio tracks 1 and 2 at 0 and 15000 with the lead-out at 30000 give 1 * 1 + 15000 * 2 +
    // 30000 * 3 = 120001.
    for (size_t i = 0; i < toc.tracks.size(); ++i)
        if (toc.tracks[i].audio)
            id += uint32_t(std::max<int64_t>(toc.tracks[i].start, 1)) *
                  uint32_t(toc.firstTrack + int(i));
    return id + uint32_t(toc.leadOut) * uint32_t(toc.audioTrackCount() + 1);
}

std::string AccurateRipRecord::recordPath(const DiscToc& toc) {
    const uint32_t id1 = discId1(toc);
    char path[96];
    // The directories are the three lowest hex digits of id 1, lowest first: 0012ab34 lies under
    // 4/3/b.
    std::snprintf(path, sizeof(path), "%x/%x/%x/dBAR-%03d-%08x-%08x-%s.bin", id1 & 0xF,
                  id1 >> 4 & 0xF, id1 >> 8 & 0xF, toc.audioTrackCount(), id1, discId2(toc),
                  toc.cddbId().c_str());
    return path;
}

bool AccurateRipRecord::parse(const std::string& bytes) {
    constexpr size_t headerBytes = 13, entryBytes = 9;
    std::vector<Response> parsed;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < headerBytes)
            return false;
        Response response;
        const size_t count = uint8_t(bytes[at]);
        response.discId1 = readWord(bytes, at + 1);
        response.discId2 = readWord(bytes, at + 5);
        response.cddbId = readWord(bytes, at + 9);
        at += headerBytes;
        // The position cannot have passed the end here, so the unsigned subtraction does not wrap.
        if (count == 0 || bytes.size() - at < count * entryBytes)
            return false;
        for (size_t i = 0; i < count; ++i, at += entryBytes)
            response.tracks.push_back(
                {uint8_t(bytes[at]), readWord(bytes, at + 1), readWord(bytes, at + 5)});
        parsed.push_back(std::move(response));
    }
    // Replaced only once the whole input has been decoded, so a failed parse keeps the earlier
    // responses. Empty input succeeds and leaves none.
    list = std::move(parsed);
    return true;
}

AccurateRipRecord::Verdict AccurateRipRecord::verdict(const DiscToc& toc, int audioIndex,
                                                      uint32_t v1, uint32_t v2) const {
    Verdict result;
    result.outcome = Outcome::NotInDatabase;
    const uint32_t id1 = discId1(toc), id2 = discId2(toc), cddb = parseCddbId(toc.cddbId());
    for (const Response& response : list) {
        if (response.discId1 != id1 || response.discId2 != id2 || response.cddbId != cddb ||
            audioIndex < 0 || size_t(audioIndex) >= response.tracks.size())
            continue;
        const Entry& entry = response.tracks[size_t(audioIndex)];
        if (entry.crc == v1 || entry.crc == v2) {
            if (result.outcome != Outcome::Accurate || entry.confidence > result.confidence)
                result.confidence = entry.confidence;
            result.outcome = Outcome::Accurate;
        } else if (result.outcome == Outcome::NotInDatabase) {
            result.outcome = Outcome::NoMatch;
        }
    }
    return result;
}
