#include "tvSndFileInputModule.h"

#include "Id3Layout.h"
#include "InputFile.h"
#include "tvMadMpegInputModule.h"
#include "tvSampleContainer.h"
#include "tvTrackInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <strings.h>

namespace {

constexpr const char* moduleName = "libsndfile Audio File Decoder";
constexpr int framesPerBlock = 512;
constexpr int framesPerRead = 32 * framesPerBlock;
constexpr int versionBufferSize = 32;
constexpr size_t versionPrefixLength = 11; // "libsndfile-"
// FLAC files belong to the FLAC module, although this library reads them too.
constexpr const char* excludedExtension = "flac";

// How a subtype is read and what bit rate one channel of it has. Subtypes not listed are
// read at 16 bits and have no known bit rate.
struct SubtypeRule {
    int subtype;
    int readWidth;     // bits per sample handed to the container
    int bitsPerSample; // bit rate = sample rate x this, when non-zero
    int bitsPerSecond; // fixed bit rate of the ADPCM codecs
};

constexpr SubtypeRule subtypeRules[] = {
    {SF_FORMAT_PCM_S8, 16, 8, 0},      {SF_FORMAT_PCM_U8, 16, 8, 0},
    {SF_FORMAT_PCM_16, 16, 16, 0},     {SF_FORMAT_DWVW_16, 16, 16, 0},
    {SF_FORMAT_PCM_24, 32, 24, 0},     {SF_FORMAT_DWVW_24, 32, 24, 0},
    {SF_FORMAT_PCM_32, 32, 32, 0},     {SF_FORMAT_FLOAT, 32, 32, 0},
    {SF_FORMAT_DOUBLE, 32, 64, 0},     {SF_FORMAT_DWVW_12, 16, 12, 0},
    {SF_FORMAT_G721_32, 16, 0, 32000}, {SF_FORMAT_G723_24, 16, 0, 24000},
    {SF_FORMAT_G723_40, 16, 0, 40000},
};

const SubtypeRule* findSubtypeRule(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    for (const SubtypeRule& rule : subtypeRules)
        if (rule.subtype == subtype)
            return &rule;
    return nullptr;
}

// Subtypes whose samples the library holds as floating point: float files, and the lossy
// codecs it decodes to float. Read as integers, the library leaves float files unscaled and
// lets decoded overs wrap around to the other sign, so these are read as doubles and
// converted here.
constexpr int floatSubtypes[] = {
    SF_FORMAT_FLOAT,        SF_FORMAT_DOUBLE,        SF_FORMAT_VORBIS,        SF_FORMAT_OPUS,
    SF_FORMAT_MPEG_LAYER_I, SF_FORMAT_MPEG_LAYER_II, SF_FORMAT_MPEG_LAYER_III};

bool isFloatSubtype(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return std::find(std::begin(floatSubtypes), std::end(floatSubtypes), subtype) !=
           std::end(floatSubtypes);
}

bool isMpegSubtype(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// Full scale -1.0 .. +1.0 to the 32-bit range, rounding half away from zero; out-of-range
// values clip and NaN becomes silence.
int32_t floatToInt32(double value) {
    if (std::isnan(value))
        return 0;
    const double scaled = value * 2147483648.0;
    if (scaled >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::lround(scaled));
}

// Full scale to 16 bits as libvorbisfile does (x 32768, rounded to nearest, clipped), so an
// Ogg Vorbis file decodes to the same samples here as through the Ogg Vorbis module.
int16_t floatToInt16(double value) {
    if (std::isnan(value))
        return 0;
    const double scaled = value * 32768.0;
    if (scaled >= 32767.0)
        return std::numeric_limits<int16_t>::max();
    if (scaled <= -32768.0)
        return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(std::lrint(scaled));
}

// Wave files order their channels by the speaker bits of WAVE_FORMAT_EXTENSIBLE; this is the
// rank of each library channel position in that order. Positions missing here (mono,
// ambisonic components) have no place in it.
struct WaveRank {
    int position;
    int rank;
};

constexpr WaveRank waveRanks[] = {
    {SF_CHANNEL_MAP_LEFT, 0},
    {SF_CHANNEL_MAP_FRONT_LEFT, 0},
    {SF_CHANNEL_MAP_RIGHT, 1},
    {SF_CHANNEL_MAP_FRONT_RIGHT, 1},
    {SF_CHANNEL_MAP_CENTER, 2},
    {SF_CHANNEL_MAP_FRONT_CENTER, 2},
    {SF_CHANNEL_MAP_LFE, 3},
    {SF_CHANNEL_MAP_REAR_LEFT, 4},
    {SF_CHANNEL_MAP_REAR_RIGHT, 5},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, 6},
    {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, 7},
    {SF_CHANNEL_MAP_REAR_CENTER, 8},
    {SF_CHANNEL_MAP_SIDE_LEFT, 9},
    {SF_CHANNEL_MAP_SIDE_RIGHT, 10},
    {SF_CHANNEL_MAP_TOP_CENTER, 11},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, 12},
    {SF_CHANNEL_MAP_TOP_FRONT_CENTER, 13},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, 14},
    {SF_CHANNEL_MAP_TOP_REAR_LEFT, 15},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, 16},
    {SF_CHANNEL_MAP_TOP_REAR_RIGHT, 17},
};

int waveRankOf(int position) {
    for (const WaveRank& entry : waveRanks)
        if (entry.position == position)
            return entry.rank;
    return -1;
}

// The channel positions of Vorbis (and Opus, which shares its layouts) for three to six
// channels, for a library that reports no channel map for them. As in the Ogg Vorbis module,
// streams of more channels keep their order.
constexpr int vorbisLayoutChannels = 6;
constexpr int vorbisLayouts[vorbisLayoutChannels + 1][vorbisLayoutChannels] = {
    {},
    {},
    {},
    {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT},
    {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
     SF_CHANNEL_MAP_REAR_RIGHT},
    {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT,
     SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
    {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT,
     SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE},
};

bool hasVorbisLayout(const SF_INFO& info) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
           (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS) && info.channels >= 3 &&
           info.channels <= vorbisLayoutChannels;
}

// The positions of the file's channels: the library's channel map, else the fixed layout of
// the codec, else none.
std::vector<int> channelPositions(const tvSndFileLibrary& sndfile, SNDFILE* file,
                                  const SF_INFO& info) {
    if (info.channels < 1)
        return {};
    std::vector<int> positions(size_t(info.channels), SF_CHANNEL_MAP_INVALID);
    // The size must be exactly one int per channel, or the library flags an error on the file.
    if (sndfile.command(file, SFC_GET_CHANNEL_MAP_INFO, positions.data(),
                        int(positions.size() * sizeof(int))) == SF_TRUE)
        return positions;
    if (hasVorbisLayout(info))
        return std::vector<int>(vorbisLayouts[info.channels],
                                vorbisLayouts[info.channels] + info.channels);
    return {};
}

// The library's name for a major format or a subtype code (one of the two, masked).
const char* formatName(const tvSndFileLibrary& sndfile, int code) {
    SF_FORMAT_INFO formatInfo{};
    formatInfo.format = code;
    if (code == 0 ||
        sndfile.command(nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof(formatInfo)) != 0)
        return nullptr;
    return formatInfo.name;
}

// Containers the library tells from their first bytes. Others it may know only by the file
// name's extension (headerless formats), so those are opened by name.
constexpr const char* namedByHeader[] = {"RIFF", "RIFX", "RF64", "FORM", ".snd", "dns."};

bool isNamedByHeader(InputFile& file) {
    char start[4];
    if (file.read(0, start, sizeof(start)) != int64_t(sizeof(start)))
        return false;
    return std::any_of(std::begin(namedByHeader), std::end(namedByHeader),
                       [&](const char* magic) { return std::memcmp(start, magic, 4) == 0; });
}

uint32_t littleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

std::vector<int> tvSndFileInputModule::waveChannelOrder(const std::vector<int>& positions) {
    std::vector<int> ranks;
    for (const int position : positions) {
        const int rank = waveRankOf(position);
        if (rank < 0)
            return {};
        ranks.push_back(rank);
    }
    std::vector<int> order(positions.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ranks[size_t(a)] < ranks[size_t(b)]; });
    // A position named twice leaves no order to follow.
    for (size_t j = 1; j < order.size(); ++j)
        if (ranks[size_t(order[j])] == ranks[size_t(order[j - 1])])
            return {};
    if (std::is_sorted(order.begin(), order.end()))
        return {};
    return order;
}

tvSndFileInputModule::tvSndFileInputModule() : tvSndFileInputModule(moduleSndFileInput) {}

tvSndFileInputModule::tvSndFileInputModule(int moduleID) : tvInputModule(moduleID) {}

tvSndFileInputModule::~tvSndFileInputModule() {
    closeFile();
}

const char* tvSndFileInputModule::getModuleName() {
    return moduleName;
}

const char* tvSndFileInputModule::getLastError() {
    return lastErrorText();
}

bool tvSndFileInputModule::isAvailable() {
    return tvSndFileLibrary::isUsable();
}

void tvSndFileInputModule::getDescription(std::string& desc) {
    if (!file)
        return;
    const char* major = formatName(sndfile, info.format & SF_FORMAT_TYPEMASK);
    const char* subtype = formatName(sndfile, info.format & SF_FORMAT_SUBMASK);
    char text[256];
    std::snprintf(text, sizeof(text), "%s, %s, %u Hz, %u channels",
                  major ? major : "unknown format", subtype ? subtype : "unknown subformat",
                  unsigned(info.samplerate), unsigned(info.channels));
    desc = text;
}

void tvSndFileInputModule::getVersionString(std::string& version, int) {
    if (!isAvailable())
        return;
    // A library of its own: the registered instance is asked from any thread.
    tvSndFileLibrary library;
    if (!library.load())
        return;
    char text[versionBufferSize] = {};
    library.command(nullptr, SFC_GET_LIB_VERSION, text, sizeof(text));
    text[versionBufferSize - 1] = '\0';
    version = std::strlen(text) > versionPrefixLength ? text + versionPrefixLength : "";
}

tvInputModule* tvSndFileInputModule::cloneModule() {
    return new tvSndFileInputModule;
}

const char* tvSndFileInputModule::getFilterString() {
    // The registered instance is asked from the user-interface thread and from job workers;
    // the text must be complete before anyone sees it.
    std::call_once(filterStringBuilt, [this] {
        tvSndFileLibrary library;
        if (!library.load())
            return;
        int count = 0;
        library.command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
        for (int index = 0; index < count; ++index) {
            SF_FORMAT_INFO formatInfo{};
            formatInfo.format = index;
            if (library.command(nullptr, SFC_GET_FORMAT_MAJOR, &formatInfo, sizeof(formatInfo)) !=
                    0 ||
                !formatInfo.name || !formatInfo.extension)
                continue;
            if (strcasecmp(formatInfo.extension, excludedExtension) == 0)
                continue;
            filterString += std::string(formatInfo.name) + " [*." + formatInfo.extension + "]|*." +
                            formatInfo.extension + "|";
        }
    });
    return filterString.c_str();
}

int tvSndFileInputModule::initInput(const char* infilename, tvSettingsManager& mgr,
                                    tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    closeFile();
    framesRead = 0;
    bufferedFrames = 0;
    handedOutFrames = 0;
    info = SF_INFO{};
    clearLastError();

    if (!infilename)
        return fail(tvModuleError::noInputName);
    if (!sndfile.load())
        return fail(tvModuleError::sndfileMissing);
    file = openFile(infilename);
    if (!file) {
        setLastError(sndfile.strerror(nullptr));
        info = SF_INFO{};
        return -1;
    }

    if (isMpegSubtype(info.format)) {
        // What the MPEG module cannot open (libmad missing) is read by the library as before.
        auto mpeg = std::make_unique<tvMadMpegInputModule>();
        if (mpeg->initInput(infilename, mgr, trackinfo, samples) == 0)
            mpegDecoder = std::move(mpeg);
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        if (reader.file)
            readWaveTags(*reader.file, trackinfo);
        else
            readWaveTags(infilename, trackinfo);
    }
    if (mpegDecoder)
        return 0;

    const SubtypeRule* rule = findSubtypeRule(info.format);
    sampleWidth = rule ? rule->readWidth : 16;
    readsFloat = isFloatSubtype(info.format);
    channelOrder = waveChannelOrder(channelPositions(sndfile, file, info));
    frameScratch.assign(channelOrder.empty() ? 0 : size_t(info.channels) * sizeof(int32_t), 0);
    samples.setInputFormat(sampleWidth, info.samplerate, info.channels);
    // 8- and 24-bit files are handed over in wider words, float files as 32-bit integers.
    if (rule && rule->bitsPerSample > 0)
        samples.setSourceFormat(rule->bitsPerSample, isFloatSubtype(info.format));
    return 0;
}

void tvSndFileInputModule::getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) {
    if (!file)
        return;
    if (mpegDecoder) {
        mpegDecoder->getInfo(numChannels, bitrate, length, samplerate);
        return;
    }
    numChannels = info.channels;
    samplerate = info.samplerate;
    // Streams of unknown length (a damaged Ogg file, for one) report the largest count.
    if (info.samplerate > 0 && info.frames >= 0 && info.frames != SF_COUNT_MAX)
        length = int(
            std::min<sf_count_t>(info.frames / info.samplerate, std::numeric_limits<int>::max()));
    const SubtypeRule* rule = findSubtypeRule(info.format);
    if (!rule) {
        bitrate = -1;
    } else if (rule->bitsPerSecond) {
        bitrate = rule->bitsPerSecond;
    } else {
        // A damaged header's sample rate (up to 800 MHz from an AIFF) times the width does
        // not fit an int; such a file has no known bit rate.
        const long long bits = (long long)info.samplerate * rule->bitsPerSample;
        bitrate = bits >= 0 && bits <= std::numeric_limits<int>::max() ? int(bits) : -1;
    }
}

int tvSndFileInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!file)
        return fail(tvModuleError::inputNotOpen);
    if (mpegDecoder) {
        const int count = mpegDecoder->decodeSamples(samples);
        if (count < 0)
            setLastError(mpegDecoder->getLastError());
        framesRead += std::max(count, 0);
        return count;
    }
    if (handedOutFrames == bufferedFrames) {
        const sf_count_t count = readAhead();
        // The library ends a damaged stream with a count of 0 and keeps the reason aside.
        if (count < 0 || (count == 0 && sndfile.error(file) != SF_ERR_NO_ERROR)) {
            setLastError(sndfile.strerror(file));
            return count < 0 ? int(count) : -1;
        }
        bufferedFrames = count;
        handedOutFrames = 0;
    }
    const sf_count_t count = std::min<sf_count_t>(framesPerBlock, bufferedFrames - handedOutFrames);
    const size_t frameBytes = size_t(info.channels) * size_t(sampleWidth / 8);
    samples.putSamplesInterleaved(sampleBuffer.data() + size_t(handedOutFrames) * frameBytes,
                                  int(count));
    handedOutFrames += count;
    framesRead += count;
    return int(count);
}

sf_count_t tvSndFileInputModule::readAhead() {
    // Made at the first read: a file opened only for its facts (--info) needs none.
    if (sampleBuffer.empty())
        sampleBuffer.resize(size_t(info.channels) * framesPerRead * (sampleWidth / 8));
    if (readsFloat && floatBuffer.empty())
        floatBuffer.resize(size_t(info.channels) * framesPerRead);
    sf_count_t count = 0;
    if (readsFloat) {
        count = sndfile.readfDouble(file, floatBuffer.data(), framesPerRead);
        const size_t items = count > 0 ? size_t(count) * size_t(info.channels) : 0;
        if (sampleWidth == 32) {
            int32_t* target = reinterpret_cast<int32_t*>(sampleBuffer.data());
            for (size_t i = 0; i < items; ++i)
                target[i] = floatToInt32(floatBuffer[i]);
        } else {
            int16_t* target = reinterpret_cast<int16_t*>(sampleBuffer.data());
            for (size_t i = 0; i < items; ++i)
                target[i] = floatToInt16(floatBuffer[i]);
        }
    } else if (sampleWidth == 32) {
        count = sndfile.readfInt(file, reinterpret_cast<int*>(sampleBuffer.data()), framesPerRead);
    } else {
        count =
            sndfile.readfShort(file, reinterpret_cast<short*>(sampleBuffer.data()), framesPerRead);
    }
    if (count > 0 && !channelOrder.empty())
        putInWaveOrder(count);
    return count;
}

void tvSndFileInputModule::putInWaveOrder(sf_count_t frames) {
    const size_t sampleBytes = size_t(sampleWidth / 8);
    const size_t frameBytes = size_t(info.channels) * sampleBytes;
    char* frame = sampleBuffer.data();
    for (sf_count_t f = 0; f < frames; ++f, frame += frameBytes) {
        std::memcpy(frameScratch.data(), frame, frameBytes);
        for (size_t j = 0; j < channelOrder.size(); ++j)
            std::memcpy(frame + j * sampleBytes,
                        frameScratch.data() + size_t(channelOrder[j]) * sampleBytes, sampleBytes);
    }
}

float tvSndFileInputModule::percentDone() {
    if (mpegDecoder)
        return std::min(100.0f, mpegDecoder->percentDone());
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX)
        return 0;
    return float(std::min(100.0, double(framesRead) * 100.0 / double(info.frames)));
}

void tvSndFileInputModule::closeInput() {
    closeFile();
    openedFile = nullptr;
}

void tvSndFileInputModule::closeFile() {
    if (file)
        sndfile.close(file);
    file = nullptr;
    reader = FileReader{};
    mpegDecoder.reset();
    std::vector<char>().swap(sampleBuffer);
    std::vector<double>().swap(floatBuffer);
    channelOrder.clear();
    bufferedFrames = 0;
    handedOutFrames = 0;
}

SNDFILE* tvSndFileInputModule::openFile(const char* infilename) {
    reader = FileReader{};
    if (!openedFile || !openedFile->isOpen() || !sndfile.openVirtual ||
        !isNamedByHeader(*openedFile))
        return sndfile.open(infilename, SFM_READ, &info);
    reader.file = openedFile;
    static SF_VIRTUAL_IO io = {
        [](void* data) -> sf_count_t { return static_cast<FileReader*>(data)->file->size(); },
        [](sf_count_t offset, int whence, void* data) -> sf_count_t {
            auto* reader = static_cast<FileReader*>(data);
            const sf_count_t base = whence == SEEK_CUR   ? reader->position
                                    : whence == SEEK_END ? reader->file->size()
                                                         : 0;
            if (base + offset < 0)
                return -1;
            reader->position = base + offset;
            return reader->position;
        },
        [](void* into, sf_count_t count, void* data) -> sf_count_t {
            auto* reader = static_cast<FileReader*>(data);
            if (count <= 0)
                return 0;
            const int64_t got = reader->file->read(reader->position, into, size_t(count));
            if (got <= 0)
                return 0;
            reader->position += got;
            return got;
        },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* data) -> sf_count_t { return static_cast<FileReader*>(data)->position; }};
    SNDFILE* opened = sndfile.openVirtual(&io, SFM_READ, &info, &reader);
    if (!opened)
        reader = FileReader{};
    return opened;
}

void tvSndFileInputModule::readWaveTags(const char* filename, tvTrackInfo& trackinfo) {
    InputFile file;
    if (filename && file.open(filename))
        readWaveTags(file, trackinfo);
}

void tvSndFileInputModule::readWaveTags(InputFile& file, tvTrackInfo& trackinfo) {
    const int64_t fileSize = file.size();
    unsigned char block[tvTrackInfo::id3v1Size];
    if (fileSize >= int64_t(sizeof(block)) &&
        file.read(fileSize - int64_t(sizeof(block)), block, sizeof(block)) ==
            int64_t(sizeof(block)) &&
        Id3Layout::beginsWithV1(block))
        trackinfo.setId3v1Tag(block);

    unsigned char header[12];
    if (file.read(0, header, sizeof(header)) != int64_t(sizeof(header)) ||
        std::memcmp(header, "RIFF", 4) != 0 ||
        strncasecmp(reinterpret_cast<const char*>(header) + 8, "wave", 4) != 0)
        return;

    // 64-bit positions: a RIFF size of 0xFFFFFFFF (length unknown when written) plus 8 must
    // not wrap, and a chunk size is never a step backwards, so every step moves forward.
    const int64_t riffEnd = int64_t(littleEndian32(header + 4)) + 8;
    const int64_t end = std::min(riffEnd, fileSize);
    int64_t position = sizeof(header);
    while (position + 8 <= end) {
        unsigned char chunk[8];
        if (file.read(position, chunk, sizeof(chunk)) != int64_t(sizeof(chunk)) ||
            Id3Layout::beginsWithV1(chunk))
            return;
        const uint32_t size = littleEndian32(chunk + 4);
        position += 8;
        if (std::memcmp(chunk, "id3 ", 4) == 0) {
            if (size != sizeof(block) ||
                file.read(position, block, sizeof(block)) != int64_t(sizeof(block)))
                return;
            if (Id3Layout::beginsWithV1(block))
                trackinfo.setId3v1Tag(block);
            position += sizeof(block);
            continue;
        }
        position += size;
        if (position > fileSize)
            return;
        // RIFF pads odd-sized chunks with a zero byte; some writers leave it out, and no
        // chunk identifier begins with a zero byte.
        unsigned char pad = 1;
        if (size % 2 != 0 && position < fileSize && file.read(position, &pad, 1) == 1 && pad == 0)
            ++position;
    }
}
