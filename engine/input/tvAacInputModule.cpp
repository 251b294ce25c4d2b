#include "tvAacInputModule.h"

#include "Id3Layout.h"
#include "tvSampleContainer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* moduleName = "libfaad2 (2.0     ) AAC Audio File Decoder";
constexpr const char* filterString = "AAC Files [*.aac]|*.aac|";
constexpr const char* libraryName = "libfaad2.dll";

constexpr const char* errorInit = "error initializing decoder library";
constexpr const char* errorChannels = "the number of channels changed within the stream";

constexpr int sampleBits = 16;
constexpr int maxAdtsFrames = 430;
constexpr int adtsHeaderSize = 7;
constexpr size_t readerBlockSize = 65536;
constexpr size_t descriptionSize = 256; // 255 characters and the terminator

// The sampling-frequency index table of MPEG-4 audio, indexes 0 to 11.
constexpr int sampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                               24000, 22050, 16000, 12000, 11025, 8000};

// faad2 puts the channels out in the order of the stream's elements (centre first); wave
// files want the front pair first. Output channel j takes input channel map[j].
constexpr int maxMappedChannels = 6;
constexpr int channelMaps[][maxMappedChannels] = {
    {1, 2, 0},          // C L R becomes L R C
    {1, 2, 0, 3},       // C L R S becomes L R C S
    {1, 2, 0, 3, 4},    // C FL FR RL RR becomes FL FR C RL RR
    {1, 2, 0, 5, 3, 4}, // C FL FR RL RR LFE becomes FL FR C LFE RL RR
    // More than six: only the front three are put in wave order, the rest keep their places.
    {1, 2, 0, 3, 4, 5},
};

const int* channelMapFor(int channels) {
    return channels <= 6 ? channelMaps[channels - 3] : channelMaps[4];
}

struct ObjectTypeName {
    int value;
    const char* name;
};

constexpr ObjectTypeName objectTypeNames[] = {
    {0, "MAIN"},   {1, "LC"},      {2, "SSR"}, {3, "LTP"},        {4, "HE AAC"},
    {16, "ER_LC"}, {18, "ER_LTP"}, {22, "LD"}, {26, "DRM_ER_LC"},
};

const char* objectTypeName(int value) {
    for (const ObjectTypeName& entry : objectTypeNames)
        if (entry.value == value)
            return entry.name;
    return "unknown";
}

const char* headerTypeName(int headerType) {
    switch (headerType) {
    case tvAacInputModule::headerRaw:
        return "RAW";
    case tvAacInputModule::headerAdif:
        return "ADIF";
    case tvAacInputModule::headerAdts:
        return "ADTS";
    default:
        return "unknown";
    }
}

// Reads a file front to back through one block buffer; short moves forward stay in the block.
class SequentialReader {
public:
    explicit SequentialReader(const char* filename)
        : file(filename ? std::fopen(filename, "rb") : nullptr), block(readerBlockSize) {}
    ~SequentialReader() {
        if (file)
            std::fclose(file);
    }
    SequentialReader(const SequentialReader&) = delete;
    SequentialReader& operator=(const SequentialReader&) = delete;

    bool isOpen() const { return file != nullptr; }
    int64_t position() const { return blockStart + int64_t(offset); }

    // Bytes read, fewer at the end of the file.
    size_t read(unsigned char* to, size_t count) {
        size_t done = 0;
        while (done < count) {
            if (offset == filled && !nextBlock())
                break;
            const size_t taken = std::min(count - done, filled - offset);
            std::memcpy(to + done, block.data() + offset, taken);
            offset += taken;
            done += taken;
        }
        return done;
    }

    // Moves to an absolute position; false when it lies beyond the end of the file.
    bool seek(int64_t target) {
        if (target >= blockStart && target <= blockStart + int64_t(filled)) {
            offset = size_t(target - blockStart);
            return true;
        }
        if (std::fseek(file, long(target), SEEK_SET) != 0)
            return false;
        blockStart = target;
        offset = filled = 0;
        atEnd = false;
        // Seeking beyond the end succeeds; the block that follows tells.
        return nextBlock() || target == fileEnd();
    }

private:
    bool nextBlock() {
        if (atEnd)
            return false;
        blockStart += int64_t(filled);
        offset = 0;
        filled = std::fread(block.data(), 1, block.size(), file);
        atEnd = filled == 0;
        return filled > 0;
    }
    int64_t fileEnd() {
        const long here = std::ftell(file);
        std::fseek(file, 0, SEEK_END);
        const long end = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        return end;
    }

    FILE* file;
    std::vector<unsigned char> block;
    int64_t blockStart = 0;
    size_t offset = 0;
    size_t filled = 0;
    bool atEnd = false;
};

void readAdifHeader(SequentialReader& reader, tvAacInputModule::AacStreamInfo& info) {
    info.headerType = tvAacInputModule::headerAdif;
    unsigned char b[30] = {};
    reader.read(b, sizeof(b));
    // An optional 72-bit copyright identifier follows the flag bit; everything after it
    // moves 9 bytes on, bit positions unchanged.
    const unsigned char* c = (b[0] & 0x80) ? b + 9 : b;
    info.bitrate = int((c[0] & 0x0F) << 19 | c[1] << 11 | c[2] << 3 | c[3] >> 5);
    unsigned samplingIndex;
    if (c[0] & 0x10) { // variable bit rate: no buffer fullness before the program config
        info.objectType = (c[4] >> 3) & 3;
        samplingIndex = unsigned((c[4] & 7) << 1 | c[5] >> 7);
    } else {
        info.objectType = (c[6] & 1) << 1 | c[7] >> 7;
        samplingIndex = (c[7] >> 3) & 0x0F;
    }
    info.sampleRate = tvAacInputModule::sampleRateOfIndex(samplingIndex);
}

void readAdtsHeaders(SequentialReader& reader, tvAacInputModule::AacStreamInfo& info) {
    info.headerType = tvAacInputModule::headerAdts;
    int frames = 0;
    int64_t totalLength = 0;
    unsigned samplingIndex = 0;
    float framesPerSecond = 0;
    int64_t frameStart = reader.position();
    while (frames < maxAdtsFrames) {
        unsigned char b[10];
        if (reader.read(b, sizeof(b)) < sizeof(b) || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0)
            break;
        if (frames == 0) {
            info.version = (b[1] & 8) ? 2 : 4;
            info.objectType = b[2] >> 6;
            samplingIndex = (b[2] >> 2) & 0x0F;
            info.channels = (b[2] & 1) << 2 | b[3] >> 6;
            framesPerSecond = float(tvAacInputModule::sampleRateOfIndex(samplingIndex)) / 1024.0f;
        }
        // The frame length field sits at the same place in MPEG-2 and MPEG-4 headers.
        const int length = (b[3] & 3) << 11 | b[4] << 3 | b[5] >> 5;
        if (length < adtsHeaderSize)
            break; // a damaged header: going on would walk backwards
        totalLength += length;
        ++frames;
        frameStart += length;
        if (!reader.seek(frameStart))
            break;
    }
    if (frames == 0) {
        info.version = info.objectType = info.channels = 0;
        return;
    }
    info.sampleRate = tvAacInputModule::sampleRateOfIndex(samplingIndex);
    const double bytesPerFrame = double(totalLength / frames);
    info.bitrate = 8 * int(bytesPerFrame * info.sampleRate / 1024.0 + 0.5);
    info.length = framesPerSecond > 0 ? int(float(frames) / framesPerSecond) * 1000 : 0;
}

} // namespace

tvAacInputModule::tvAacInputModule() : tvInputModule(moduleAacInput) {}

tvAacInputModule::~tvAacInputModule() {
    closeInput();
}

const char* tvAacInputModule::getModuleName() {
    return moduleName;
}

const char* tvAacInputModule::getLastError() {
    return lastErrorText();
}

bool tvAacInputModule::isAvailable() {
    tvDynamicLibrary probe;
    return probe.load(libraryName) && probe.symbol("NeAACDecOpen") != nullptr;
}

void tvAacInputModule::getDescription(std::string& desc) {
    if (streamKnown)
        desc = describeStream(streamInfo);
}

tvInputModule* tvAacInputModule::cloneModule() {
    return new tvAacInputModule;
}

const char* tvAacInputModule::getFilterString() {
    return filterString;
}

int tvAacInputModule::sampleRateOfIndex(unsigned index) {
    return index < std::size(sampleRates) ? sampleRates[index] : 0;
}

tvAacInputModule::AacStreamInfo tvAacInputModule::readAacStreamInfo(const char* filename) {
    AacStreamInfo info;
    SequentialReader reader(filename);
    if (!reader.isOpen())
        return info;

    unsigned char head[Id3Layout::v2HeaderSize] = {};
    const size_t got = reader.read(head, sizeof(head));
    if (got == sizeof(head) && Id3Layout::beginsWithV2(head, got)) {
        info.dataStart = Id3Layout::v2TagLength(head);
        if (!reader.seek(info.dataStart))
            return info;
    } else {
        reader.seek(0);
    }

    unsigned char start[4] = {};
    if (reader.read(start, 2) == 2 && start[0] == 'A' && start[1] == 'D') {
        if (reader.read(start + 2, 2) == 2 && std::memcmp(start, "ADIF", 4) == 0)
            readAdifHeader(reader, info);
    } else if (start[0] == 0xFF && (start[1] & 0xF6) == 0xF0) {
        reader.seek(info.dataStart);
        readAdtsHeaders(reader, info);
    } else {
        info.version = 2;
        info.bitrate = 128000;
        info.sampleRate = 44100;
        info.channels = 2;
        info.headerType = headerRaw;
        info.objectType = 1;
    }
    return info;
}

std::string tvAacInputModule::describeStream(const AacStreamInfo& info) {
    // ADIF leaves the version open; LTP exists only in MPEG-4, everything else in MPEG-2.
    int version = info.version;
    if (version == 0)
        version = info.objectType == 3 ? 4 : 2;
    char text[descriptionSize];
    std::snprintf(
        text, sizeof(text), "MPEG-%u AAC (%s), %u kbps, %u Hz, %u channels; Header type: %s",
        unsigned(version), objectTypeName(info.objectType), unsigned(info.bitrate / 1000),
        unsigned(info.sampleRate), unsigned(info.channels), headerTypeName(info.headerType));
    return text;
}

bool tvAacInputModule::loadLibrary() {
    if (library.isLoaded() && faad.open)
        return true;
    return library.load(libraryName, {{"NeAACDecOpen", faad.open},
                                      {"NeAACDecGetCurrentConfiguration", faad.getConfiguration},
                                      {"NeAACDecSetConfiguration", faad.setConfiguration},
                                      {"NeAACDecInit", faad.init},
                                      {"NeAACDecDecode", faad.decode},
                                      {"NeAACDecClose", faad.close},
                                      {"NeAACDecGetErrorMessage", faad.errorMessage}});
}

void tvAacInputModule::setDecoderError(unsigned char code) {
    setLastError(faad.errorMessage(code));
}

size_t tvAacInputModule::fillBuffer() {
    // The unread bytes move to the front only when the read position has passed the middle
    // or too little is left for a frame of every channel, not after every frame.
    const size_t unread = bufferFill - bufferStart;
    if (bufferStart > 0 &&
        (bufferStart >= inputBuffer.size() / 2 ||
         unread < FAAD_MIN_STREAMSIZE * size_t(std::max(streamInfo.channels, 2)))) {
        std::memmove(inputBuffer.data(), inputBuffer.data() + bufferStart, unread);
        bufferStart = 0;
        bufferFill = unread;
    }
    const size_t got =
        std::fread(inputBuffer.data() + bufferFill, 1, inputBuffer.size() - bufferFill, file);
    bufferFill += got;
    bytesRead += int64_t(got);
    return got;
}

int tvAacInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo&,
                                tvSampleContainer& samples) {
    closeInput();
    streamKnown = false;
    file = infilename ? std::fopen(infilename, "rb") : nullptr;
    if (!file)
        return fail(tvModuleError::openInput);
    streamInfo = readAacStreamInfo(infilename);
    std::error_code error;
    const auto size = std::filesystem::file_size(infilename, error);
    fileSize = error ? 0 : int64_t(size);
    // The decoder looks for its first frame only near the start of what it is given, so
    // it starts after an ID3v2 tag.
    const int64_t dataStart = std::min(streamInfo.dataStart, fileSize);

    if (!loadLibrary() || !(decoder = faad.open())) {
        setLastError(errorInit);
        closeInput();
        return -2;
    }
    NeAACDecConfigurationPtr config = faad.getConfiguration(decoder);
    config->outputFormat = FAAD_FMT_16BIT;
    faad.setConfiguration(decoder, config);

    inputBuffer.assign(inputBufferSize, 0);
    bufferStart = bufferFill = 0;
    bytesRead = dataStart;
    std::fseek(file, long(dataStart), SEEK_SET);
    fillBuffer();
    unsigned long samplerate = 0;
    unsigned char channels = 0;
    const long skipped = faad.init(decoder, inputBuffer.data(), bufferFill, &samplerate, &channels);
    if (skipped < 0 || size_t(skipped) > bufferFill) {
        setLastError(errorInit);
        closeInput();
        return -2;
    }
    consumeInput(size_t(skipped));

    // The first frame tells the stream's properties. It is decoded once only: decoding it
    // again would overlap it with itself, a burst of noise at the start. faad2 holds its
    // samples back as decoder delay; should a frame give some, they come first.
    NeAACDecFrameInfo frameInfo{};
    const auto* decoded = static_cast<const int16_t*>(faad.decode(
        decoder, &frameInfo, inputBuffer.data() + bufferStart, bufferFill - bufferStart));
    consumeInput(frameInfo.bytesconsumed);
    if (frameInfo.error != 0) {
        setDecoderError(frameInfo.error);
        closeInput();
        return -int(frameInfo.error);
    }
    if (frameInfo.channels == 0 || frameInfo.samplerate == 0) {
        setLastError(errorInit);
        closeInput();
        return -2;
    }
    streamInfo.channels = frameInfo.channels;
    streamInfo.sampleRate = int(frameInfo.samplerate);
    streamInfo.objectType = frameInfo.object_type - 1;
    streamKnown = true;
    if (decoded && frameInfo.samples > 0)
        firstFrame.assign(decoded, decoded + frameInfo.samples);
    samples.setInputFormat(sampleBits, streamInfo.sampleRate, streamInfo.channels);
    return 0;
}

void tvAacInputModule::consumeInput(size_t bytes) {
    bufferStart += std::min(bytes, bufferFill - bufferStart);
}

void tvAacInputModule::getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) {
    if (!streamKnown)
        return;
    numChannels = streamInfo.channels;
    samplerate = streamInfo.sampleRate;
    bitrate = streamInfo.bitrate;
    // The length follows from the bit rate and the size of the stream, a leading tag left out.
    const int64_t streamBytes = fileSize - std::min(streamInfo.dataStart, fileSize);
    length = streamInfo.bitrate > 0 ? int(streamBytes * 8 / streamInfo.bitrate) : 0;
}

int tvAacInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!file || !decoder)
        return fail(tvModuleError::inputNotOpen);
    if (!firstFrame.empty()) {
        const std::vector<int16_t> held = std::move(firstFrame);
        firstFrame.clear();
        return deliverFrame(held.data(), held.size(), streamInfo.channels, samples);
    }
    if (bufferFill - bufferStart < inputBuffer.size() && fillBuffer() == 0 &&
        bufferFill == bufferStart)
        return 0;

    NeAACDecFrameInfo frameInfo{};
    const auto* decoded = static_cast<const int16_t*>(faad.decode(
        decoder, &frameInfo, inputBuffer.data() + bufferStart, bufferFill - bufferStart));
    consumeInput(frameInfo.bytesconsumed);
    if (frameInfo.error != 0) {
        setDecoderError(frameInfo.error);
        return -int(frameInfo.error);
    }
    if (!decoded || frameInfo.samples == 0)
        return 0;
    return deliverFrame(decoded, frameInfo.samples, frameInfo.channels, samples);
}

int tvAacInputModule::deliverFrame(const int16_t* decoded, size_t count, int frameChannels,
                                   tvSampleContainer& samples) {
    const int channels = streamInfo.channels;
    // The container reads as many channels as were declared.
    if (frameChannels != channels)
        return fail(errorChannels);
    const int frames = int(count / size_t(channels));
    if (channels > 2) {
        const int* map = channelMapFor(channels);
        const int mapped = std::min(channels, maxMappedChannels);
        reorderBuffer.resize(count);
        for (int f = 0; f < frames; ++f) {
            const int16_t* in = decoded + size_t(f) * size_t(channels);
            int16_t* out = reorderBuffer.data() + size_t(f) * size_t(channels);
            for (int j = 0; j < mapped; ++j)
                out[j] = in[map[j]];
            for (int j = mapped; j < channels; ++j)
                out[j] = in[j];
        }
        decoded = reorderBuffer.data();
    }
    samples.putSamplesInterleaved(decoded, frames);
    return frames;
}

float tvAacInputModule::percentDone() {
    return fileSize > 0 ? float(double(bytesRead) * 100.0 / double(fileSize)) : 0.0f;
}

void tvAacInputModule::closeInput() {
    if (decoder)
        faad.close(decoder);
    decoder = nullptr;
    if (file)
        std::fclose(file);
    file = nullptr;
    inputBuffer = {};
    bufferStart = bufferFill = 0;
    reorderBuffer = {};
    firstFrame = {};
}
