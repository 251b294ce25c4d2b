// The AAC modules: the header reader on streams built byte by byte, the faad2 decoder on
// files that ffmpeg writes (compared with faad's own decoding), the encoder layer over
// FFmpeg's AAC encoder, the encoder module's files as faad and ffmpeg read them, and
// vornic-convert end to end.
#include "HiddenLibraries.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvAacInputModule.h"
#include "tvAacOutputModule.h"
#include "tvDynamicLibrary.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include "aacenc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Info = tvAacInputModule::AacStreamInfo;

// ---------------------------------------------------------------------------------------------
// Streams built byte by byte

// One ADTS frame of the given total length: a 7-byte header without CRC, then zeros.
std::string adtsFrame(int id, int profile, int samplingIndex, int channels, int length) {
    // At least ten bytes are made whatever the length says, so a header that claims 0 or 3 bytes
    // can still be written whole. The damaged-stream tests use this: the claim in the header and
    // the real size then differ.
    std::string frame(size_t(std::max(length, 10)), '\0');
    frame[0] = char(0xFF);
    // The lowest bit set means that no CRC follows, which makes the header 7 bytes long;
    // adtsPayloads tests the same bit. ID 0 gives 0xF1, ID 1 gives 0xF9.
    frame[1] = char(0xF0 | id << 3 | 1);
    // The channel count is split over two bytes, its top bit here and its lower two in the next.
    // Profile 1, index 4 and two channels give 0x50 here and 0x80 there.
    frame[2] = char(profile << 6 | samplingIndex << 2 | (channels >> 2 & 1));
    // The 13-bit length runs over three bytes: two bits here, eight in the next, three at the top
    // of the one after. A length of 371 gives 0, 0x2E and 3, since 46 x 8 + 3 = 371; a length of
    // 6000 needs the value 2 here.
    frame[3] = char((channels & 3) << 6 | (length >> 11 & 3));
    frame[4] = char(length >> 3 & 0xFF);
    // The five ones here and the six in the next byte are the buffer fullness field, all ones for
    // a variable bit rate. The last two bits of the header stay 0, which stands for one raw data
    // block in the frame.
    frame[5] = char((length & 7) << 5 | 0x1F);
    frame[6] = char(0xFC);
    return frame;
}

// Two channels are fixed here, and profile 1 is LC, so tests that pass no profile can expect
// object type 1. With a length below 10 the stream would hold more bytes than its headers claim,
// as adtsFrame pads.
std::string adtsStream(int id, int samplingIndex, int frames, int length, int profile = 1) {
    std::string stream;
    for (int i = 0; i < frames; ++i)
        stream += adtsFrame(id, profile, samplingIndex, 2, length);
    return stream;
}

// An ID3v2.3 tag of exactly totalSize bytes: one title frame, then padding.
std::string id3v2Tag(size_t totalSize) {
    // The tag needs room for its 10-byte header and a 16-byte title frame, so totalSize must be at
    // least 26; below that the unsigned subtractions wrap around.
    const std::string title = "Title";
    std::string frame = "TIT2";
    // The extra byte is the text encoding mark in front of the title. The frame data is 6 bytes
    // long and the whole frame, with its ten-byte header, 16.
    const size_t frameData = title.size() + 1;
    frame += std::string{char(0), char(0), char(0), char(frameData)} + std::string(2, '\0');
    frame += char(0) + title;
    // The size field of an ID3v2 tag leaves out the tag's own ten-byte header.
    const size_t body = totalSize - 10;
    std::string tag = "ID3";
    tag += std::string{char(3), char(0), char(0)};
    // Tag sizes are stored seven bits to a byte, highest first, so that no size byte can look like
    // the start of a sync word. For a tag of 3000 bytes the body is 2990 = 23 x 128 + 46, written
    // as 0, 0, 0x17, 0x2E.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += char(body >> shift & 0x7F);
    tag += frame;
    tag += std::string(body - frame.size(), '\0');
    return tag;
}

// Packs fields of any bit width into bytes, highest bit first, as the ADIF header needs them: its
// fields mostly don't start on byte boundaries.
class BitWriter {
public:
    // Writes the lowest bits of value, the most significant of them first; bits must not exceed
    // 32. Higher bits of value are dropped silently, so a caller has to pass a value that fits.
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A new byte is begun only when a bit needs it, so data() has no empty byte at its end
            // after a field that closes a byte.
            if (used % 8 == 0)
                bytes += '\0';
            if (value >> i & 1)
                bytes.back() = char(uint8_t(bytes.back()) | 0x80 >> (used % 8));
            ++used;
        }
    }
    // Fills up the current byte with zeros and adds nothing when the writer already stands on a
    // byte boundary.
    void align() {
        while (used % 8)
            put(0, 1);
    }
    const std::string& data() const { return bytes; }

private:
    std::string bytes;
    // Counts bits, not bytes; used % 8 is the place of the next bit within the last byte.
    size_t used = 0;
};

// The ADIF test cases fill this struct by position, so the order of the fields matters. The
// defaults describe LC at 44100 Hz in stereo, which DecodeFixtures then adjusts to the stream it
// wraps.
struct AdifHeader {
    bool copyright = false;
    bool variable = true; // bitstream type 1: no buffer fullness
    // Only 23 bits are written, so 8388607 is the largest rate that survives.
    uint32_t bitrate = 0;
    int objectType = 1;
    int samplingIndex = 4;
    int channels = 2; // 1 or 2: one front element
};

// "ADIF" and a header with one program configuration for one front element.
std::string adifHeader(const AdifHeader& h) {
    BitWriter bits;
    for (char c : std::string("ADIF"))
        bits.put(uint8_t(c), 8);
    bits.put(h.copyright, 1);
    if (h.copyright)
        for (int i = 0; i < 9; ++i)
            bits.put(0xA5, 8);
    bits.put(0, 1); // original/copy
    bits.put(0, 1); // home
    bits.put(h.variable, 1);
    bits.put(h.bitrate, 23);
    // The field holds the count less one, so 0 stands for one configuration.
    bits.put(0, 4); // one program configuration
    // Only a constant-rate header has this field. A reader that doesn't skip it would take its
    // bits for the object type and sampling index.
    if (!h.variable)
        bits.put(0xABCDE, 20); // buffer fullness
    bits.put(0, 4);            // element instance tag
    bits.put(uint32_t(h.objectType), 2);
    bits.put(uint32_t(h.samplingIndex), 4);
    bits.put(1, 4); // front elements
    bits.put(0, 4); // side
    bits.put(0, 4); // back
    bits.put(0, 2); // LFE
    bits.put(0, 3); // associated data
    bits.put(0, 4); // coupling
    bits.put(0, 3); // no mono, stereo or matrix mixdown
    // The bit tells a channel pair (1) from a single channel (0), so one front element stands for
    // two channels or one.
    bits.put(h.channels == 2, 1);
    bits.put(0, 4); // its tag
    // The comment length must start on a byte boundary. The shortest header has 102 bits at this
    // point and is padded to 104, which makes 14 bytes with the comment length, and raw data
    // blocks can be appended directly.
    bits.align();
    bits.put(0, 8); // no comment
    return bits.data();
}

// The raw data blocks of an ADTS stream, headers (and CRCs) removed.
std::vector<std::string> adtsPayloads(const std::string& stream) {
    std::vector<std::string> payloads;
    size_t at = 0;
    // Seven bytes are needed before the length can be read. The walk ends quietly at the end of
    // the stream or at a byte that can't begin a frame, and what was found so far is returned.
    while (at + 7 <= stream.size() && uint8_t(stream[at]) == 0xFF) {
        const auto b = [&](size_t i) { return uint8_t(stream[at + i]); };
        // The reverse of what adtsFrame writes: 0x80, 0x2E and 0x7F give 0 + 46 x 8 + 3 = 371. The
        // length counts the header too.
        const size_t length = size_t((b(3) & 3) << 11 | b(4) << 3 | b(5) >> 5);
        const size_t header = (b(1) & 1) ? 7 : 9;
        // A length shorter than its header would wrap the payload size below, and a length of 0
        // would leave the walk standing still. A frame cut off by the end of the stream is left
        // out whole.
        if (length < header || at + length > stream.size())
            break;
        payloads.push_back(stream.substr(at + header, length - header));
        at += length;
    }
    return payloads;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts)
        all += part;
    return all;
}

// ---------------------------------------------------------------------------------------------
// Signals and their analysis

// Interleaved 16-bit sines, one frequency per channel.
std::vector<int16_t> tones(const std::vector<double>& frequencies, int rate, int frames,
                           double amplitude = 0.3) {
    // The result has frames x channels samples, and each sine starts at phase zero in frame 0. An
    // amplitude up to 1 fits 16 bits; the default 0.3 peaks at 9830.
    const size_t channels = frequencies.size();
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            samples[size_t(f) * channels + c] = int16_t(
                std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequencies[c] * f / rate)));
    return samples;
}

// Takes every channels-th sample from the c-th on; c counts from 0.
std::vector<int16_t> channelOf(const std::vector<int16_t>& samples, size_t channels, size_t c) {
    std::vector<int16_t> one;
    for (size_t i = c; i < samples.size(); i += channels)
        one.push_back(samples[i]);
    return one;
}

// Correlates the signal with a cosine and a sine of the one frequency. The sum of squares doesn't
// depend on the phase, so a codec's delay doesn't disturb it. Nothing is normalised: values can be
// compared only for the same stretch of samples.
double powerAt(const std::vector<int16_t>& signal, double frequency, int rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < signal.size(); ++i) {
        re += signal[i] * std::cos(2 * M_PI * frequency * double(i) / rate);
        im -= signal[i] * std::sin(2 * M_PI * frequency * double(i) / rate);
    }
    return re * re + im * im;
}

// For each channel, which of the candidate frequencies it carries most strongly, measured
// over the middle of the signal.
std::vector<double> dominantTones(const std::vector<int16_t>& samples, size_t channels,
                                  const std::vector<double>& candidates, int rate) {
    std::vector<double> found;
    for (size_t c = 0; c < channels; ++c) {
        std::vector<int16_t> one = channelOf(samples, channels, c);
        // Starting a quarter in avoids the encoder's start and any priming frame. One second at
        // 48000 Hz is measured from sample 12000 over 8192 samples, about 0.17 seconds, which
        // separates tones that lie 200 Hz apart well.
        const size_t start = one.size() / 4, count = std::min<size_t>(one.size() / 2, 8192);
        one = std::vector<int16_t>(one.begin() + long(start), one.begin() + long(start + count));
        // Starting below zero lets the first candidate win even over silence, so the result has
        // one entry for each channel. Equal powers keep the earlier candidate.
        double best = 0, bestPower = -1;
        for (double f : candidates) {
            const double p = powerAt(one, f, rate);
            if (p > bestPower) {
                bestPower = p;
                best = f;
            }
        }
        found.push_back(best);
    }
    return found;
}

// Signal-to-error ratio in dB of decoded (shifted by offset samples) against source, over
// the source's samples.
double snr(const std::vector<int16_t>& decoded, const std::vector<int16_t>& source,
           size_t offset = 0) {
    // The offset counts interleaved samples, not frames: one AAC frame of stereo is 2048. Because
    // the loop runs over the source, extra samples at the end of decoded have no influence.
    double signal = 0, error = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        // Samples that decoded lacks count as silence. An empty decoding thus makes the error as
        // large as the signal, 0 dB, and misses the thresholds of the tests instead of passing
        // unnoticed.
        const double d = i + offset < decoded.size() ? decoded[i + offset] : 0.0;
        signal += double(source[i]) * source[i];
        error += (d - source[i]) * (d - source[i]);
    }
    // The floor of 1 keeps a perfect match from dividing by zero. At 10 dB the error has a tenth
    // of the signal's power.
    return 10.0 * std::log10(signal / std::max(error, 1.0));
}

// ---------------------------------------------------------------------------------------------
// Reference tools

// faad's decoding: 16-bit samples, multichannel output in wave order.
std::vector<int16_t> faadDecode(const TestFolder& folder, const std::string& path) {
    // The name is fixed, so a later call in the same folder overwrites the file.
    // WaveToAacAndBackAgreesWithFaad also reads it after its call.
    const std::string wav = folder.file("faad-reference.wav");
    // A failed run gives an empty result rather than a test failure here; the caller's comparison
    // has to catch it.
    if (runCommand("faad -q -o " + shellQuoted(wav) + " " + shellQuoted(path) + " 2>/dev/null") !=
        0)
        return {};
    std::vector<int16_t> samples;
    // sox widens the 16-bit samples to 32 bits by putting them in the upper half, so the shift
    // brings back the values faad wrote.
    for (const int32_t s : soxDecodeInt32(wav))
        samples.push_back(int16_t(s >> 16));
    return samples;
}

// The exit status isn't looked at. If ffprobe fails the map lacks its fields, and a caller's []
// then gives an empty string, which no expected profile or rate matches.
std::map<std::string, std::string> ffprobeStream(const std::string& path) {
    std::string output;
    runCommand("ffprobe -v error -select_streams a:0 -show_entries "
               "stream=codec_name,profile,sample_rate,channels,bit_rate -of default=nw=1 " +
                   shellQuoted(path),
               &output);
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // Each line is taken up to its newline and the search goes on after it, so text without a
    // final newline is not read.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// faad -i: "ADTS, 3.042 sec, 129 kbps, 44100 Hz".
struct FaadInfo {
    // Both fields stay at -1 when faad prints no ADTS line, so a test can tell a failed query from
    // a short file.
    double seconds = -1;
    int samplerate = -1;
};

FaadInfo faadInfo(const std::string& path) {
    std::string output;
    // The error output is joined to the normal one because faad prints its information there.
    runCommand("faad -i " + shellQuoted(path) + " 2>&1", &output);
    FaadInfo info;
    const size_t at = output.find("ADTS, ");
    // The bit rate is matched but not stored, so the two targets are the seconds and the sample
    // rate.
    if (at != std::string::npos)
        std::sscanf(output.c_str() + at, "ADTS, %lf sec, %*d kbps, %d Hz", &info.seconds,
                    &info.samplerate);
    return info;
}

bool ffmpegEncode(const std::string& source, const std::string& target,
                  const std::string& options) {
    // The options stand between the input and the target, where ffmpeg applies them to the output.
    // An existing target is overwritten without a question.
    return runCommand("ffmpeg -v error -y -i " + shellQuoted(source) + " " + options + " " +
                      shellQuoted(target)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Driving the modules

struct Decoded {
    int initResult = 0;
    std::string error;
    std::string description;
    // The odd value -7 marks what getInfo didn't write; it can be mistaken neither for a result
    // nor for the usual -1.
    int channels = -7, bitrate = -7, length = -7, samplerate = -7;
    int lastResult = 0;
    float percent = 0;
    std::vector<int16_t> samples;
};

// Runs one file through the module's whole life: open, describe, decode to the end, close. A
// failed open returns early with the code and the text, leaving the stream fields at their start
// values, so tests must check initResult before they look at samples.
Decoded decodeWithModule(const std::string& path) {
    OpenedInput<tvAacInputModule> opened;
    tvAacInputModule& module = opened.input;
    Decoded run;
    run.initResult = opened.open(path);
    if (run.initResult < 0) {
        run.error = module.getLastError();
        return run;
    }
    module.getDescription(run.description);
    module.getInfo(run.channels, run.bitrate, run.length, run.samplerate);
    DecodeRun<int16_t> decoded = decodeSome<int16_t>(module, opened.container, 100000);
    run.lastResult = decoded.lastResult;
    run.samples = std::move(decoded.samples);
    // The text is fetched only after a negative result and before doneInput, while it still
    // belongs to the decoding.
    if (run.lastResult < 0)
        run.error = module.getLastError();
    // Asked before doneInput closes the file, since a module with nothing open answers 0.
    run.percent = module.percentDone();
    module.doneInput(true);
    return run;
}

struct Encoded {
    int initResult = 0;
    int lastResult = 0;
    std::string error;
    std::string description;
};

// Encodes interleaved samples, blockFrames frames per encodeSamples call.
Encoded encodeWithModule(const tvSettingsManager& settingsIn, const std::string& path, int rate,
                         int channels, const std::vector<int16_t>& samples,
                         int blockFrames = 1000) {
    // The module works on a copy, so one settings object can serve several runs without one run
    // changing the next.
    tvSettingsManager settings = settingsIn;
    tvAacOutputModule module;
    tvTrackInfo track;
    tvSampleContainer container;
    // The container's format must be set before initOutput, which learns the rate and channel
    // count of the input from the container.
    container.setInputFormat(16, rate, channels);
    Encoded run;
    module.prepareOutput(settings);
    run.initResult = module.initOutput(path.c_str(), settings, track, container);
    if (run.initResult < 0) {
        run.error = module.getLastError();
        // doneOutput also follows a failed start, so both ways out of this function end the
        // module's run.
        module.doneOutput();
        return run;
    }
    module.getDescription(run.description);
    const size_t frames = samples.size() / size_t(channels);
    for (size_t at = 0; at < frames; at += size_t(blockFrames)) {
        // The last block holds what remains: 2048 frames in blocks of 1000 are passed as 1000,
        // 1000 and 48. Samples that don't fill a whole frame are left out by the division above.
        const size_t count = std::min(size_t(blockFrames), frames - at);
        container.putSamplesInterleaved(samples.data() + at * size_t(channels), int(count));
        run.lastResult = module.encodeSamples(container);
        // The first failure ends the loop and stays in lastResult; otherwise lastResult is that of
        // the last block. The file is closed in either case.
        if (run.lastResult < 0) {
            run.error = module.getLastError();
            break;
        }
    }
    module.doneOutput();
    return run;
}

// The raw header fields as numbers: profile is the two-bit code in the header (0 Main, 1 LC, 3
// LTP) and samplingIndex is the place in the rate table, 4 for 44100 Hz.
struct AdtsHeader {
    int id, profile, samplingIndex, channels;
};

AdtsHeader firstAdtsHeader(const std::string& bytes) {
    // With no header at the start each field is -1, which no test expects, so an empty or missing
    // file shows up in the comparisons.
    if (bytes.size() < 7 || uint8_t(bytes[0]) != 0xFF)
        return {-1, -1, -1, -1};
    const auto b = [&](size_t i) { return uint8_t(bytes[i]); };
    // The bytes 0xF1, 0x50, 0x80 give ID 0, profile 1, index 4 and two channels. The channel count
    // is put together from the last bit of one byte and the top two of the next.
    return {b(1) >> 3 & 1, b(2) >> 6, b(2) >> 2 & 0x0F, (b(2) & 1) << 2 | b(3) >> 6};
}

// These are the payload sizes without the headers. Headers have the same size throughout a stream,
// so comparing payloads shows how the coded data itself varies.
std::vector<size_t> adtsFrameLengths(const std::string& stream) {
    std::vector<size_t> lengths;
    for (const std::string& payload : adtsPayloads(stream))
        lengths.push_back(payload.size());
    return lengths;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The header reader

struct AdtsCase {
    const char* name;
    int id;            // 0 MPEG-4, 1 MPEG-2
    int samplingIndex; // 12 to 15 are not in the table
    int frames;
    int length;
    // The test takes version, sampleRate, bitrate and length from here. Header type, object type
    // and channels are checked against constants, because adtsStream builds the same ones for each
    // case.
    Info expected;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name instead
// of its raw bytes. The other PrintTo functions below do the same for their cases.
void PrintTo(const AdtsCase& c, std::ostream* os) {
    *os << c.name;
}

class AacHeaderReaderAdts : public ::testing::TestWithParam<AdtsCase> {};

TEST_P(AacHeaderReaderAdts, MeasuresTheFrames) {
    const AdtsCase& c = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("stream.aac");
    writeFileBytes(path, adtsStream(c.id, c.samplingIndex, c.frames, c.length));

    // The reader is a static function: it needs neither a module object nor the decoder library.
    const Info info = tvAacInputModule::readAacStreamInfo(path.c_str());
    EXPECT_EQ(info.headerType, tvAacInputModule::headerAdts);
    EXPECT_EQ(info.version, c.expected.version);
    EXPECT_EQ(info.objectType, 1);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, c.expected.sampleRate);
    // Traced for 300 bytes at 48000 Hz: 46.875 frames a second make 14062.5 bytes a second,
    // rounded to 14063, and times 8 that is 112504. Rounding after the multiplication would give
    // 112500.
    EXPECT_EQ(info.bitrate, c.expected.bitrate);
    // The length is in milliseconds but cut to whole seconds: 50 frames at 46.875 a second last
    // 1.07 seconds and give 1000. The module's getInfo, by contrast, reports seconds.
    EXPECT_EQ(info.length, c.expected.length);
}

// bit rate = 8 x (bytes per frame x rate / 1024, rounded); length in whole seconds.
INSTANTIATE_TEST_SUITE_P(
    Streams, AacHeaderReaderAdts,
    ::testing::Values(
        // Both IDs carry the frame length at the same place: all 50 frames are counted.
        AdtsCase{"Mpeg4", 0, 3, 50, 300, {4, 2, 48000, 8 * 14063, 1000, 1, 2, 0}},
        AdtsCase{"Mpeg2", 1, 3, 50, 300, {2, 2, 48000, 8 * 14063, 1000, 1, 2, 0}},
        AdtsCase{"Mpeg4At44100", 0, 4, 200, 371, {4, 2, 44100, 8 * 15978, 4000, 1, 2, 0}},
        // A frame longer than 2047 bytes uses the top bits of the length field.
        AdtsCase{"LongFrames", 0, 11, 10, 6000, {4, 2, 8000, 8 * 46875, 1000, 1, 2, 0}},
        // Sampling indexes 12 to 15 have no rate: nothing to measure with, nothing read
        // outside the table.
        AdtsCase{"Index13", 0, 13, 20, 300, {4, 2, 0, 0, 0, 1, 2, 0}},
        AdtsCase{"Index15", 1, 15, 20, 300, {2, 2, 0, 0, 0, 1, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AacHeaderReader, MeasuresOnlyTheFirst430Frames) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("long.aac");
    // The frames after the 430th are much larger on purpose. Counting all 630 would give about 613
    // bytes a frame, some 211 kbps and 14 seconds, so the expected values can only come from the
    // first part.
    writeFileBytes(path, adtsStream(0, 4, 430, 200) + adtsStream(0, 4, 200, 1500));
    const Info info = tvAacInputModule::readAacStreamInfo(path.c_str());
    EXPECT_EQ(info.bitrate, 8 * 8613); // 200 bytes a frame
    EXPECT_EQ(info.length, 9000);      // 430 frames at 43.07 a second
}

TEST(AacHeaderReader, SkipsAnId3v2TagBeforeTheFirstFrame) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("tagged.aac");
    const std::string stream = adtsStream(1, 3, 50, 300);
    writeFileBytes(path, id3v2Tag(3000) + stream);
    const Info tagged = tvAacInputModule::readAacStreamInfo(path.c_str());
    // dataStart is the offset of the first byte after the tag, where the frame walk begins.
    EXPECT_EQ(tagged.dataStart, 3000);
    EXPECT_EQ(tagged.headerType, tvAacInputModule::headerAdts);
    EXPECT_EQ(tagged.bitrate, 8 * 14063);
    EXPECT_EQ(tagged.length, 1000);

    // A footer repeats the tag header after an ID3v2.4 tag; the flag means nothing to
    // earlier versions, whose tag ends where its size says.
    std::string withFooter = id3v2Tag(3000);
    // Byte 3 of the tag is its major version and byte 5 its flags, of which 0x10 announces a
    // footer.
    withFooter[3] = char(4);
    withFooter[5] = char(0x10);
    writeFileBytes(path, withFooter + std::string("3DI") + std::string(7, '\0') + stream);
    // The tag's size doesn't include the footer, so its ten bytes have to be added: 3000 + 10.
    EXPECT_EQ(tvAacInputModule::readAacStreamInfo(path.c_str()).dataStart, 3010);
    EXPECT_EQ(tvAacInputModule::readAacStreamInfo(path.c_str()).bitrate, 8 * 14063);
    // The flag stays set while the version goes back to 3. A reader that trusted the flag alone
    // would skip ten bytes too many and land inside the first frame.
    withFooter[3] = char(3);
    writeFileBytes(path, withFooter + stream);
    EXPECT_EQ(tvAacInputModule::readAacStreamInfo(path.c_str()).dataStart, 3000);
    EXPECT_EQ(tvAacInputModule::readAacStreamInfo(path.c_str()).bitrate, 8 * 14063);

    // A tag that claims more than the file holds leaves nothing to measure.
    writeFileBytes(path, id3v2Tag(3000).substr(0, 2000));
    const Info cut = tvAacInputModule::readAacStreamInfo(path.c_str());
    // The header type alone doesn't tell this case from a real raw stream; the zeros do. A raw
    // stream without a tag is given 128000 and 44100, as OtherStartsAreRawStreamsOrNothing shows.
    EXPECT_EQ(cut.headerType, tvAacInputModule::headerRaw);
    EXPECT_EQ(cut.bitrate, 0);
    EXPECT_EQ(cut.sampleRate, 0);
}

TEST(AacHeaderReader, DamagedFrameLengthsEndTheWalk) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("damaged.aac");
    // The third header claims a length of 0: going on would read the same header forever
    // or walk backwards.
    writeFileBytes(path,
                   adtsStream(0, 3, 2, 300) + adtsFrame(0, 1, 3, 2, 0) + adtsStream(0, 3, 20, 300));
    const Info info = tvAacInputModule::readAacStreamInfo(path.c_str());
    // Only the two frames before the damaged header are measured; the twenty good ones after it
    // are not searched for.
    EXPECT_EQ(info.bitrate, 8 * 14063);
    // Two frames at 46.875 a second last 0.04 seconds.
    EXPECT_EQ(info.length, 0); // two frames: not a whole second

    // Not one whole header: no version, bit rate or length.
    writeFileBytes(path, adtsFrame(0, 1, 3, 2, 3).substr(0, 10));
    const Info none = tvAacInputModule::readAacStreamInfo(path.c_str());
    // The first bytes are enough to call the stream ADTS, but the frame claims 3 bytes, fewer than
    // its own header has, so it isn't measured and the other fields stay 0.
    EXPECT_EQ(none.headerType, tvAacInputModule::headerAdts);
    EXPECT_EQ(none.version, 0);
    EXPECT_EQ(none.bitrate, 0);
    EXPECT_EQ(none.length, 0);
}

struct AdifCase {
    const char* name;
    AdifHeader header;
};

void PrintTo(const AdifCase& c, std::ostream* os) {
    *os << c.name;
}

class AacHeaderReaderAdif : public ::testing::TestWithParam<AdifCase> {};

TEST_P(AacHeaderReaderAdif, ReadsTheProgramConfiguration) {
    const AdifHeader& h = GetParam().header;
    TestFolder folder(currentTestName());
    const std::string path = folder.file("adif.aac");
    writeFileBytes(path, adifHeader(h) + std::string(64, '\0'));
    const Info info = tvAacInputModule::readAacStreamInfo(path.c_str());
    EXPECT_EQ(info.headerType, tvAacInputModule::headerAdif);
    // The ADIF header doesn't say whether the stream is MPEG-2 or MPEG-4, so the reader leaves the
    // version at 0 and describeStream picks a name from the object type.
    EXPECT_EQ(info.version, 0);
    // The field starts in the middle of a byte and its last three bits lie alone in a fourth one.
    // If that byte were ignored, 128007 would come out as 128000.
    EXPECT_EQ(info.bitrate, int(h.bitrate));
    EXPECT_EQ(info.objectType, h.objectType);
    EXPECT_EQ(info.sampleRate, tvAacInputModule::sampleRateOfIndex(unsigned(h.samplingIndex)));
}

// Bit rates with their lowest three bits set show that every bit of the field is read.
INSTANTIATE_TEST_SUITE_P(
    Headers, AacHeaderReaderAdif,
    ::testing::Values(AdifCase{"Variable", {false, true, 128007, 1, 4, 2}},
                      AdifCase{"Constant", {false, false, 96005, 0, 3, 2}},
                      AdifCase{"CopyrightVariable", {true, true, 64003, 3, 8, 1}},
                      AdifCase{"CopyrightConstant", {true, false, 8388607, 2, 11, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AacHeaderReader, OtherStartsAreRawStreamsOrNothing) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("other.aac");
    // Four starts without a known header: other text, nothing at all, a lone first sync byte, and
    // a repeated character. They get the same assumed values, even the empty file.
    for (const std::string& content : {std::string("RIFF1234WAVE"), std::string(),
                                       std::string(1, char(0xFF)), std::string(500, '\x21')}) {
        writeFileBytes(path, content);
        const Info raw = tvAacInputModule::readAacStreamInfo(path.c_str());
        // The content's size is printed on failure, because it tells the four contents apart.
        EXPECT_EQ(raw.headerType, tvAacInputModule::headerRaw) << content.size();
        EXPECT_EQ(raw.version, 2);
        EXPECT_EQ(raw.bitrate, 128000);
        EXPECT_EQ(raw.sampleRate, 44100);
        EXPECT_EQ(raw.channels, 2);
        EXPECT_EQ(raw.objectType, 1);
    }
    // "AD" not followed by "IF" is neither.
    writeFileBytes(path, "ADTS" + std::string(100, '\0'));
    const Info neither = tvAacInputModule::readAacStreamInfo(path.c_str());
    // A start that looks like ADIF but isn't gets no assumed values, unlike the contents above:
    // the fields stay at 0.
    EXPECT_EQ(neither.bitrate, 0);
    EXPECT_EQ(neither.sampleRate, 0);
    EXPECT_EQ(neither.version, 0);

    // A missing file gives zeros where an empty one gives the assumed 128000 and 44100, so the two
    // can be told apart.
    const Info missing = tvAacInputModule::readAacStreamInfo(folder.file("missing.aac").c_str());
    EXPECT_EQ(missing.bitrate, 0);
    EXPECT_EQ(missing.sampleRate, 0);
}

TEST(AacHeaderReader, DescriptionsNameVersionObjectAndHeaderType) {
    Info info;
    info.version = 4;
    info.objectType = 3;
    // Chosen to show that the division by 1000 cuts: 128512 is shown as 128, where rounding would
    // give 129.
    info.bitrate = 128512;
    info.sampleRate = 44100;
    info.channels = 2;
    info.headerType = tvAacInputModule::headerAdts;
    EXPECT_EQ(tvAacInputModule::describeStream(info),
              "MPEG-4 AAC (LTP), 128 kbps, 44100 Hz, 2 channels; Header type: ADTS");
    info.version = 0; // ADIF: MPEG-4 for LTP, which MPEG-2 lacks, else MPEG-2
    info.headerType = tvAacInputModule::headerAdif;
    EXPECT_EQ(tvAacInputModule::describeStream(info),
              "MPEG-4 AAC (LTP), 128 kbps, 44100 Hz, 2 channels; Header type: ADIF");
    // LTP is left out because it would change the version in the text to MPEG-4. The value 9
    // stands for a type without a name of its own.
    const std::map<int, std::string> names = {{0, "MAIN"},   {1, "LC"},         {2, "SSR"},
                                              {4, "HE AAC"}, {16, "ER_LC"},     {18, "ER_LTP"},
                                              {22, "LD"},    {26, "DRM_ER_LC"}, {9, "unknown"}};
    // The version is still 0 from above, so the names below are tested with the MPEG-2 that is
    // chosen for an unknown version.
    info.headerType = tvAacInputModule::headerRaw;
    for (const auto& [value, name] : names) {
        info.objectType = value;
        EXPECT_EQ(tvAacInputModule::describeStream(info),
                  "MPEG-2 AAC (" + name + "), 128 kbps, 44100 Hz, 2 channels; Header type: RAW");
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding files that ffmpeg writes

namespace {

// The stereo source and its ffmpeg encodings, made once for the decoding tests.
struct DecodeFixtures {
    // The folder must be declared before the paths: members are initialised in the order of their
    // declaration, and the paths ask it for their names.
    TestFolder folder{"aac-decode-fixtures"};
    std::string source = folder.file("source.wav");
    std::string lc = folder.file("lc.aac");
    // Stays false when a tool fails. Each test that uses the fixtures asserts it first, so a
    // missing ffmpeg or encoder shows as that and not as a decoding error.
    bool made = false;

    DecodeFixtures() {
        // The chain stops at the first failure, so no encoding is tried from a source that wasn't
        // made.
        made =
            soxGenerate(source, "-r 44100 -c 2 -b 16", "synth 2 sine 300:3000 sine 500 vol 0.5") &&
            ffmpegEncode(source, lc, "-c:a aac -b:a 128k") &&
            ffmpegEncode(source, folder.file("main.aac"), "-c:a aac -profile:a aac_main") &&
            ffmpegEncode(source, folder.file("ltp.aac"),
                         "-c:a aac -profile:a aac_ltp -strict experimental");
        if (!made)
            return;
        const std::string adts = readFileBytes(lc);
        // A tag larger than the stretch in which faad2 looks for a first frame.
        writeFileBytes(folder.file("id3.aac"), id3v2Tag(5000) + adts);
        // Taking the headers off and joining the rest gives the raw stream. The ADIF file below
        // has the same blocks behind a single header, so lc, id3, raw and adif hold identical
        // audio data.
        const std::vector<std::string> payloads = adtsPayloads(adts);
        writeFileBytes(folder.file("raw.aac"), joined(payloads));
        AdifHeader adif;
        adif.bitrate = 128000;
        // The two-bit profile of ADTS and the object type field of the ADIF configuration use the
        // same codes, so the value can be carried over unchanged.
        adif.objectType = firstAdtsHeader(adts).profile;
        adif.samplingIndex = firstAdtsHeader(adts).samplingIndex;
        writeFileBytes(folder.file("adif.aac"), adifHeader(adif) + joined(payloads));
    }
};

DecodeFixtures& decodeFixtures() {
    // Built by the first test that asks and shared by the later ones, so a run that selects other
    // tests doesn't wait for the encodings. Tests must not change the files; damaged versions go
    // into a folder of their own.
    static DecodeFixtures fixtures;
    return fixtures;
}

} // namespace

struct DecodeCase {
    const char* file;
    // Used as a printf format, so it must hold exactly one %u and no other percent sign.
    const char* description; // %u: the bit rate in kbps, from the file's headers
    bool sameAsFaad;         // faad decodes this container too
    int length;              // seconds: the stream's size at the bit rate of its headers
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.file;
}

class AacInputFiles : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AacInputFiles, DecodeAsFaadDoes) {
    const DecodeCase& c = GetParam();
    DecodeFixtures& fx = decodeFixtures();
    ASSERT_TRUE(fx.made);
    const std::string path = fx.folder.file(c.file);
    const Decoded decoded = decodeWithModule(path);
    ASSERT_EQ(decoded.initResult, 0) << decoded.error;
    // 0 is the regular end of the stream and a negative value an error, so this also shows that no
    // frame was refused on the way.
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;

    // The headers are read again on their own, because the measured bit rate depends on what this
    // ffmpeg wrote and can't be fixed in the table.
    const Info headers = tvAacInputModule::readAacStreamInfo(path.c_str());
    char expected[256];
    std::snprintf(expected, sizeof(expected), c.description, unsigned(headers.bitrate / 1000));
    EXPECT_EQ(decoded.description, expected);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.samplerate, 44100);
    EXPECT_EQ(decoded.bitrate, headers.bitrate);
    EXPECT_EQ(decoded.length, c.length);
    EXPECT_FLOAT_EQ(decoded.percent, 100.0f);

    // Every container of the same frames decodes to the same samples, which are faad's.
    const Decoded plain = decodeWithModule(fx.lc);
    // Main and LTP are separate encodings with other coded values, so their samples differ from
    // those of lc.aac. The remaining files hold the LC blocks in other wrappings.
    if (std::string(c.file) != "main.aac" && std::string(c.file) != "ltp.aac") {
        EXPECT_TRUE(sameSamples(decoded.samples, plain.samples));
    }
    if (c.sameAsFaad) {
        EXPECT_TRUE(sameSamples(decoded.samples, faadDecode(fx.folder, path)));
    }
    // Decoder delay of one frame: the samples line up with the source.
    std::vector<int16_t> source;
    for (const int32_t s : soxDecodeInt32(fx.source))
        source.push_back(int16_t(s >> 16));
    // Two seconds of stereo are 176400 samples. 86 whole frames of 2048 hold 176128 of them, so 87
    // frames come out, 178176 samples. The extra frame that the encoder's delay causes is not
    // among them.
    EXPECT_EQ(decoded.samples.size(), (source.size() / 2048 + 1) * 2048);
    // Compared without an offset: if the priming frame were still in front, the signals wouldn't
    // line up and the ratio would fall far below this.
    EXPECT_GT(snr(decoded.samples, source), 15.0);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, AacInputFiles,
    ::testing::Values(
        DecodeCase{"lc.aac", "MPEG-4 AAC (LC), %u kbps, 44100 Hz, 2 channels; Header type: ADTS",
                   true, 2},
        DecodeCase{"main.aac",
                   "MPEG-4 AAC (MAIN), %u kbps, 44100 Hz, 2 channels; Header type: ADTS", true, 2},
        DecodeCase{"ltp.aac", "MPEG-4 AAC (LTP), %u kbps, 44100 Hz, 2 channels; Header type: ADTS",
                   true, 2},
        // The tag counts neither for the stream nor for its length.
        DecodeCase{"id3.aac", "MPEG-4 AAC (LC), %u kbps, 44100 Hz, 2 channels; Header type: ADTS",
                   true, 2},
        DecodeCase{"adif.aac", "MPEG-2 AAC (LC), %u kbps, 44100 Hz, 2 channels; Header type: ADIF",
                   true, 2},
        // Without a header faad2 assumes its default object type, Main.
        DecodeCase{"raw.aac", "MPEG-2 AAC (MAIN), %u kbps, 44100 Hz, 2 channels; Header type: RAW",
                   false, 2}),
    [](const auto& info) {
        // GoogleTest names may hold only letters, digits and underscores, so the part from the dot
        // on is cut off.
        const std::string file = info.param.file;
        return file.substr(0, file.find('.'));
    });

TEST(AacInput, RawStreamsAreMeasuredAt128Kbps) {
    DecodeFixtures& fx = decodeFixtures();
    ASSERT_TRUE(fx.made);
    const Decoded raw = decodeWithModule(fx.folder.file("raw.aac"));
    EXPECT_EQ(raw.bitrate, 128000);
    const auto size = fs::file_size(fx.folder.file("raw.aac"));
    // With no header to measure, the length comes from the file size at the assumed rate, cut to
    // whole seconds.
    EXPECT_EQ(raw.length, int(size * 8 / 128000));
}

TEST(AacInput, SixChannelsComeOutInWaveOrder) {
    TestFolder folder(currentTestName());
    // Six different tones make a swapped pair visible. The fourth is 60 Hz because the LFE channel
    // carries only low frequencies.
    const std::vector<double> frequencies = {300, 500, 700, 60, 1100, 1300};
    const std::string wav = folder.file("six.wav");
    // sox marks the channels FL FR FC LFE BL BR, the 5.1 layout of AAC's six channels.
    ASSERT_TRUE(
        soxGenerate(wav, "-r 48000 -c 6 -b 16",
                    "synth 1 sine 300 sine 500 sine 700 sine 60 sine 1100 sine 1300 vol 0.3"));
    const std::string aac = folder.file("six.aac");
    ASSERT_TRUE(ffmpegEncode(wav, aac, "-c:a aac -b:a 384k"));

    const Decoded decoded = decodeWithModule(aac);
    ASSERT_EQ(decoded.initResult, 0) << decoded.error;
    EXPECT_EQ(decoded.description.find("MPEG-4 AAC (LC), "), 0u) << decoded.description;
    EXPECT_NE(decoded.description.find("48000 Hz, 6 channels; Header type: ADTS"),
              std::string::npos);
    // AAC stores the centre channel first and the LFE last. Without reordering the list would
    // begin with 700 instead of 300.
    EXPECT_EQ(dominantTones(decoded.samples, 6, frequencies, 48000), frequencies);
    EXPECT_TRUE(sameSamples(decoded.samples, faadDecode(folder, aac)));
}

struct OpenFailure {
    const char* name;
    std::string content; // nothing: the file does not exist
    // The decoder's own codes aren't fixed here: for a 0 the test asks only for something below
    // -2, as -1 and -2 are the module's codes for a missing file and a failed start.
    int result;          // 0: the decoder's code, negated
    const char* error;
};

void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

class AacInputOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(AacInputOpenFailures, GiveTheirCodeAndText) {
    const OpenFailure& c = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("bad.aac");
    // "Missing" and "Empty" have the same content, so the name decides whether a file is written.
    if (std::string(c.name) != "Missing")
        writeFileBytes(path, c.content);
    const Decoded decoded = decodeWithModule(path);
    if (c.result != 0)
        EXPECT_EQ(decoded.initResult, c.result);
    else
        EXPECT_LT(decoded.initResult, -2);
    EXPECT_EQ(decoded.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AacInputOpenFailures,
    ::testing::Values(OpenFailure{"Missing", "", -1, "could not open input file"},
                      OpenFailure{"Empty", "", -2, "error initializing decoder library"},
                      OpenFailure{"TagOnly", id3v2Tag(2000), -2,
                                  "error initializing decoder library"},
                      OpenFailure{"ZeroHeaders", adtsStream(0, 4, 3, 200), 0,
                                  "Maximum number of bitstream elements exceeded"},
                      OpenFailure{"Text", std::string(3000, 'x'), 0,
                                  "Bitstream value not allowed by specification"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AacInput, TruncatedAndDamagedStreamsEndCleanly) {
    DecodeFixtures& fx = decodeFixtures();
    ASSERT_TRUE(fx.made);
    TestFolder folder(currentTestName());
    const std::string adts = readFileBytes(fx.lc);
    const std::string path = folder.file("damaged.aac");

    // The cut takes no account of frame boundaries, so the stream can end in the middle of a
    // frame.
    writeFileBytes(path, adts.substr(0, adts.size() / 2 + 37));
    const Decoded cut = decodeWithModule(path);
    ASSERT_EQ(cut.initResult, 0);
    // Either a regular end or an error is accepted for the incomplete last frame; a positive
    // result would mean that decoding hadn't finished.
    EXPECT_LE(cut.lastResult, 0);
    // The whole file gives about 178000 samples and half of it about 89000, so this asks that a
    // good part of the intact frames came out.
    EXPECT_GT(cut.samples.size(), 40000u);

    std::string scrambled = adts;
    // The first third stays intact so that the file still opens. Flipping with 0x5A changes each
    // byte it touches, and the step of 7 reaches frame headers as well as coded data.
    for (size_t i = adts.size() / 3; i < adts.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    writeFileBytes(path, scrambled);
    const Decoded damaged = decodeWithModule(path);
    ASSERT_EQ(damaged.initResult, 0);
    // The decoder may get through the damage or give up. What counts is that it comes back, and
    // that a failure has a text.
    if (damaged.lastResult < 0) {
        EXPECT_FALSE(damaged.error.empty());
    }
}

TEST(AacInput, LeavesUnopenedQueriesAlone) {
    tvAacInputModule module;
    EXPECT_TRUE(module.isAvailable());
    EXPECT_FALSE(module.canConfigure());
    // An unopened module must leave getInfo's arguments as they were, so a caller's own start
    // values survive.
    EXPECT_TRUE(infoOf(module).allUntouched());
    std::string desc;
    module.getDescription(desc);
    EXPECT_EQ(desc, "");
    EXPECT_EQ(module.percentDone(), 0.0f);
    tvSampleContainer container;
    EXPECT_EQ(module.decodeSamples(container), -1);
}

// ---------------------------------------------------------------------------------------------
// The encoder layer

class AacEncoderLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The functions are taken by name from the library, as a program that loads it at run time
        // would do. A failed assertion in SetUp keeps the test body from running, so the pointers
        // below are set wherever a test uses them.
        ASSERT_TRUE(library.load("libfaac.dll", {{"aacEncOpen", open},
                                                 {"aacEncGetCurrentConfiguration", getConfig},
                                                 {"aacEncSetConfiguration", setConfig},
                                                 {"aacEncEncode", encode},
                                                 {"aacEncClose", close}}))
            << library.errorText();
    }

    // Encodes the samples in blocks (the last one may be short), then drains the encoder.
    std::string encodeAll(aacEncHandle encoder, const std::vector<int16_t>& samples,
                          unsigned long block, unsigned long maxBytes) {
        std::vector<unsigned char> out(maxBytes);
        std::string stream;
        // Both the position and the block count samples over all channels, as the encoder does: a
        // stereo block of 2048 samples is 1024 frames.
        for (size_t at = 0; at < samples.size(); at += block) {
            const unsigned count = unsigned(std::min<size_t>(block, samples.size() - at));
            // A result of 0 is no error: the encoder keeps the block and its bytes come with a
            // later call. The first block gives nothing, because the encoder runs one frame
            // behind.
            const int bytes =
                encode(encoder, samples.data() + at, count, out.data(), unsigned(out.size()));
            if (bytes < 0) {
                ADD_FAILURE() << "encoding the block at " << at << " failed";
                return stream;
            }
            stream.append(reinterpret_cast<const char*>(out.data()), size_t(bytes));
        }
        // No samples and a count of 0 ask for what the encoder still holds. Each call gives one
        // more piece until 0 says that it is empty.
        for (int bytes, calls = 0;
             (bytes = encode(encoder, nullptr, 0, out.data(), unsigned(out.size()))) > 0; ++calls) {
            // An encoder that kept returning data would loop forever, so the eleventh piece is
            // taken as a failure.
            if (calls == 10) {
                ADD_FAILURE() << "the encoder does not stop draining";
                break;
            }
            stream.append(reinterpret_cast<const char*>(out.data()), size_t(bytes));
        }
        return stream;
    }

    tvDynamicLibrary library;
    // The types come from the declarations in aacenc.h, so a changed signature there changes these
    // pointers too. decltype doesn't evaluate its operand, so the functions needn't be linked.
    decltype(&aacEncOpen) open = nullptr;
    decltype(&aacEncGetCurrentConfiguration) getConfig = nullptr;
    decltype(&aacEncSetConfiguration) setConfig = nullptr;
    decltype(&aacEncEncode) encode = nullptr;
    decltype(&aacEncClose) close = nullptr;
};

TEST_F(AacEncoderLayer, OpensForAacRatesAndUpToSixChannels) {
    unsigned long block = 0, maxBytes = 0;
    for (unsigned channels = 1; channels <= 6; ++channels) {
        aacEncHandle encoder = open(44100, channels, &block, &maxBytes);
        ASSERT_NE(encoder, nullptr) << channels;
        // The block size counts all channels together: 1024 for mono, 6144 for six.
        EXPECT_EQ(block, 1024u * channels);
        // An AAC frame may hold up to 6144 bits, 768 bytes, for each channel; the 7 bytes are the
        // ADTS header. A smaller output buffer couldn't take the largest frame.
        EXPECT_GE(maxBytes, 768u * channels + 7);
        close(encoder);
    }
    // The lowest and the highest rate of the AAC table are among these, so both of its ends are
    // tried.
    for (unsigned long rate : {8000ul, 7350ul, 96000ul}) {
        aacEncHandle encoder = open(rate, 2, &block, &maxBytes);
        EXPECT_NE(encoder, nullptr) << rate;
        close(encoder);
    }
    // This function takes no rate that isn't in the table, however near: 44000 is refused though
    // 44100 is close. The channel counts just outside 1 to 6 are refused in the same way.
    EXPECT_EQ(open(44000, 2, &block, &maxBytes), nullptr);
    EXPECT_EQ(open(192000, 2, &block, &maxBytes), nullptr);
    EXPECT_EQ(open(44100, 0, &block, &maxBytes), nullptr);
    EXPECT_EQ(open(44100, 7, &block, &maxBytes), nullptr);
}

// Rates without a table entry: the nearest AAC rate, down only when strictly nearer and at
// least 98% of the input's rate, and an encoder that resamples to it.
TEST_F(AacEncoderLayer, ResamplesRatesWithoutATableEntry) {
    decltype(&aacEncGetEncodedRate) encodedRate = nullptr;
    decltype(&aacEncOpenResampling) openResampling = nullptr;
    ASSERT_TRUE(library.bind(
        {{"aacEncGetEncodedRate", encodedRate}, {"aacEncOpenResampling", openResampling}}))
        << library.errorText();
    // The pairs sit on the limits. 7350 is exactly 98% of 7500 and is taken, but for 7501 it falls
    // short and 8000 wins. 13900 is nearer to 12000, which is only 86% of it, so it goes up to
    // 16000. 46050 lies midway between 44100 and 48000 and goes up. Above 96000 there is nothing
    // higher, so the 98% rule gives way.
    const std::pair<unsigned long, unsigned long> rates[] = {
        {0, 0},          {1, 7350},      {4143, 7350},   {7350, 7350},   {7418, 7350},
        {7500, 7350},    {7501, 8000},   {11127, 11025}, {13900, 16000}, {22000, 22050},
        {22255, 22050},  {45000, 44100}, {46050, 48000}, {46000, 48000}, {96000, 96000},
        {100000, 96000}, {384000, 96000}};
    for (const auto& [input, encoded] : rates)
        EXPECT_EQ(encodedRate(input), encoded) << input;

    unsigned long block = 0, maxBytes = 0;
    EXPECT_EQ(open(22255, 2, &block, &maxBytes), nullptr); // the strict open stays strict
    aacEncHandle encoder = openResampling(22255, 2, &block, &maxBytes);
    ASSERT_NE(encoder, nullptr);
    // The block is as large as without resampling and counts samples at the input's rate, so
    // callers can feed both kinds of encoder alike.
    EXPECT_EQ(block, 2048u);
    EXPECT_EQ(getConfig(encoder)->version, AACENC_CFG_VERSION);
    // One second in blocks, the last one short: 22050 frames at the stream's rate, 22 AAC
    // frames and the encoder's delay of one.
    const std::string stream =
        encodeAll(encoder, tones({1000, 1000}, 22255, 22255), block, maxBytes);
    close(encoder);
    EXPECT_EQ(firstAdtsHeader(stream).samplingIndex, 7); // 22050 Hz
    // 22050 frames fill 21 AAC frames and part of a 22nd, and the delay adds one. A lost rest at
    // the end of the resampling would show as a smaller count.
    EXPECT_EQ(adtsPayloads(stream).size(), 23u);
    EXPECT_EQ(openResampling(22255, 7, &block, &maxBytes), nullptr);
}

TEST_F(AacEncoderLayer, ConfigurationIsCheckedAndFixedBeforeTheFirstBlock) {
    unsigned long block = 0, maxBytes = 0;
    aacEncHandle encoder = open(48000, 2, &block, &maxBytes);
    ASSERT_NE(encoder, nullptr);
    // The pointer leads to the encoder's own configuration, so it shows what setConfig accepted or
    // adjusted without being fetched again.
    aacEncConfiguration* config = getConfig(encoder);
    EXPECT_EQ(config->version, AACENC_CFG_VERSION);
    EXPECT_EQ(config->outputFormat, unsigned(AACENC_OUTPUT_ADTS));
    EXPECT_EQ(config->channel_map[1], 1);

    // Each refused change is made on a fresh copy, so one bad value can't hide behind another and
    // the encoder's own configuration isn't touched by the test.
    aacEncConfiguration changed = *config;
    changed.aacObjectType = AACENC_SSR;
    EXPECT_EQ(setConfig(encoder, &changed), 0);
    changed = *config;
    changed.shortctl = 1;
    EXPECT_EQ(setConfig(encoder, &changed), 0);
    changed = *config;
    changed.channel_map[0] = 2;
    EXPECT_EQ(setConfig(encoder, &changed), 0);
    EXPECT_EQ(config->aacObjectType, unsigned(AACENC_LOW)); // refused changes leave it

    // LTP exists only in MPEG-4: asked with MPEG-2 it is written as MPEG-4 LTP.
    config->mpegVersion = AACENC_MPEG2;
    config->aacObjectType = AACENC_LTP;
    // A quality above the limit isn't refused: the call succeeds and the value is lowered to the
    // maximum.
    config->quantqual = 5000;
    EXPECT_EQ(setConfig(encoder, config), 1);
    EXPECT_EQ(config->mpegVersion, unsigned(AACENC_MPEG4));
    EXPECT_EQ(config->quantqual, unsigned(AACENC_QUALITY_MAX));

    // 1024 stereo frames are exactly one block, the smallest amount that starts the encoding.
    std::vector<int16_t> samples = tones({440, 660}, 48000, 1024);
    std::vector<unsigned char> out(maxBytes);
    EXPECT_EQ(
        encode(encoder, samples.data(), unsigned(samples.size()), out.data(), unsigned(out.size())),
        0); // the encoder's delay
    // The same configuration that was accepted above is refused now, so it is the first block and
    // not a value that closes the settings.
    EXPECT_EQ(setConfig(encoder, config), 0);
    close(encoder);
}

TEST_F(AacEncoderLayer, DrainsHeldFramesThenRefusesSamples) {
    // The same four blocks as ADTS frames and as bare raw data blocks.
    const std::vector<int16_t> samples = tones({440}, 44100, 4096);
    std::string streams[2];
    // The format constants also serve as indexes into streams, which works because they are 0 and
    // 1.
    for (const unsigned format : {AACENC_OUTPUT_ADTS, AACENC_OUTPUT_RAW}) {
        unsigned long block = 0, maxBytes = 0;
        aacEncHandle encoder = open(44100, 1, &block, &maxBytes);
        ASSERT_NE(encoder, nullptr);
        aacEncConfiguration* config = getConfig(encoder);
        config->outputFormat = format;
        config->bitRate = 64000;
        ASSERT_EQ(setConfig(encoder, config), 1);
        streams[format] = encodeAll(encoder, samples, block, maxBytes);
        std::vector<unsigned char> out(maxBytes);
        // encodeAll has already emptied the encoder. Asking again must stay harmless and give 0,
        // while new samples after the draining are an error, -1.
        EXPECT_EQ(encode(encoder, nullptr, 0, out.data(), unsigned(out.size())), 0);
        EXPECT_EQ(
            encode(encoder, samples.data(), unsigned(block), out.data(), unsigned(out.size())), -1);
        close(encoder);
    }
    // Four blocks and the encoder's delay of one frame.
    const std::vector<std::string> frames = adtsPayloads(streams[AACENC_OUTPUT_ADTS]);
    EXPECT_EQ(frames.size(), 5u);
    // The output format changes only the wrapping: with the ADTS headers taken off, the two
    // streams must be equal byte for byte.
    EXPECT_EQ(joined(frames), streams[AACENC_OUTPUT_RAW]);
}

// ---------------------------------------------------------------------------------------------
// The encoder module

struct DescriptionCase {
    const char* name;
    Settings settings;
    int channels;
    const char* description;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) {
    *os << c.name;
}

class AacOutputDescriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(AacOutputDescriptions, FollowTheSettings) {
    const DescriptionCase& c = GetParam();
    TestFolder folder(currentTestName());
    // One tone for all channels is enough, since the description depends on the settings and the
    // channel count and not on the sound.
    std::vector<double> frequencies(size_t(c.channels), 440.0);
    const Encoded run = encodeWithModule(settingsWith(c.settings), folder.file("out.aac"), 44100,
                                         c.channels, tones(frequencies, 44100, 2048));
    ASSERT_EQ(run.initResult, 0) << run.error;
    // The bit rate setting is for the whole stream and is shown per channel, cut to whole numbers:
    // 128 over two channels is 64, 320 over six is 53.
    EXPECT_EQ(run.description, c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AacOutputDescriptions,
    ::testing::Values(
        DescriptionCase{"Defaults",
                        {},
                        2,
                        "MPEG-2 AAC, Quality 100, 2 channels, lowpass 0 Hz, Mid/Side, Temporal "
                        "Noise Shaping, LFE channel"},
        DescriptionCase{"BitRatePerChannel",
                        {{SettingsID::BRCmethod, 1}, {SettingsID::bitrate, 128}},
                        2,
                        "MPEG-2 AAC, 64 kbps/channel, 2 channels, lowpass 0 Hz, Mid/Side, "
                        "Temporal Noise Shaping, LFE channel"},
        DescriptionCase{"SixChannelsOf320",
                        {{SettingsID::BRCmethod, 1}, {SettingsID::bitrate, 320}},
                        6,
                        "MPEG-2 AAC, 53 kbps/channel, 6 channels, lowpass 0 Hz, Mid/Side, "
                        "Temporal Noise Shaping, LFE channel"},
        DescriptionCase{"FixedCutoffNoSwitches",
                        {{SettingsID::autoBandwidth, 0},
                         {SettingsID::bandwidth, 16000},
                         {SettingsID::allowMS, 0},
                         {SettingsID::useTNS, 0},
                         {SettingsID::useLFE, 0},
                         {SettingsID::quality, 250},
                         {SettingsID::mpegVer, 4}},
                        1,
                        "MPEG-4 AAC, Quality 250, 1 channels, lowpass 16000 Hz"},
        DescriptionCase{"LtpWithMpeg2IsMpeg4",
                        {{SettingsID::objectType, 2}, {SettingsID::mpegVer, 2}},
                        2,
                        "MPEG-4 AAC, Quality 100, 2 channels, lowpass 0 Hz, Mid/Side, Temporal "
                        "Noise Shaping, LFE channel"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProfileCase {
    const char* name;
    int mpegVer;
    int objectType; // the settings value: 0 Main, 1 LC, 2 LTP
    int adtsId;
    // The header's code, which differs from the setting for LTP: setting 2 is written as 3,
    // because 2 means SSR in the header.
    int adtsProfile;
    const char* ffprobeProfile;
    const char* decodedType; // as our decoder names it
};

void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

class AacOutputProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(AacOutputProfiles, WriteDecodableFilesWithTheirHeaderBits) {
    const ProfileCase& c = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("out.aac");
    const std::vector<int16_t> source = tones({440, 1000}, 44100, 44100);
    const Encoded run = encodeWithModule(settingsWith({{SettingsID::mpegVer, c.mpegVer},
                                                       {SettingsID::objectType, c.objectType},
                                                       {SettingsID::BRCmethod, 1}}),
                                         path, 44100, 2, source);
    ASSERT_EQ(run.initResult, 0) << run.error;
    ASSERT_GE(run.lastResult, 0) << run.error;

    const AdtsHeader header = firstAdtsHeader(readFileBytes(path));
    EXPECT_EQ(header.id, c.adtsId);
    EXPECT_EQ(header.profile, c.adtsProfile);
    EXPECT_EQ(header.samplingIndex, 4);
    EXPECT_EQ(header.channels, 2);
    // ffprobe reads the profile from the header by itself, which guards against our header reader
    // and the expected bits being wrong in the same way.
    EXPECT_EQ(ffprobeStream(path)["profile"], c.ffprobeProfile);

    // faad and ffmpeg both decode it; faad (and our decoder over it) without a delay,
    // ffmpeg with the encoder's priming frame in front. (FFmpeg's Main prediction codes
    // these tones less well than LC does.)
    const std::vector<int16_t> faad = faadDecode(folder, path);
    EXPECT_GT(snr(faad, source), 10.0);
    // The offset of 2048 samples is the priming frame: 1024 frames of two channels.
    EXPECT_GT(snr(ffmpegDecodeInt16(path), source, 2048), 10.0);
    const Decoded ours = decodeWithModule(path);
    // Equal samples show that the module adds nothing of its own to faad2's output, whatever the
    // encoder's quality is.
    EXPECT_TRUE(sameSamples(ours.samples, faad));
    EXPECT_NE(ours.description.find(std::string("AAC (") + c.decodedType + ")"), std::string::npos)
        << ours.description;
}

INSTANTIATE_TEST_SUITE_P(Profiles, AacOutputProfiles,
                         ::testing::Values(ProfileCase{"Mpeg2Main", 2, 0, 1, 0, "Main", "MAIN"},
                                           ProfileCase{"Mpeg2Lc", 2, 1, 1, 1, "LC", "LC"},
                                           ProfileCase{"Mpeg2LtpIsMpeg4", 2, 2, 0, 3, "LTP", "LTP"},
                                           ProfileCase{"Mpeg4Main", 4, 0, 0, 0, "Main", "MAIN"},
                                           ProfileCase{"Mpeg4Lc", 4, 1, 0, 1, "LC", "LC"},
                                           ProfileCase{"Mpeg4Ltp", 4, 2, 0, 3, "LTP", "LTP"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

std::string makeMusic(const TestFolder& folder, double seconds) {
    const std::string wav = folder.file("music.wav");
    // Only a nonfatal check can stand here, since GoogleTest's ASSERT macros need a function that
    // returns nothing. After a failure the path is still returned and the test goes on to its own
    // checks.
    EXPECT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16",
                            "synth " + std::to_string(seconds) +
                                " pluck C3 pluck E3 pluck G3 pinknoise vol 0.3"));
    return wav;
}

std::vector<int16_t> samplesOf(const std::string& wav) {
    std::vector<int16_t> samples;
    for (const int32_t s : soxDecodeInt32(wav))
        samples.push_back(int16_t(s >> 16));
    return samples;
}

double fileKbps(const std::string& path, size_t frames, int rate) {
    // The whole file counts, ADTS headers included. 80000 bytes for five seconds give 128.
    return double(fs::file_size(path)) * 8.0 / (double(frames) / rate) / 1000.0;
}

} // namespace

TEST(AacOutput, BitRateModeKeepsTheAskedRate) {
    TestFolder folder(currentTestName());
    const std::vector<int16_t> music = samplesOf(makeMusic(folder, 5));
    const std::string path = folder.file("abr.aac");
    const Encoded run =
        encodeWithModule(settingsWith({{SettingsID::BRCmethod, 1}, {SettingsID::bitrate, 128}}),
                         path, 44100, 2, music);
    ASSERT_EQ(run.initResult, 0) << run.error;
    // Without a bit rate from ffprobe the text is empty or not a number, atof gives 0 and the next
    // check fails.
    const double probed = std::atof(ffprobeStream(path)["bit_rate"].c_str());
    EXPECT_NEAR(probed, 128000.0, 12800.0);
    // The second measure doesn't rely on ffprobe's estimate: it takes the file size and the known
    // duration. Both allow ten percent.
    EXPECT_NEAR(fileKbps(path, music.size() / 2, 44100), 128.0, 12.8);
}

TEST(AacOutput, QualityModeVariesTheFrameSizes) {
    TestFolder folder(currentTestName());
    const std::vector<int16_t> music = samplesOf(makeMusic(folder, 5));
    std::map<int, double> kbps;
    for (const int quality : {50, 100, 250}) {
        const std::string path = folder.file("q" + std::to_string(quality) + ".aac");
        const Encoded run =
            encodeWithModule(settingsWith({{SettingsID::quality, quality}}), path, 44100, 2, music);
        ASSERT_EQ(run.initResult, 0) << run.error;
        kbps[quality] = fileKbps(path, music.size() / 2, 44100);
        if (quality == 100) {
            const std::vector<size_t> lengths = adtsFrameLengths(readFileBytes(path));
            // Five seconds are about 215 frames. The assertion also makes sure that begin() + 2
            // exists for the search below.
            ASSERT_GT(lengths.size(), 100u);
            // The first two frames are left out, so that the encoder's start alone can't make the
            // sizes look varied. The results are iterators and are dereferenced below.
            const auto [smallest, largest] =
                std::minmax_element(lengths.begin() + 2, lengths.end());
            EXPECT_GT(double(*largest), 1.3 * double(*smallest));
        }
    }
    // About 60 kbps per channel at the default quality, more for more quality.
    EXPECT_GT(kbps[100], 80.0);
    // These limits are wide, for the size depends on the generated music; the two comparisons
    // below check the order of the qualities.
    EXPECT_LT(kbps[100], 180.0);
    EXPECT_LT(kbps[50], kbps[100]);
    EXPECT_LT(kbps[100], kbps[250]);
}

TEST(AacOutput, EveryBlockAndTheShortLastOneAreEncoded) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("blocks.aac");
    const int frames = 3 * 1024 + 100;
    // The default amplitude leaves room for the tripling below: 3 x 9830 = 29490 still fits 16
    // bits.
    std::vector<int16_t> source = tones({440, 550}, 44100, frames);
    // A loud end: the last 100 frames must be there, not dropped.
    for (size_t i = size_t(frames - 100) * 2; i < source.size(); ++i)
        source[i] = int16_t(source[i] * 3);
    // The block size is the whole length, so the module gets 3172 frames in one call and has to
    // cut them into three encoder blocks itself, with 100 frames left over until it is closed.
    const Encoded run = encodeWithModule(settingsWith({}), path, 44100, 2, source, frames);
    ASSERT_EQ(run.initResult, 0) << run.error;
    const std::vector<int16_t> faad = faadDecode(folder, path);
    // 3172 frames need four AAC frames. This must be an assertion that stops the test, because the
    // iterators below would otherwise point past the end of a shorter result.
    ASSERT_EQ(faad.size(), 4u * 1024 * 2);
    // 200 samples are the 100 loud stereo frames. They are compared alone, as their loss would
    // hardly show in a ratio over the whole signal.
    const std::vector<int16_t> tail(source.end() - 200, source.end());
    const std::vector<int16_t> decodedTail(faad.begin() + long(source.size()) - 200,
                                           faad.begin() + long(source.size()));
    EXPECT_GT(snr(decodedTail, tail), 10.0);
}

class AacOutputChannels : public ::testing::TestWithParam<int> {};

TEST_P(AacOutputChannels, WaveOrderSurvivesTheRoundTrip) {
    const int channels = GetParam();
    TestFolder folder(currentTestName());
    // In wave order; the fourth of six is the LFE channel, which carries only low tones.
    const std::vector<double> all = channels == 6
                                        ? std::vector<double>{300, 500, 700, 60, 1100, 1300}
                                        : std::vector<double>{300, 500, 700, 900, 1100};
    // Smaller counts use the front of the list, but the search below is still offered all the
    // tones, so a channel must match its own among all candidates.
    const std::vector<double> frequencies(all.begin(), all.begin() + channels);
    const int seconds = channels == 6 ? 10 : 1;
    const std::string path = folder.file("round.aac");
    const Encoded run = encodeWithModule(
        settingsWith({{SettingsID::BRCmethod, 1}, {SettingsID::bitrate, 64 * channels}}), path,
        48000, channels, tones(frequencies, 48000, 48000 * seconds));
    ASSERT_EQ(run.initResult, 0) << run.error;
    EXPECT_EQ(firstAdtsHeader(readFileBytes(path)).channels, channels);

    const Decoded decoded = decodeWithModule(path);
    ASSERT_EQ(decoded.initResult, 0) << decoded.error;
    EXPECT_EQ(decoded.length, seconds);
    if (channels == 1) {
        // faad2 plays a mono stream as two equal channels (its room for parametric stereo).
        ASSERT_EQ(decoded.channels, 2);
        EXPECT_TRUE(
            sameSamples(channelOf(decoded.samples, 2, 0), channelOf(decoded.samples, 2, 1)));
        // The two output channels are equal, so one of them is reduced to the single tone that
        // went in.
        EXPECT_EQ(dominantTones(channelOf(decoded.samples, 2, 0), 1, all, 48000), frequencies);
    } else {
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(dominantTones(decoded.samples, size_t(channels), all, 48000), frequencies);
    }
    // ffmpeg hears the channels in the same places.
    EXPECT_EQ(dominantTones(ffmpegDecodeInt16(path), size_t(channels), all, 48000), frequencies);
}

INSTANTIATE_TEST_SUITE_P(Counts, AacOutputChannels, ::testing::Values(1, 2, 3, 4, 5, 6));

TEST(AacOutput, StartFailuresNameTheCause) {
    TestFolder folder(currentTestName());
    const std::vector<int16_t> samples = tones({440, 550}, 44100, 100);
    // The folder "missing" doesn't exist, so the file can't be made although the settings are
    // good.
    const Encoded noFolder =
        encodeWithModule(settingsWith({}), folder.file("missing/out.aac"), 44100, 2, samples);
    EXPECT_EQ(noFolder.initResult, -1);
    EXPECT_EQ(noFolder.error, "could not open output file");

    // A channel count the encoder does not take fails before the file is made. (Rates it has
    // no table entry for are resampled: EncoderRatesTest.cpp.)
    for (const int channels : {7, 8}) {
        const std::string path = folder.file("refused" + std::to_string(channels) + ".aac");
        const Encoded refused = encodeWithModule(settingsWith({}), path, 44100, channels,
                                                 std::vector<int16_t>(size_t(channels) * 100, 0));
        EXPECT_EQ(refused.initResult, -1) << channels;
        EXPECT_EQ(refused.error, "Error initializing encoder library.");
        // The encoder is started before the file is created, so a refused format leaves no empty
        // file behind.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(AacOutput, FailedWritesAreErrors) {
    // /dev/full can be opened like a file but refuses writes with "no space left". Opening
    // therefore succeeds, and the error has to come back from encodeSamples.
    const Encoded full =
        encodeWithModule(settingsWith({}), "/dev/full", 44100, 2, tones({440, 550}, 44100, 44100));
    ASSERT_EQ(full.initResult, 0) << full.error;
    EXPECT_LT(full.lastResult, 0);
    EXPECT_EQ(full.error, "could not write output file");
}

TEST(AacOutput, FollowsItsLibrary) {
    tvAacOutputModule module;
    EXPECT_TRUE(module.isAvailable());
    std::string desc;
    module.getDescription(desc);
    EXPECT_EQ(desc, "");
    {
        // The manager lives in a block of its own and is gone before the libraries are hidden.
        tvModuleManagerImpl manager;
        // The last of the described outputs; modules added since come after it.
        EXPECT_EQ(outputIndexOf(manager, moduleAacOutput), 4);
        EXPECT_TRUE(hasInputModule(manager, moduleAacInput));
    }
    HiddenLibraries hidden("libfaac.dll,libfaad2.dll");
    // The same object that answered yes above must answer no now, so the answer follows the
    // library and isn't kept from the first question.
    EXPECT_FALSE(module.isAvailable());
    EXPECT_FALSE(tvAacInputModule().isAvailable());
    // A new manager, built while the libraries are hidden, must leave both modules out of its
    // lists; -1 means not found.
    tvModuleManagerImpl manager;
    EXPECT_EQ(outputIndexOf(manager, moduleAacOutput), -1);
    EXPECT_FALSE(hasInputModule(manager, moduleAacInput));
}

// ---------------------------------------------------------------------------------------------
// vornic-convert end to end

namespace {

struct ConvertRun {
    int status = 0;
    std::string out, err;
};

ConvertRun runConvert(const TestFolder& folder, const std::string& arguments) {
    ConvertRun run;
    // Errors go through a file because runCommand hands back the normal output. That keeps the
    // text of --info free of messages, and the next run in the same folder overwrites the file.
    const std::string errFile = folder.file("convert.err");
    run.status = runCommand(shellQuoted(programFolder() + "/vornic-convert") + " " + arguments +
                                " 2>" + shellQuoted(errFile),
                            &run.out);
    run.err = readFileBytes(errFile);
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(AacConvert, WaveToAacAndBackAgreesWithFaad) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("song.wav");
    ASSERT_TRUE(
        soxGenerate(wav, "-r 32000 -c 2 -b 16", "synth 3.5 sine 300:3000 sine 500 vol 0.5"));
    const std::string out = folder.file("out");

    const ConvertRun convert =
        runConvert(folder, "-q -t aac --set BRCmethod=1 --set bitrate=96 --set mpegVer=4 -o " +
                               shellQuoted(out) + " " + shellQuoted(wav));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string aac = folder.file("out/song.aac");
    EXPECT_EQ(firstAdtsHeader(readFileBytes(aac)).id, 0);
    EXPECT_FALSE(ffmpegDecodeInt16(aac).empty());

    const ConvertRun info = runConvert(folder, "--info " + shellQuoted(aac));
    EXPECT_EQ(info.status, 0) << info.err;
    const FaadInfo faad = faadInfo(aac);
    // Guards the comparisons below: without a line from faad the fields would be -1.
    ASSERT_GT(faad.seconds, 3.0);
    EXPECT_TRUE(contains(info.out, "\"samplerate\":" + std::to_string(faad.samplerate)))
        << info.out;
    // faad gives fractions of a second while the module gives whole ones, so faad's value is cut
    // in the same way.
    EXPECT_TRUE(contains(info.out, "\"length\":" + std::to_string(int(faad.seconds)))) << info.out;
    EXPECT_TRUE(contains(info.out, "\"channels\":2")) << info.out;
    EXPECT_TRUE(contains(info.out, "\"description\":\"MPEG-4 AAC (LC), ")) << info.out;

    // The wave file goes into the folder "out", next to the AAC file, so the source of the same
    // name isn't overwritten.
    const ConvertRun back =
        runConvert(folder, "-q -t wav -o " + shellQuoted(out) + " " + shellQuoted(aac));
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(sameSamples(samplesOf(folder.file("out/song.wav")), faadDecode(folder, aac)));
    // Must follow the comparison above, whose faadDecode call writes this file in the test's
    // folder.
    EXPECT_EQ(soxInfo(folder.file("faad-reference.wav"), "-c"), "2");
}

TEST(AacConvert, Mpeg4LcAt128KbpsIsWhatFfmpegWrites) {
    // The same encoder with the same settings: ffmpeg's own ADTS file, byte for byte.
    TestFolder folder(currentTestName());
    // The noise is made once and both encoders read the same file; two generated sources could
    // differ and make the comparison worthless.
    const std::string wav = folder.file("song.wav");
    ASSERT_TRUE(
        soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 2 pluck C3 pluck E3 pinknoise vol 0.3"));
    const ConvertRun convert =
        runConvert(folder, "-q -t aac --set BRCmethod=1 --set bitrate=128 --set mpegVer=4 -o " +
                               shellQuoted(folder.file("out")) + " " + shellQuoted(wav));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string reference = folder.file("reference.aac");
    ASSERT_TRUE(ffmpegEncode(wav, reference, "-c:a aac -b:a 128k"));
    // Compared with == inside EXPECT_TRUE, so that a difference doesn't print two whole binary
    // files.
    EXPECT_TRUE(readFileBytes(folder.file("out/song.aac")) == readFileBytes(reference));
}
