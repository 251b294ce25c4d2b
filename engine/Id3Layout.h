#pragma once

#include <cstddef>
#include <cstdint>

// Where things stand in ID3 tags: the 128-byte ID3v1 block that ends a file (ID3v1.1 keeps
// a track number in byte 126), and the 10-byte header that begins an ID3v2 tag.
namespace Id3Layout {

constexpr size_t v1Size = 128;

// A text field of the ID3v1 block: zero-padded, not necessarily zero-terminated.
struct Field {
    size_t offset;
    size_t width;
};
constexpr Field v1Title{3, 30};
constexpr Field v1Artist{33, 30};
constexpr Field v1Album{63, 30};
constexpr Field v1Year{93, 4};
constexpr Field v1Comment{97, 29};
// Zero when byte 126 holds a track number; else the comment's last character.
constexpr size_t v1CommentEnd = 125;
constexpr size_t v1Track = 126;
constexpr size_t v1Genre = 127;

// Whether the bytes begin with "TAG", the marker of an ID3v1 block. Reads 3 bytes.
bool beginsWithV1(const unsigned char* bytes);
// Fills the block with zeros and puts the marker in front.
void startV1Block(unsigned char* block);

constexpr size_t v2HeaderSize = 10;

// Whether the bytes begin with "ID3", the marker of an ID3v2 tag.
bool beginsWithV2(const unsigned char* bytes, size_t length);
// The whole length of an ID3v2 tag: its 10-byte header plus the synchsafe size kept in
// bytes 6 to 9 (7 bits of each, most significant first), plus the 10-byte footer that an
// ID3v2.4 tag announces in its flags. Reads 10 bytes.
uint32_t v2TagLength(const unsigned char* header);

} // namespace Id3Layout
