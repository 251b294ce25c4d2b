#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct openmpt_module;

// A tracker module rendered by libopenmpt into 16-bit interleaved stereo.
class MusicChannel {
public:
    MusicChannel() = default;
    ~MusicChannel();
    MusicChannel(const MusicChannel&) = delete;
    MusicChannel& operator=(const MusicChannel&) = delete;

    // Loads a module file to be rendered at sampleRate with the BASS_MUSIC_ flags. Returns
    // BASS_OK or a BASS_ERROR_ code.
    int open(const std::string& filename, uint32_t flags, int sampleRate);

    // Up to length bytes of whole sample frames: the bytes written, fewer only at the end.
    int read(void* buffer, uint32_t length);
    bool isActive() const { return available() > 0 || !ended; }

    uint64_t length() const { return lengthBytes; }
    // The order being delivered in the low 16 bits, its row in the high 16 bits; after the
    // end, the number of orders and row 0.
    uint64_t position() const;
    uint32_t orders() const { return orderCount; }
    const char* title() const { return titleText.c_str(); }
    const std::string& location() const { return name; }
    int sampleRate() const { return rate; }
    uint32_t channelType() const { return type; }

    static constexpr int channels = 2;

private:
    size_t available() const { return block.size() - blockStart; }
    void render();

    std::string name;
    openmpt_module* module = nullptr;
    int rate = 0;
    uint32_t type = 0;
    uint32_t orderCount = 0;
    uint64_t lengthBytes = 0;
    std::string titleText;

    std::vector<int16_t> block; // rendered samples not yet delivered start at blockStart
    size_t blockStart = 0;
    int32_t blockOrder = 0; // where the block being delivered began
    int32_t blockRow = 0;
    bool ended = false;
};
