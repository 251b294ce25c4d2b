/*
 * Decodes Ogg Opus files into 16-bit interleaved samples at 48 kHz, using a libopusfile that is
 * loaded at run time. Opening a file first walks its Ogg pages to find damage or truncation, and
 * only then hands the file name to the library, whose stream facts are kept for the info methods.
 * Each decode call afterwards fetches one block, puts its channels into wave order where needed
 * and passes it to the sample container. A non-null reader is the shared sign that a file is open:
 * the info and decode methods test it, and closing resets it.
 */
#include "tvOpusInputModule.h"

#include "VorbisChannelOrder.h"
#include "tvSampleContainer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr const char* moduleName = "Opus Decoder";
constexpr const char* filterString = "Opus Files [*.opus]|*.opus|";
constexpr const char* libraryName = "libopusfile.dll";
constexpr const char* codecLibraryName = "libopus.dll";
// Sample totals, decoded positions and the reported rate all count in this unit, whatever rate the
// encoder was fed.
constexpr int opusSamplerate = 48000;
// The longest Opus packet: 120 ms at 48 kHz.
constexpr int maxPacketFrames = 5760;
constexpr size_t descriptionLimit = 255;

struct OpusErrorText {
    int code;
    const char* text;
};
// What libopusfile's codes mean to someone converting a file.
constexpr OpusErrorText errorTexts[] = {
    {OP_EREAD, "The file cannot be read."},
    {OP_EFAULT, "The Opus decoder ran out of memory."},
    {OP_EIMPL, "The Opus stream uses a feature the decoder does not support."},
    {OP_ENOTFORMAT, "Input does not appear to be an Ogg Opus stream."},
    {OP_EBADHEADER, "The Opus stream has a damaged header."},
    {OP_EVERSION, "The Opus stream has a header version the decoder does not know."},
    {OP_ENOTAUDIO, "The Ogg stream holds no Opus audio."},
    {OP_EBADPACKET, "The file is damaged: an Opus packet cannot be decoded."},
    {OP_EBADLINK, "The file is damaged: a chained stream cannot be found again."},
    {OP_EBADTIMESTAMP, "The file is damaged: its granule positions are invalid."},
    {OP_HOLE, "The file is damaged: part of the Opus stream is missing."},
};

// Codes without an entry in the table fall through to the general text, so the result is never
// null.
const char* opusErrorText(int code) {
    for (const OpusErrorText& entry : errorTexts)
        if (entry.code == code)
            return entry.text;
    return "internal decoding error";
}

constexpr unsigned char endOfStreamFlag = 0x04;

// Entry i is the checksum of the single byte i, highest bit first and without reflection. For i =
// 1 seven shifts bring the bit to the top and the eighth folds in the polynomial, so entries[1] is
// 0x04c11db7.
struct OggCrcTable {
    uint32_t entries[256] = {};
    constexpr OggCrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
            entries[i] = crc;
        }
    }
};
constexpr OggCrcTable oggCrc;

// Continues a checksum over further bytes. Ogg starts from 0 and applies no final inversion, so
// the result compares directly with the stored field.
uint32_t addToCrc(uint32_t crc, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        crc = (crc << 8) ^ oggCrc.entries[((crc >> 24) ^ bytes[i]) & 0xff];
    return crc;
}

uint32_t littleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// What is wrong with the pages of the file, or null. libopusfile takes the length from the
// last complete page and passes over lost pages where it can, so a file cut short or with a
// page lost would decode "to its end" shorter than it was written. Every page must be whole,
// pass its checksum and follow the page before it in its stream, and every stream must end
// with its last page. Bytes behind the last page (a stray tag) are left alone, and a file
// that does not begin with a page is for the library to refuse.
const char* pageProblem(FILE* file) {
    std::map<uint32_t, uint32_t> nextSequence; // by serial number, of streams not yet ended
    // Room for the largest page Ogg allows: 27 fixed bytes, 255 segment lengths and 255 segments
    // of 255 bytes, 65307 in all. No read below can exceed it, because each count comes from a
    // single byte.
    std::vector<unsigned char> page(27 + 255 + 255 * 255);
    bool anyPage = false;
    for (;;) {
        unsigned char* header = page.data();
        const size_t got = std::fread(header, 1, 27, file);
        if (got < 27 || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) {
            if (!anyPage)
                return nullptr;
            // A tail of 1 to 26 bytes counts as a cut page only if it starts like one. Two
            // leftover bytes "Og" are compared over two bytes and match; zero bytes are the normal
            // end of the file.
            if (got > 0 && got < 27 && std::memcmp(header, "OggS", std::min<size_t>(got, 4)) == 0)
                return "The file is truncated: its last Ogg page is cut.";
            break;
        }
        anyPage = true;
        const size_t segments = header[26];
        if (std::fread(header + 27, 1, segments, file) != segments)
            return "The file is truncated: its last Ogg page is cut.";
        // The body length is the sum of the segment lengths: 255, 255 and 10 give 520 bytes.
        size_t bodySize = 0;
        for (size_t s = 0; s < segments; ++s)
            bodySize += header[27 + s];
        if (std::fread(header + 27 + segments, 1, bodySize, file) != bodySize)
            return "The file is truncated: its last Ogg page is cut.";

        const uint32_t storedCrc = littleEndian32(header + 22);
        // The checksum is defined with its own field set to zero, so the stored value has to be
        // taken out before this.
        std::memset(header + 22, 0, 4);
        if (addToCrc(0, header, 27 + segments + bodySize) != storedCrc)
            return "The file is damaged: an Ogg page fails its checksum.";
        const uint32_t serial = littleEndian32(header + 14);
        const uint32_t sequence = littleEndian32(header + 18);
        // The first page seen of a serial number may carry any sequence number; later ones must be
        // exactly one higher. An ended stream is erased, so a later chained stream can reuse its
        // serial number and start counting afresh.
        const auto stream = nextSequence.find(serial);
        if (stream != nextSequence.end() && stream->second != sequence)
            return "The file is damaged: an Ogg page is missing.";
        if (header[5] & endOfStreamFlag)
            nextSequence.erase(serial);
        else
            nextSequence[serial] = sequence + 1;
    }
    if (!nextSequence.empty())
        return "The file is truncated: the Opus stream ends before its last page.";
    return nullptr;
}

} // namespace

// A set openFile marks the table as loaded, so repeated calls return at once.
bool tvOpusInputModule::OpusFileFunctions::load() {
    if (openFile)
        return true;
    return library.load(libraryName, {{"op_open_file", openFile},
                                      {"op_free", free},
                                      {"op_head", head},
                                      {"op_pcm_total", pcmTotal},
                                      {"op_bitrate", bitrate},
                                      {"op_read", read}});
}

tvOpusInputModule::tvOpusInputModule() : tvInputModule(moduleOpusInput) {}

tvOpusInputModule::~tvOpusInputModule() {
    closeInput();
}

const char* tvOpusInputModule::getModuleName() {
    return moduleName;
}

const char* tvOpusInputModule::getLastError() {
    return lastErrorText();
}

// Loads into a table of its own, which leaves the function table of this instance untouched.
bool tvOpusInputModule::isAvailable() {
    OpusFileFunctions probe;
    return probe.load();
}

void tvOpusInputModule::getDescription(std::string& desc) {
    if (!reader)
        return;
    char text[descriptionLimit + 1];
    // length is where the next part starts, overwriting the terminator of the part before. The few
    // numbers printed keep the text well below the buffer size, which the subtraction from
    // sizeof(text) relies on.
    int length =
        std::snprintf(text, sizeof(text), "Opus, %u kbps, %u channels, %u Hz",
                      unsigned(bitrate / 1000), unsigned(channels), unsigned(opusSamplerate));
    if (inputSamplerate > 0 && inputSamplerate != opusSamplerate)
        length += std::snprintf(text + length, sizeof(text) - size_t(length),
                                " (encoded from %u Hz)", unsigned(inputSamplerate));
    // The gain is stored in steps of 1/256 dB: -384 prints as "-1.50 dB", and positive gains get a
    // plus sign.
    if (outputGain != 0)
        std::snprintf(text + length, sizeof(text) - size_t(length), ", gain %+.2f dB",
                      double(outputGain) / 256.0);
    desc = text;
}

// Leaves version as it was when the codec library cannot be loaded.
void tvOpusInputModule::getVersionString(std::string& version, int) {
    // libopusfile has no version text; the codec library under it has.
    tvDynamicLibrary codec;
    const char* (*versionText)() = nullptr;
    if (codec.load(codecLibraryName, {{"opus_get_version_string", versionText}}))
        version = versionText();
}

tvInputModule* tvOpusInputModule::cloneModule() {
    return new tvOpusInputModule;
}

const char* tvOpusInputModule::getFilterString() {
    return filterString;
}

int tvOpusInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo&,
                                 tvSampleContainer& samples) {
    closeInput();
    clearLastError();
    if (!infilename)
        return fail(tvModuleError::noInputName);
    if (!opus.load())
        return fail("The Opus decoder library (libopusfile) cannot be loaded.");
    FILE* file = std::fopen(infilename, "rb");
    if (!file)
        return fail(tvModuleError::openInput);
    // This reads the whole file once before decoding starts. The handle is then closed, since the
    // library opens the file again by name.
    const char* problem = pageProblem(file);
    std::fclose(file);
    if (problem)
        return fail(problem, -2);
    int error = 0;
    reader = opus.openFile(infilename, &error);
    // op_open_file also reports OP_EFAULT when it cannot open the file, so the out-of-memory text
    // of the table would mislead here.
    if (!reader)
        return fail(error == OP_EFAULT || error == OP_EREAD ? errorText(tvModuleError::openInput)
                                                            : opusErrorText(error),
                    -2);
    const OpusHead* head = opus.head(reader, -1);
    channels = head->channel_count;
    // The limit guards the row lookup in the channel order table. The reader is already open at
    // this point and must be closed, or the other methods would treat the refused file as open.
    if (channels < 1 || channels > VorbisChannelOrder::maxChannels) {
        char text[descriptionLimit + 1];
        std::snprintf(text, sizeof(text),
                      "The Opus stream has %d channels; the decoder takes one to eight.", channels);
        closeInput();
        return fail(text, -2);
    }
    inputSamplerate = int(head->input_sample_rate);
    outputGain = head->output_gain;
    bitrate = opus.bitrate(reader, -1);
    samplesDecoded = 0;
    totalSamples = opus.pcmTotal(reader, -1);
    // With room for the longest packet, op_read never has to split one: stereo needs 5760 x 2 =
    // 11520 values.
    pcm.resize(size_t(maxPacketFrames) * size_t(channels));
    reordered.resize(pcm.size());
    samples.setInputFormat(16, opusSamplerate, channels);
    return 0;
}

// Arguments stay unchanged when no file is open, and length also when the total is unknown. Length
// is in whole seconds, rounded down: 100000 samples give 2.
void tvOpusInputModule::getInfo(int& numChannels, int& rate, int& length, int& samplerate) {
    if (!reader)
        return;
    numChannels = channels;
    rate = bitrate;
    if (totalSamples >= 0)
        length = int(totalSamples / opusSamplerate);
    samplerate = opusSamplerate;
}

// Returns the samples per channel delivered, 0 at the end of the file, or a negative code on
// failure.
int tvOpusInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!reader)
        return fail(tvModuleError::inputNotOpen);
    int link = 0;
    // The buffer size counts values over all channels, while the result counts samples per
    // channel.
    const int frames = opus.read(reader, pcm.data(), int(pcm.size()), &link);
    // OP_HOLE is negative too, so a gap in the stream stops decoding with an error instead of
    // being passed over.
    if (frames < 0)
        return fail(opusErrorText(frames), frames);
    if (frames == 0)
        return 0;
    // The container holds one format for the whole file: a link with another channel count
    // would be read as garbled frames.
    const OpusHead* head = opus.head(reader, link);
    if (head->channel_count != channels)
        return fail("The channel count changes between the chained streams of this file.",
                    OP_EBADLINK);

    const opus_int16* block = pcm.data();
    // The family is taken from the current link, as chained links may differ in it. Output channel
    // j takes input channel order[j]: an order of 0, 2, 1 turns a frame a b c into a c b. A second
    // buffer is needed because reordering in place would overwrite values still to be read.
    if (channels > 2 && head->mapping_family == 1) {
        const int* order = VorbisChannelOrder::toWave[channels];
        const opus_int16* source = pcm.data();
        opus_int16* target = reordered.data();
        for (int f = 0; f < frames; ++f, source += channels, target += channels)
            for (int j = 0; j < channels; ++j)
                target[j] = source[order[j]];
        block = reordered.data();
    }
    samples.putSamplesInterleaved(block, frames);
    samplesDecoded += frames;
    return frames;
}

// 24000 of 96000 samples give 25. An empty file and an unknown total both report 0.
float tvOpusInputModule::percentDone() {
    if (totalSamples <= 0)
        return 0.0f;
    return float(double(samplesDecoded) * 100.0 / double(totalSamples));
}

// May be called repeatedly. The destructor calls it while the function table still exists, which
// freeing the reader requires.
void tvOpusInputModule::closeInput() {
    if (reader)
        opus.free(reader);
    reader = nullptr;
}
