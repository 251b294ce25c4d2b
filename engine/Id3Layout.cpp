/*
 * Recognises and starts ID3v1 blocks and works out how many bytes an ID3v2 tag takes up. Only
 * beginsWithV2 checks a length; for the others the caller must supply enough bytes.
 */
#include "Id3Layout.h"

#include <cstring>

namespace {

constexpr size_t markerSize = 3;
constexpr size_t v2VersionByte = 3;
constexpr size_t v2FlagsByte = 5;
constexpr size_t v2SizeBytes = 6;
// ID3v2.4 flags: a 10-byte footer repeats the header at the end of the tag.
constexpr int v2FooterFlag = 0x10;
constexpr int v2FooterVersion = 4;

} // namespace

namespace Id3Layout {

bool beginsWithV1(const unsigned char* bytes) {
    return std::memcmp(bytes, "TAG", markerSize) == 0;
}

void startV1Block(unsigned char* block) {
    std::memset(block, 0, v1Size);
    std::memcpy(block, "TAG", markerSize);
}

bool beginsWithV2(const unsigned char* bytes, size_t length) {
    return length >= markerSize && std::memcmp(bytes, "ID3", markerSize) == 0;
}

uint32_t v2TagLength(const unsigned char* header) {
    uint32_t size = 0;
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so without a footer the tag is 267 bytes
    // long.
    for (size_t i = v2SizeBytes; i < v2HeaderSize; ++i)
        size = size << 7 | (header[i] & 0x7F);
    const bool footer =
        header[v2VersionByte] == v2FooterVersion && (header[v2FlagsByte] & v2FooterFlag) != 0;
    return uint32_t(v2HeaderSize) * (footer ? 2 : 1) + size;
}

} // namespace Id3Layout
