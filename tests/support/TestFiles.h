#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Fixture files made at test time: signals written and decoded by sox, and small RIFF/WAVE
// files built byte by byte for the parsers. Bytes are carried in std::string, as
// readFileBytes/writeFileBytes (TestFolder.h) do.

// "Suite-Test" of the running test, with every character but letters and digits made '_',
// for naming its scratch folder.
std::string currentTestName();

// A text quoted for the shell.
std::string shellQuoted(const std::string& text);

// Runs "sox -n OUTPUTOPTIONS PATH EFFECTS", e.g. options "-r 8000 -c 2 -t wav -b 24" and
// effects "synth 0.5 sine 440 whitenoise". The null input runs at 48 kHz: sox resamples to
// the output rate, so give lengths in seconds.
bool soxGenerate(const std::string& path, const std::string& outputOptions,
                 const std::string& effects);

// The interleaved samples of a file as decoded by sox, as 32-bit integers or 32-bit floats.
// inputOptions describe a headerless file ("-t raw -r 8000 -c 2 -e signed -b 16").
// Empty when sox fails.
std::vector<int32_t> soxDecodeInt32(const std::string& path, const std::string& inputOptions = "");
std::vector<float> soxDecodeFloat(const std::string& path, const std::string& inputOptions = "");

// 16-bit little-endian sample bytes as samples.
std::vector<int16_t> int16Samples(const std::string& bytes);

// The interleaved 16-bit samples of a file as ffmpeg decodes it (no resampling, no downmix).
// Empty when ffmpeg fails.
std::vector<int16_t> ffmpegDecodeInt16(const std::string& path);

// One line of "sox --i": option "-b" bits per sample, "-e" encoding, "-t" type, "-r" rate,
// "-c" channels, "-s" samples per channel. Empty when sox fails.
std::string soxInfo(const std::string& path, const std::string& option);

// Equal sample sequences; a failure names the first sample that differs, not all of them.
template <typename Sample>
::testing::AssertionResult sameSamples(const std::vector<Sample>& actual,
                                       const std::vector<Sample>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " samples, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (!(actual[i] == expected[i]))
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

// One chunk of a RIFF file. declaredSize replaces the true size in the chunk header, to
// build damaged files; padOdd adds the pad byte RIFF wants after odd-sized data.
struct RiffChunk {
    RiffChunk(std::string id, std::string data, std::optional<uint32_t> declaredSize = std::nullopt,
              bool padOdd = true)
        : id(std::move(id)), data(std::move(data)), declaredSize(declaredSize), padOdd(padOdd) {}

    std::string id; // four characters
    std::string data;
    std::optional<uint32_t> declaredSize;
    bool padOdd;
};

// "fmt " of plain PCM (format tag 1).
RiffChunk pcmFormatChunk(int channels, int samplerate, int bitsPerSample);
// "data" of 16-bit little-endian samples.
RiffChunk pcm16DataChunk(const std::vector<int16_t>& samples);
// "RIFF" size "WAVE" and the chunks; riffSize replaces the true size.
std::string riffWave(const std::vector<RiffChunk>& chunks,
                     std::optional<uint32_t> riffSize = std::nullopt);
// A 16-bit PCM WAV file: "fmt ", "data", then the extra chunks.
std::string pcm16Wave(int channels, int samplerate, const std::vector<int16_t>& samples,
                      const std::vector<RiffChunk>& extraChunks = {});

// The data of the first chunk with this identifier in the bytes of a RIFF file (chunks
// padded to even sizes), or nothing.
std::optional<std::string> riffChunkData(const std::string& file, const std::string& id);

// A 128-byte ID3v1.1 block.
std::string id3v1Tag(const std::string& title, const std::string& artist = "",
                     const std::string& album = "", const std::string& year = "",
                     const std::string& comment = "", unsigned char track = 0,
                     unsigned char genre = 255);

// The size of the ID3v2 tag at the start of a file's bytes (header, footer and padding
// included), or 0 when it does not begin with one.
size_t id3v2TagSize(const std::string& bytes);

// A tone for every channel, by its position in wave order: FL FR C LFE RL RR SL SR.
extern const std::vector<double> channelTones;

// sox effects that put channelTones[c] on channel c of a file of this many channels.
std::string channelToneEffects(int channels, double seconds);

// Channel c of the interleaved samples holds channelTones[c] more strongly than any other of
// the first `channels` tones; a failure names the tone found in each channel.
::testing::AssertionResult everyToneInItsPlace(const std::vector<int16_t>& samples, int channels,
                                               int samplerate);
