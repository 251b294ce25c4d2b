/*
 * Decodes AAC and Apple Lossless audio from MPEG-4 files through FFmpeg libraries loaded at run
 * time. initInput() goes through fixed steps: openStream() picks the track and opens its decoder,
 * checkIndex() compares the index with the file size and adds up the audio bytes,
 * chooseSampleFormat() decodes the first frame to learn the real output format, and readTags()
 * copies the tags. That first frame stays pending until decodeSamples() hands it on; further
 * frames come from nextFrame() and pass through interleaveFrame() to the sample container. When a
 * step of opening fails, closeInput() undoes all of it, so outside initInput() a non-null decoder
 * means an open input.
 */
#include "tvM4aInputModule.h"

#include "Id3v1Genres.h"
#include "InputFile.h"
#include "tvSampleContainer.h"
#include "tvTrackInfo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <utility>

namespace {

constexpr const char* moduleName = "M4A Decoder";
constexpr const char* filterString = "MPEG-4 Audio Files [*.m4a, *.mp4, *.m4b]|*.m4a;*.mp4;*.m4b|";
constexpr const char* libraryMissingText =
    "The FFmpeg libraries (libavformat, libavcodec) cannot be loaded.";
constexpr const char* notMp4Text =
    "The file is not an MPEG-4 audio file, or its index (moov box) is damaged.";
constexpr const char* truncatedText =
    "The file is truncated: its audio data ends before the last frame its index lists.";
constexpr int maxChannels = 8;
// A file that ends this many frames before its stated length has lost audio: more than the
// longest AAC frame with its decoder delay.
constexpr long long lengthSlack = 4096;
constexpr size_t descriptionLimit = 255;

bool isOurCodec(AVCodecID id) {
    return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_ALAC;
}

// Full scale is 32768, so 0.5 becomes 16384 and -1.0 becomes -32768. 1.0 would be 32768, one more
// than 16 bits hold, and is limited to 32767, as are louder samples that lossy decoding can
// produce.
int16_t floatTo16(float value) {
    const float scaled = std::nearbyint(value * 32768.0f);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

tvM4aInputModule::tvM4aInputModule() : tvInputModule(moduleM4aInput) {}

tvM4aInputModule::~tvM4aInputModule() {
    closeInput();
}

const char* tvM4aInputModule::getModuleName() {
    return moduleName;
}

const char* tvM4aInputModule::getLastError() {
    return lastErrorText();
}

bool tvM4aInputModule::isAvailable() {
    tvFfmpegLibrary probe;
    // An FFmpeg build may lack single components, so both decoders and the demuxer are looked up
    // as well.
    return probe.load() && probe.findDecoder(AV_CODEC_ID_AAC) &&
           probe.findDecoder(AV_CODEC_ID_ALAC) && probe.findInputFormat("mov");
}

void tvM4aInputModule::getDescription(std::string& desc) {
    if (!decoder)
        return;
    char text[descriptionLimit + 1];
    if (lossless)
        std::snprintf(text, sizeof(text), "Apple Lossless, %u kbps, %u Hz, %u channels, %u bit",
                      unsigned(bitrate / 1000), unsigned(samplerate), unsigned(channels),
                      unsigned(sourceBits));
    else
        std::snprintf(text, sizeof(text), "AAC in MPEG-4, %u kbps, %u Hz, %u channels",
                      unsigned(bitrate / 1000), unsigned(samplerate), unsigned(channels));
    desc = text;
}

void tvM4aInputModule::getVersionString(std::string& version, int) {
    tvFfmpegLibrary library;
    if (library.load())
        version = library.versionInfo();
}

tvInputModule* tvM4aInputModule::cloneModule() {
    return new tvM4aInputModule;
}

const char* tvM4aInputModule::getFilterString() {
    return filterString;
}

// Judges by content, not by the name's extension: the first eight bytes must be the header of a
// "ftyp" box. A shorter file is not claimed.
bool tvM4aInputModule::claimsFile(const char* filename) {
    // Only plain files: reading the start of a pipe would take it from the decoder that reads
    // the stream (and opening one waits for its writer).
    std::error_code error;
    if (!filename || !std::filesystem::is_regular_file(filename, error))
        return false;
    FILE* file = std::fopen(filename, "rb");
    if (!file)
        return false;
    unsigned char start[8] = {};
    const bool whole = std::fread(start, 1, sizeof(start), file) == sizeof(start);
    std::fclose(file);
    return whole && beginsWithFileType(start);
}

// The same test for a file that is already open, reading through the given InputFile.
bool tvM4aInputModule::claimsFile(const char* filename, InputFile& file) {
    unsigned char start[8] = {};
    return filename && file.read(0, start, sizeof(start)) == sizeof(start) &&
           beginsWithFileType(start);
}

// Expects eight readable bytes: a big-endian box size, then the box type. 00 00 00 20 "ftyp" is a
// box of 32 bytes. The size includes this header, so a value under 8 cannot be the plain size of a
// box.
bool tvM4aInputModule::beginsWithFileType(const unsigned char* start) {
    const uint32_t boxSize =
        uint32_t(start[0]) << 24 | uint32_t(start[1]) << 16 | uint32_t(start[2]) << 8 | start[3];
    return std::memcmp(start + 4, "ftyp", 4) == 0 && boxSize >= 8;
}

// Returns 0 or a negative code. The code -2 goes with messages about the file's content, such as
// an empty, damaged or unsupported file; the other failures use the default of fail().
int tvM4aInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo& trackinfo,
                                tvSampleContainer& samples) {
    closeInput();
    clearLastError();
    if (!infilename)
        return fail(tvModuleError::noInputName);
    if (!ffmpeg.load())
        return fail(libraryMissingText);
    std::error_code error;
    const uintmax_t fileSize = std::filesystem::file_size(infilename, error);
    if (error)
        return fail(tvModuleError::openInput);
    if (fileSize == 0)
        return fail("The file is empty.", -2);

    int result = openStream(infilename);
    // Each step needs the one before: checkIndex() uses the stream openStream() chose, and
    // chooseSampleFormat() uses its decoder and the byte count from checkIndex().
    if (result >= 0)
        result = checkIndex(fileSize);
    if (result >= 0)
        result = chooseSampleFormat(samples);
    if (result < 0) {
        // Text and code of the failed step are kept across the cleanup and then reported again.
        const std::string text = lastErrorText();
        closeInput();
        return fail(text, result);
    }
    readTags(trackinfo);
    return 0;
}

// Opens the container, selects the first AAC or Apple Lossless track and sets up its decoder. On
// failure it leaves what it has allocated to initInput(), which calls closeInput(). streamIndex
// must be -1 on entry, as closeInput() leaves it.
int tvM4aInputModule::openStream(const char* infilename) {
    // Only the MPEG-4 demuxer: another format that happens to carry an .m4a name is not read
    // as if it were one.
    int result = ffmpeg.openInput(&format, infilename, ffmpeg.findInputFormat("mov"), nullptr);
    if (result < 0) {
        format = nullptr;
        if (result == AVERROR(ENOENT) || result == AVERROR(EACCES))
            return fail(tvModuleError::openInput);
        return fail(notMp4Text, -2);
    }
    // Kept only for the error message, to name the codec of a file whose audio is of another kind.
    const AVStream* firstAudio = nullptr;
    bool video = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO)
            video = true;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (!firstAudio)
                firstAudio = stream;
            // The first fitting track wins: with video, AC-3 and AAC as tracks 0, 1 and 2,
            // streamIndex becomes 2.
            if (streamIndex < 0 && isOurCodec(parameters->codec_id))
                streamIndex = int(i);
        }
    }
    if (streamIndex < 0) {
        if (firstAudio)
            return fail(
                std::string("The file holds no AAC or Apple Lossless audio: its audio is ") +
                    ffmpeg.codecName(firstAudio->codecpar->codec_id) + ".",
                -2);
        // Without any track it knows, the index is damaged or describes something else.
        return fail(
            video ? "The file holds only video, no AAC or Apple Lossless audio." : notMp4Text, -2);
    }
    // The demuxer passes over the other tracks instead of reading their frames.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    AVStream* stream = format->streams[streamIndex];
    const AVCodec* codec = ffmpeg.findDecoder(stream->codecpar->codec_id);
    decoder = codec ? ffmpeg.allocContext(codec) : nullptr;
    packet = ffmpeg.packetAlloc();
    frame = ffmpeg.frameAlloc();
    if (!decoder || !packet || !frame)
        return fail("The decoder ran out of memory.");
    lossless = stream->codecpar->codec_id == AV_CODEC_ID_ALAC;
    // Gives the decoder the unit of the packets' timestamps; it has to be known before decoding
    // starts.
    decoder->pkt_timebase = stream->time_base;
    // The parameters carry the codec's setup data from the file header, so they are copied before
    // the codec is opened.
    if (ffmpeg.parametersToContext(decoder, stream->codecpar) < 0 ||
        ffmpeg.openCodec(decoder, codec, nullptr) < 0)
        return fail(lossless ? "The Apple Lossless stream's setup is damaged."
                             : "The AAC stream's setup is damaged.",
                    -2);
    return 0;
}

// Finds a cut-off file before any time is spent on encoding it. The index lists position and size
// of each frame; in a file of 1,000,000 bytes an entry of 300 bytes at 999,800 would end at
// 1,000,100, so audio is missing.
int tvM4aInputModule::checkIndex(uintmax_t fileSize) {
    AVStream* stream = format->streams[streamIndex];
    const int entries = ffmpeg.indexEntryCount(stream);
    if (entries <= 0)
        return fail("The file's audio track holds no frames.", -2);
    audioBytes = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = ffmpeg.indexEntry(stream, i);
        if (!entry || entry->pos < 0 || uintmax_t(entry->pos) + unsigned(entry->size) > fileSize)
            return fail(truncatedText, -2);
        // Counts the audio frames alone, so cover art and tags do not raise the bitrate computed
        // from the sum.
        audioBytes += unsigned(entry->size);
    }
    return 0;
}

// Fixes the output format, the length and the bitrate for the whole file and declares the format
// to the sample container. decodeSamples() later refuses frames that differ from it.
int tvM4aInputModule::chooseSampleFormat(tvSampleContainer& samples) {
    // The first frame tells what the decoder gives: SBR doubles the rate the header names.
    const int got = nextFrame();
    if (got < 0)
        return got;
    if (got == 0)
        return fail("The file's audio track holds no frames.", -2);
    // The frame just decoded is the start of the audio. decodeSamples() takes it before it asks
    // for another; otherwise the beginning would be lost.
    framePending = true;
    channels = frame->ch_layout.nb_channels;
    samplerate = frame->sample_rate;
    frameFormat = frame->format;
    if (channels < 1 || channels > maxChannels || samplerate <= 0) {
        char text[descriptionLimit + 1];
        std::snprintf(text, sizeof(text),
                      "The stream has %d channels at %d Hz; the decoder takes one to %d channels.",
                      channels, samplerate, maxChannels);
        return fail(text, -2);
    }
    // Floating-point and 16-bit samples leave as 16 bits. 32-bit words keep the depth the decoder
    // names, or count as 32 bits if it names none between 17 and 32.
    switch (frameFormat) {
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S16:
        sourceBits = 16;
        break;
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S32:
        // The decoder puts deeper samples at the top of 32-bit words.
        sourceBits = decoder->bits_per_raw_sample > 16 && decoder->bits_per_raw_sample <= 32
                         ? decoder->bits_per_raw_sample
                         : 32;
        break;
    default:
        return fail("The decoder gives a sample format this module does not take.", -2);
    }
    // Rounded up to whole bytes: 20-bit samples travel in 3 bytes and are declared as 24 bits, and
    // the container is then told of the 20 bits they really have.
    sampleBytes = (sourceBits + 7) / 8;
    samples.setInputFormat(sampleBytes * 8, samplerate, channels);
    if (sourceBits != sampleBytes * 8)
        samples.setSourceFormat(sourceBits, false);

    const AVStream* stream = format->streams[streamIndex];
    // Durations are converted to frames at the output rate. With SBR a track may count in 1/22050
    // s while the decoder gives 44100 Hz; 220500 units then make 441000 frames. The container's
    // own duration serves when the track has none, and 0 stands for an unknown length.
    long long duration = 0;
    if (stream->duration > 0)
        duration = ffmpeg.rescaleQ(stream->duration, stream->time_base, AVRational{1, samplerate});
    else if (format->duration > 0)
        duration = ffmpeg.rescaleQ(format->duration, AVRational{1, AV_TIME_BASE},
                                   AVRational{1, samplerate});
    totalFrames = std::max(duration, 0LL);
    // Without an edit list, iTunes' gapless note gives the length: FFmpeg skips the delay it
    // names but leaves the padding at the end.
    const long long notedFrames = gaplessLength();
    // The note can only shorten the audio or supply a length that is otherwise unknown; a note
    // longer than the track is ignored.
    if (notedFrames > 0 && (totalFrames == 0 || notedFrames < totalFrames))
        totalFrames = notedFrames;
    // 4,000,000 bytes of audio over 11,025,000 frames at 44100 Hz, which is 250 seconds, give
    // 128,000 bits per second. The limit of 2e9 keeps the result within an int. Without a length
    // the rate stated in the file is used.
    bitrate = totalFrames > 0
                  ? int(std::min<double>(
                        double(audioBytes) * 8.0 * samplerate / double(totalFrames), 2e9))
                  : int(stream->codecpar->bit_rate);
    decodedFrames = 0;
    return 0;
}

long long tvM4aInputModule::gaplessLength() const {
    // " 00000000 00000840 000001CA 00000000001B9A96 ...": delay, padding, sample count in hex.
    const AVDictionaryEntry* note = ffmpeg.dictGet(format->metadata, "iTunSMPB", nullptr, 0);
    if (!note || !note->value)
        return 0;
    // All four numbers must be present, though only the last is used: 1B9A96 is 1809046 frames. A
    // missing or incomplete note, or a count too large for the signed type, gives 0, which the
    // caller takes as no note.
    unsigned long long fields[4] = {};
    if (std::sscanf(note->value, "%llx %llx %llx %llx", &fields[0], &fields[1], &fields[2],
                    &fields[3]) != 4)
        return 0;
    return fields[3] <= uint64_t(INT64_MAX) ? (long long)(fields[3]) : 0;
}

void tvM4aInputModule::readTags(tvTrackInfo& trackinfo) {
    // Gives an empty text for a missing tag, so the code below needs no null checks.
    auto value = [this](const char* key) -> std::string {
        const AVDictionaryEntry* entry = ffmpeg.dictGet(format->metadata, key, nullptr, 0);
        return entry && entry->value ? entry->value : "";
    };
    const std::pair<TrackTextType, const char*> texts[] = {{textTitle, "title"},
                                                           {textArtist, "artist"},
                                                           {textAlbum, "album"},
                                                           {textComment, "comment"}};
    for (const auto& [type, key] : texts) {
        const std::string text = value(key);
        // Empty tags are skipped, so they do not overwrite what trackinfo already holds.
        if (!text.empty())
            trackinfo.setTextInfo(type, text);
    }
    const std::string date = value("date");
    // Dates may be full timestamps: "2004-05-17" is stored as "2004".
    if (!date.empty())
        trackinfo.setTextInfo(textYear, date.substr(0, 4));
    // "3/12": the number alone.
    const long track = std::strtol(value("track").c_str(), nullptr, 10);
    // A missing or non-numeric track tag parses as 0 and is left out.
    if (track > 0)
        trackinfo.setTextInfo(textTrack, std::to_string(track));
    const int genre = Id3v1Genres::numberOf(value("genre"));
    // Genre 0 is a valid number; only a negative result means that there is none to store.
    if (genre >= 0)
        trackinfo.setTextInfo(textGenre, std::to_string(genre));
}

void tvM4aInputModule::getInfo(int& numChannels, int& rate, int& length, int& rateHz) {
    if (!decoder)
        return;
    numChannels = channels;
    rate = bitrate;
    // An unknown length leaves the caller's value as it is.
    if (totalFrames > 0)
        length = int(totalFrames / samplerate);
    rateHz = samplerate;
}

// Delivers the next non-empty frame in frame: 1 for a frame, 0 at the end, negative after fail().
// The decoder is asked first and gets a new packet only when it has nothing ready, since one
// packet need not give exactly one frame. The caller releases the frame when it has used it.
int tvM4aInputModule::nextFrame() {
    for (;;) {
        int result = ffmpeg.receiveFrame(decoder, frame);
        if (result >= 0) {
            if (frame->nb_samples > 0)
                return 1;
            ffmpeg.frameUnref(frame);
            continue;
        }
        if (result == AVERROR_EOF)
            return 0;
        // EAGAIN asks for more input. Once the decoder has been flushed there is none to give, so
        // the answer then counts as an error instead of repeating the loop forever.
        if (result != AVERROR(EAGAIN) || flushed)
            return fail(lossless ? "The file is damaged: an Apple Lossless frame cannot be decoded."
                                 : "The file is damaged: an AAC frame cannot be decoded.",
                        -2);
        result = ffmpeg.readFrame(format, packet);
        if (result == AVERROR_EOF) {
            // The null packet tells the decoder that the input is over. It then gives out the
            // frames it still holds and finally AVERROR_EOF, which ends the loop above.
            flushed = true;
            ffmpeg.sendPacket(decoder, nullptr);
            continue;
        }
        if (result < 0)
            return fail("The file cannot be read to its end: " + ffmpeg.errorText(result) + ".",
                        -2);
        if (packet->stream_index != streamIndex) {
            ffmpeg.packetUnref(packet);
            continue;
        }
        // The demuxer sets this flag on a packet it could read only in part.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            ffmpeg.packetUnref(packet);
            return fail(truncatedText, -2);
        }
        result = ffmpeg.sendPacket(decoder, packet);
        // The decoder keeps its own reference to the data it needs, so the packet is released at
        // once, whether sending succeeded or not.
        ffmpeg.packetUnref(packet);
        if (result < 0 && result != AVERROR(EAGAIN))
            return fail(lossless ? "The file is damaged: an Apple Lossless frame cannot be decoded."
                                 : "The file is damaged: an AAC frame cannot be decoded.",
                        -2);
    }
}

// Converts the whole current frame into interleaved, with the channels of one frame side by side
// and sampleBytes bytes per sample. The frame must have the format chosen at opening, because the
// buffer size and the reading of the data depend on it.
void tvM4aInputModule::interleaveFrame() {
    const size_t frames = size_t(frame->nb_samples);
    const size_t count = frames * size_t(channels);
    interleaved.resize(count * size_t(sampleBytes));
    // Planar formats hold one array per channel; the others hold a single array that is already
    // interleaved.
    const bool planar = frameFormat == AV_SAMPLE_FMT_FLTP || frameFormat == AV_SAMPLE_FMT_S16P ||
                        frameFormat == AV_SAMPLE_FMT_S32P;
    // Sample i of channel c, wherever the frame keeps it.
    auto source = [&](int c, size_t i, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        return planar ? reinterpret_cast<const T*>(frame->extended_data[c])[i]
                      : reinterpret_cast<const T*>(
                            frame->extended_data[0])[i * size_t(channels) + size_t(c)];
    };
    uint8_t* target = interleaved.data();
    switch (frameFormat) {
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_FLT: {
        auto* out = reinterpret_cast<int16_t*>(target);
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                *out++ = floatTo16(source(c, i, static_cast<const float*>(nullptr)));
        break;
    }
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S16: {
        auto* out = reinterpret_cast<int16_t*>(target);
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                *out++ = source(c, i, static_cast<const int16_t*>(nullptr));
        break;
    }
    default: {
        // The top sampleBytes bytes of each 32-bit word, little-endian.
        const int shift = 32 - sampleBytes * 8;
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                const uint32_t word =
                    uint32_t(source(c, i, static_cast<const int32_t*>(nullptr))) >> shift;
                for (int b = 0; b < sampleBytes; ++b)
                    *target++ = uint8_t(word >> (8 * b));
            }
        break;
    }
    }
}

// Hands on at most one decoded frame per call and returns its length in samples per channel, 0 at
// the end or a negative code.
int tvM4aInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!decoder)
        return fail(tvModuleError::inputNotOpen);
    if (!framePending) {
        const int got = nextFrame();
        if (got < 0)
            return got;
        if (got == 0) {
            // With 1,000,000 frames stated, an end after 990,000 is an error, as 994,096 is still
            // short; an end after 996,000 is accepted. The check is skipped when the length is
            // unknown.
            if (totalFrames > 0 && decodedFrames + lengthSlack < totalFrames) {
                char text[descriptionLimit + 1];
                std::snprintf(text, sizeof(text),
                              "The file is damaged: its audio ends %lld frames before its "
                              "stated length.",
                              totalFrames - decodedFrames);
                return fail(text, -2);
            }
            return 0;
        }
    }
    framePending = false;
    // The container was told one format at opening, so a frame of another layout or rate could not
    // be passed on correctly.
    if (frame->format != frameFormat || frame->ch_layout.nb_channels != channels ||
        frame->sample_rate != samplerate)
        return fail("The stream's format changes within the file.", -2);
    // The decoder hands out the encoder's padding at the end as well; the track's duration
    // (the edit list's, when there is one) ends the audio.
    int frames = frame->nb_samples;
    // With 1,000,000 frames in total and 999,424 delivered, a frame of 1024 is cut to 576. The
    // next frame is then cut to nothing, which the test below reports as the end.
    if (totalFrames > 0)
        frames = int(std::min<long long>(frames, totalFrames - decodedFrames));
    if (frames <= 0) {
        ffmpeg.frameUnref(frame);
        return 0;
    }
    interleaveFrame();
    // Released only now, because interleaveFrame() reads from it; the samples are passed on from
    // the module's own buffer.
    ffmpeg.frameUnref(frame);
    samples.putSamplesInterleaved(interleaved.data(), frames);
    decodedFrames += frames;
    return frames;
}

float tvM4aInputModule::percentDone() {
    // Without a known length there is no share to compute, so progress stays at 0.
    if (totalFrames <= 0)
        return 0.0f;
    return float(std::min(100.0, double(decodedFrames) * 100.0 / double(totalFrames)));
}

void tvM4aInputModule::closeInput() {
    // Nothing can have been allocated before the library was loaded, and without it the free
    // functions cannot be called.
    if (ffmpeg.isLoaded()) {
        ffmpeg.frameFree(&frame);
        ffmpeg.packetFree(&packet);
        ffmpeg.freeContext(&decoder);
        ffmpeg.closeInput(&format);
    }
    frame = nullptr;
    packet = nullptr;
    decoder = nullptr;
    format = nullptr;
    // openStream() relies on the -1 to recognise that no track is chosen yet; a leftover index
    // would make it keep the previous file's track number.
    streamIndex = -1;
    framePending = false;
    // A flag left set would make nextFrame() take the first request for data in the next file as
    // damage.
    flushed = false;
    totalFrames = 0;
    decodedFrames = 0;
}
