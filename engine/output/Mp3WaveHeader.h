#pragma once

#include <cstddef>
#include <cstdint>

// The RIFF WAVE header the MP3 encoder puts before its frames on request (for video track
// encoding): "RIFF", "WAVE", a 30-byte "fmt " record of MPEG Layer 3, a "fact" chunk and the
// "data" chunk header. The sizes and the sample count are filled in when the stream ends.
namespace Mp3WaveHeader {

constexpr size_t size = 70;
constexpr size_t riffSizeOffset = 4;
constexpr size_t waveOffset = 8;
constexpr size_t formatChunkOffset = 12;
// The MPEGLAYER3WAVEFORMAT record, after the chunk's name and size.
constexpr size_t formatRecordOffset = 20;
constexpr uint32_t formatRecordSize = 30;
constexpr uint16_t formatTag = 0x0055;
constexpr size_t factChunkOffset = 50;
constexpr size_t sampleCountOffset = 58; // of the "fact" chunk: frames per channel
constexpr size_t dataChunkOffset = 62;
constexpr size_t dataSizeOffset = 66;

// The RIFF size field of a file whose data chunk holds dataSize bytes.
constexpr uint32_t riffSizeFor(uint32_t dataSize) {
    return dataSize + uint32_t(size) - 8;
}

} // namespace Mp3WaveHeader
