/*
 * Makes and inspects audio files for tests, partly through the sox and ffmpeg command lines and
 * partly by building or parsing the bytes itself. The decoders read raw samples from a command's
 * output and return an empty result when it fails. The RIFF builders stack: chunks are made first,
 * then riffWave joins them and fills in sizes unless the caller declares others. For channel
 * order, channelToneEffects gives each channel its own tone and everyToneInItsPlace later checks
 * where each one ended up.
 */
#include "TestFiles.h"

#include "TestFolder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

namespace {

void appendLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

std::string soxDecode(const std::string& path, const std::string& inputOptions,
                      const std::string& outputType) {
    std::string output;
    const std::string command =
        "sox -V1 " + inputOptions + " " + shellQuoted(path) + " -t " + outputType + " -";
    if (runCommand(command, &output) != 0)
        return {};
    return output;
}

// Bytes that do not fill a last sample are dropped: 10 bytes give two 32-bit samples. Copying
// avoids reading through a misaligned pointer and keeps the machine's byte order.
template <typename Sample> std::vector<Sample> samplesOf(const std::string& bytes) {
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

} // namespace

// Outside a running test there is no test info, and the name is "none". Characters other than
// letters and digits become underscores, so the slashes in parameterised test names do not end up
// in a path.
std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "-" + test->name() : "none";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Nothing can be escaped within single quotes, so each quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool soxGenerate(const std::string& path, const std::string& outputOptions,
                 const std::string& effects) {
    return runCommand("sox -V1 -n " + outputOptions + " " + shellQuoted(path) + " " + effects) == 0;
}

std::vector<int32_t> soxDecodeInt32(const std::string& path, const std::string& inputOptions) {
    return samplesOf<int32_t>(soxDecode(path, inputOptions, "s32"));
}

std::vector<float> soxDecodeFloat(const std::string& path, const std::string& inputOptions) {
    return samplesOf<float>(soxDecode(path, inputOptions, "f32"));
}

std::vector<int16_t> int16Samples(const std::string& bytes) {
    return samplesOf<int16_t>(bytes);
}

// -nostdin keeps ffmpeg from taking the test program's input.
std::vector<int16_t> ffmpegDecodeInt16(const std::string& path) {
    std::string bytes;
    if (runCommand("ffmpeg -nostdin -v error -i " + shellQuoted(path) +
                       " -f s16le -acodec pcm_s16le -",
                   &bytes) != 0)
        return {};
    return int16Samples(bytes);
}

std::string soxInfo(const std::string& path, const std::string& option) {
    std::string output;
    if (runCommand("sox --i -V1 " + option + " " + shellQuoted(path), &output) != 0)
        return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// For 44100 Hz, 16-bit stereo the block is 2 * 16 / 8 = 4 bytes and the byte rate 176400. The
// fields add up to the 16-byte body of a plain PCM format chunk.
RiffChunk pcmFormatChunk(int channels, int samplerate, int bitsPerSample) {
    const int blockAlign = channels * bitsPerSample / 8;
    std::string data;
    appendLittleEndian(data, 1, 2);
    appendLittleEndian(data, uint32_t(channels), 2);
    appendLittleEndian(data, uint32_t(samplerate), 4);
    appendLittleEndian(data, uint32_t(samplerate * blockAlign), 4);
    appendLittleEndian(data, uint32_t(blockAlign), 2);
    appendLittleEndian(data, uint32_t(bitsPerSample), 2);
    return {"fmt ", data};
}

RiffChunk pcm16DataChunk(const std::vector<int16_t>& samples) {
    std::string data;
    for (int16_t sample : samples)
        appendLittleEndian(data, uint16_t(sample), 2);
    return {"data", data};
}

// Declared sizes go into the headers only; the data is written whole whatever they say, so a test
// can build a file whose sizes are wrong. The default RIFF size counts "WAVE" and the chunks but
// not the eight bytes before them.
std::string riffWave(const std::vector<RiffChunk>& chunks, std::optional<uint32_t> riffSize) {
    std::string body = "WAVE";
    for (const RiffChunk& chunk : chunks) {
        body += chunk.id.substr(0, 4);
        appendLittleEndian(body, chunk.declaredSize.value_or(uint32_t(chunk.data.size())), 4);
        body += chunk.data;
        // RIFF chunks start at even offsets; the padding byte is not counted in the chunk's size.
        if (chunk.padOdd && chunk.data.size() % 2 != 0)
            body += '\0';
    }
    std::string file = "RIFF";
    appendLittleEndian(file, riffSize.value_or(uint32_t(body.size())), 4);
    return file + body;
}

std::string pcm16Wave(int channels, int samplerate, const std::vector<int16_t>& samples,
                      const std::vector<RiffChunk>& extraChunks) {
    std::vector<RiffChunk> chunks = {pcmFormatChunk(channels, samplerate, 16),
                                     pcm16DataChunk(samples)};
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    return riffWave(chunks);
}

// Starts after the 12 bytes of RIFF header and walks chunk by chunk to the first match. id must
// have four characters to match. A chunk that claims more than the file holds yields what is
// there.
std::optional<std::string> riffChunkData(const std::string& file, const std::string& id) {
    size_t position = 12;
    while (position + 8 <= file.size()) {
        const auto* header = reinterpret_cast<const unsigned char*>(file.data() + position);
        const size_t size = size_t(header[4]) | size_t(header[5]) << 8 | size_t(header[6]) << 16 |
                            size_t(header[7]) << 24;
        if (file.compare(position, 4, id) == 0)
            return file.substr(position + 8, size);
        position += 8 + size + size % 2;
    }
    return std::nullopt;
}

// The size uses seven bits of each byte: 00 00 02 01 means 2 * 128 + 1 = 257. The ten header bytes
// are not part of it, so this tag takes 267 bytes, or 277 with a footer.
size_t id3v2TagSize(const std::string& bytes) {
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return 0;
    size_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    const bool footer = (static_cast<unsigned char>(bytes[5]) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

std::string id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, const std::string& comment, unsigned char track,
                     unsigned char genre) {
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    // Replaces as many bytes as it writes, so the tag stays 128 bytes long; longer text is cut and
    // shorter text keeps its zero padding.
    const auto put = [&tag](const std::string& text, size_t offset, size_t width) {
        tag.replace(offset, std::min(text.size(), width), text.substr(0, width));
    };
    put(title, 3, 30);
    put(artist, 33, 30);
    put(album, 63, 30);
    put(year, 93, 4);
    // A comment below 29 characters leaves byte 125 zero, which in ID3v1.1 marks byte 126 as the
    // track number.
    put(comment, 97, 29);
    tag[126] = char(track);
    tag[127] = char(genre);
    return tag;
}

// Indexed by channel. The fourth tone is the lowest because that channel is the low-frequency one
// in 5.1 WAVE order, where an encoder may filter out higher tones.
const std::vector<double> channelTones = {300, 500, 700, 100, 900, 1100, 1300, 1500};

std::string channelToneEffects(int channels, double seconds) {
    std::string effects = "synth " + std::to_string(seconds);
    for (int c = 0; c < channels; ++c)
        effects += " sine " + std::to_string(int(channelTones[size_t(c) % channelTones.size()]));
    return effects;
}

namespace {

// The power of one frequency in one channel (Goertzel).
double tonePower(const std::vector<int16_t>& samples, int channels, int samplerate, int channel,
                 double frequency) {
    // Steps through one channel of the interleaved samples. The result is not scaled by length, so
    // it only serves to compare tones over the same samples.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / samplerate);
    double previous = 0, beforePrevious = 0;
    for (size_t i = size_t(channel); i < samples.size(); i += size_t(channels)) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

} // namespace

::testing::AssertionResult everyToneInItsPlace(const std::vector<int16_t>& samples, int channels,
                                               int samplerate) {
    if (channels < 1 || size_t(channels) > channelTones.size() || samples.size() < size_t(channels))
        return ::testing::AssertionFailure()
               << channels << " channels, " << samples.size() << " samples";
    std::ostringstream found;
    bool inPlace = true;
    for (int c = 0; c < channels; ++c) {
        size_t strongest = 0;
        // Only the tones of the channels in use compete. Swapped stereo finds 500 in the first
        // channel and 300 in the second, and the failure text lists them in that order.
        for (size_t t = 1; t < size_t(channels); ++t)
            if (tonePower(samples, channels, samplerate, c, channelTones[t]) >
                tonePower(samples, channels, samplerate, c, channelTones[strongest]))
                strongest = t;
        found << " " << channelTones[strongest];
        inPlace = inPlace && strongest == size_t(c);
    }
    if (!inPlace)
        return ::testing::AssertionFailure() << "tones by channel:" << found.str();
    return ::testing::AssertionSuccess();
}
