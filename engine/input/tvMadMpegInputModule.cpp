#include "tvMadMpegInputModule.h"

#include "Id3Layout.h"
#include "SettingsVariable.h"
#include "tvMpegHeaderParser.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr const char* moduleName = "MAD MPEG Audio File Decoder";
constexpr const char* filterString =
    "MP3 Files [*.mp3]|*.mp3|MPEG Files [*.mp2, *.mpg]|*.mp2;*.mpg|";
constexpr const char* libraryName = "libmad.dll";

constexpr const char* errorNotMpeg = "file is not a valid MPEG file";
constexpr const char* errorInternal = "libmad internal nonrecoverable error";
constexpr const char* errorLibrary = "libmad.dll cannot be loaded";

constexpr int sampleBits = 32;
constexpr int maxFailedChunks = 32;
constexpr size_t chunkSize = tvMadMpegInputModule::inputBufferSize;
constexpr size_t scanWindowSize = 2 * chunkSize;
// A stream counts as MPEG audio once this many frames follow each other, found within the
// searched length behind the first frame.
constexpr int confirmingFrames = 8;
constexpr size_t confirmLength = maxFailedChunks * chunkSize;
constexpr size_t firstLookLength = 8 * chunkSize;
// Enough for the confirming frames at the largest frame size.
constexpr size_t probeLength = confirmingFrames * chunkSize;
constexpr size_t id3v1Size = Id3Layout::v1Size;
constexpr size_t descriptionSize = 256; // 255 characters and the terminator
// The chunks of a RIFF WAVE file before its data are looked for in its first bytes.
constexpr size_t riffHeaderLook = 64 * 1024;
// Samples that a decoder's synthesis puts before the first encoded one, as LAME counts them
// (and mpg123 and FFmpeg trim them with the encoder's delay).
constexpr uint64_t decoderDelay = 529;

// libmad's fixed point has 28 fraction bits; 1.0 is full scale.
constexpr mad_fixed_t fixedMax = MAD_F_ONE - 1;
constexpr mad_fixed_t fixedMin = -MAD_F_ONE;
constexpr mad_fixed_t fixedToInt32Factor = 8; // 28 fraction bits to 31

// The exported texts of the library; each is a char array, so the symbol is the text.
const char* versionSymbol(int special) {
    switch (special) {
    case 1:
        return "mad_copyright";
    case 2:
        return "mad_author";
    case 3:
        return "mad_build";
    default:
        return "mad_version";
    }
}

const char* modeText(const mad_header& header) {
    switch (header.mode) {
    case MAD_MODE_SINGLE_CHANNEL:
        return "Mono";
    case MAD_MODE_JOINT_STEREO:
        // Only Layer III's mode extension names the joint stereo tools (intensity 1, M/S 2).
        if (header.layer == MAD_LAYER_III) {
            switch (header.mode_extension & 3) {
            case 3:
                return "Joint Stereo (Mixed)";
            case 1:
                return "Joint Stereo (Intensity)";
            case 2:
                return "Joint Stereo (Mid/Side)";
            }
        }
        return "Joint Stereo";
    default:
        return "Stereo";
    }
}

const char* versionText(unsigned samplerate) {
    if (samplerate <= 12000)
        return "2.5";
    if (samplerate >= 16000 && samplerate <= 24000)
        return "2";
    return "1";
}

int channelsOf(const mad_header& header) {
    return header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
}

// Whether two decoded headers describe frames of the same stream format.
bool sameFormat(const mad_header& a, const mad_header& b) {
    constexpr int versionFlags = MAD_FLAG_LSF_EXT | MAD_FLAG_MPEG_2_5_EXT;
    return a.layer == b.layer && a.samplerate == b.samplerate && channelsOf(a) == channelsOf(b) &&
           (a.flags & versionFlags) == (b.flags & versionFlags);
}

} // namespace

tvMadMpegInputModule::tvMadMpegInputModule() : tvInputModule(moduleMadMpegInput) {}

tvMadMpegInputModule::~tvMadMpegInputModule() {
    closeInput();
}

const char* tvMadMpegInputModule::getModuleName() {
    return moduleName;
}

const char* tvMadMpegInputModule::getLastError() {
    return lastErrorText();
}

bool tvMadMpegInputModule::isAvailable() {
    tvDynamicLibrary probe;
    return probe.load(libraryName);
}

void tvMadMpegInputModule::getDescription(std::string& desc) {
    if (streamKnown)
        desc = describeHeader(streamHeader);
}

void tvMadMpegInputModule::getVersionString(std::string& version, int special) {
    // A library of its own: the registered instance is asked from any thread.
    tvDynamicLibrary probe;
    if (!probe.load(libraryName))
        return;
    const char* text = static_cast<const char*>(probe.symbol(versionSymbol(special)));
    version = text ? text : "";
}

tvInputModule* tvMadMpegInputModule::cloneModule() {
    return new tvMadMpegInputModule;
}

const char* tvMadMpegInputModule::getFilterString() {
    return filterString;
}

std::string tvMadMpegInputModule::describeHeader(const mad_header& header) {
    char text[descriptionSize];
    std::snprintf(text, sizeof(text), "MPEG-%s Layer %u, %u kbps, %u Hz, %s%s",
                  versionText(header.samplerate), unsigned(header.layer),
                  unsigned(header.bitrate / 1000), header.samplerate, modeText(header),
                  (header.flags & MAD_FLAG_MC_EXT) ? ", Multichannel" : "");
    return text;
}

void tvMadMpegInputModule::convertSamples(mad_fixed_t* samples, int count) {
    for (int i = 0; i < count; ++i)
        samples[i] = std::clamp(samples[i], fixedMin, fixedMax) * fixedToInt32Factor;
}

bool tvMadMpegInputModule::loadLibrary() {
    if (library.isLoaded() && mad.streamInit)
        return true;
    return library.load(libraryName, {{"mad_stream_init", mad.streamInit},
                                      {"mad_stream_buffer", mad.streamBuffer},
                                      {"mad_stream_skip", mad.streamSkip},
                                      {"mad_stream_finish", mad.streamFinish},
                                      {"mad_header_init", mad.headerInit},
                                      {"mad_header_decode", mad.headerDecode},
                                      {"mad_frame_init", mad.frameInit},
                                      {"mad_frame_decode", mad.frameDecode},
                                      {"mad_frame_mute", mad.frameMute},
                                      {"mad_frame_finish", mad.frameFinish},
                                      {"mad_synth_init", mad.synthInit},
                                      {"mad_synth_frame", mad.synthFrame}});
}

int tvMadMpegInputModule::initInput(const char* infilename, tvSettingsManager& mgr,
                                    tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    closeInput();
    streamKnown = false;
    samplesDecoded = 0;
    totalSamples = 1;
    streamPosition = 0;
    trimming = false;

    if (!infilename || !file.open(infilename, std::ios::in | std::ios::binary))
        return fail(tvModuleError::openInput);
    if (!loadLibrary()) {
        file.close();
        return fail(errorLibrary);
    }
    const std::streampos end = file.pubseekoff(0, std::ios::end, std::ios::in);
    fileSize = end < 0 ? 0 : int64_t(end);
    readId3v1Tag(trackinfo);
    const int64_t dataStart = findRiffData();

    // The first sync word is taken as the search finds it, but a file whose bytes only now
    // and then look like a sync word (PCM audio under a wrong name) would decode as noise.
    const int64_t firstFrame = findFirstAudioFrame(dataStart);
    mad_header chainHeader;
    chainStart = firstFrame < 0 ? -1 : confirmingChain(firstFrame, chainHeader);
    if (chainStart < 0) {
        file.close();
        return fail(errorNotMpeg);
    }
    // The stream is described by frames that libmad decoded: a first frame outside the chain
    // that confirmed the stream has a damaged header (one flipped bit can name another
    // sample rate, layer, channel mode or bit rate), and the chain wins.
    streamHeader = firstHeaderDecoded && chainStart == firstFrame ? firstHeader : chainHeader;
    // Decoding starts at the first frame unless its header is of another stream: then it is
    // a damaged header or bytes that pass for one (behind a damaged Info frame), and libmad,
    // led by its length, would pass over frames of the stream.
    const int64_t decodeStart =
        firstHeaderDecoded && sameFormat(firstHeader, chainHeader) ? firstFrame : chainStart;
    findLength(decodeStart, mgr.getValue(SettingsID::mpegTrimGapless) != 0);

    declaredChannels = channelsOf(streamHeader);
    samples.setInputFormat(sampleBits, int(streamHeader.samplerate), declaredChannels);
    file.pubseekpos(decodeStart, std::ios::in);
    readPosition = decodeStart;
    bufferOffset = decodeStart;
    mad.streamInit(&stream);
    mad.frameInit(&frame);
    mad.synthInit(&synth);
    endOfFile = false;
    decoding = true;
    streamKnown = true;
    return 0;
}

void tvMadMpegInputModule::readId3v1Tag(tvTrackInfo& trackinfo) {
    hasId3v1Tag = false;
    if (fileSize < int64_t(id3v1Size))
        return;
    unsigned char block[id3v1Size];
    file.pubseekpos(fileSize - int64_t(id3v1Size), std::ios::in);
    if (file.sgetn(reinterpret_cast<char*>(block), id3v1Size) == std::streamsize(id3v1Size) &&
        Id3Layout::beginsWithV1(block)) {
        hasId3v1Tag = true;
        trackinfo.setId3v1Tag(block);
    }
}

// MPEG data in a RIFF WAVE file (an MP3 encoder's wave output): only the data chunk is
// searched and decoded, to its end. Returns where the search starts.
int64_t tvMadMpegInputModule::findRiffData() {
    dataEnd = std::numeric_limits<int64_t>::max();
    riffSampleCount = 0;
    // Most files are no RIFF files: their first 12 bytes tell.
    constexpr size_t riffStart = 12;
    unsigned char start[riffStart];
    file.pubseekpos(0, std::ios::in);
    if (fileSize < int64_t(riffStart) ||
        file.sgetn(reinterpret_cast<char*>(start), riffStart) != std::streamsize(riffStart) ||
        std::memcmp(start, "RIFF", 4) != 0)
        return 0;
    std::vector<unsigned char> head(size_t(std::min<int64_t>(fileSize, riffHeaderLook)));
    std::memcpy(head.data(), start, riffStart);
    const std::streamsize rest = file.sgetn(reinterpret_cast<char*>(head.data() + riffStart),
                                            std::streamsize(head.size() - riffStart));
    const size_t got = riffStart + size_t(std::max<std::streamsize>(rest, 0));
    const tvMpegHeaderParser::RiffMpegData riff =
        tvMpegHeaderParser::findRiffMpegData(head.data(), got, uint64_t(fileSize));
    if (!riff.found)
        return 0;
    dataEnd = int64_t(riff.offset + riff.size);
    riffSampleCount = riff.sampleCount;
    return int64_t(riff.offset);
}

// Finds the first frame that carries audio: the first frame after the ID3v2 tags, or the
// one after it when that is a Xing/Info frame (which holds the stream's length, no sound).
// Leaves its header in firstHeader when libmad decodes it, and the Xing/Info header in
// xing; -1 when there is none.
int64_t tvMadMpegInputModule::findFirstAudioFrame(int64_t position) {
    mad.streamInit(&scanStream);
    scanWindow.assign(scanWindowSize, 0);
    windowOffset = 0;
    windowFilled = 0;
    windowAtEnd = file.pubseekpos(0, std::ios::in) != std::streampos(0);
    firstHeaderDecoded = false;
    xing = tvMpegHeaderParser::XingHeader{};

    int64_t searchPosition = position;
    bool xingSeen = false;
    int64_t candidate = -1;
    for (;;) {
        candidate = searchFrame(searchPosition);
        if (candidate < 0)
            break;
        const unsigned char* chunk = nullptr;
        const size_t length = viewChunk(candidate, chunk);
        // A header that libmad rejects may hold values outside its enumerations (layer 4):
        // only a decoded one is kept.
        mad_header header;
        mad.headerInit(&header);
        const bool decoded = decodesAsHeader(chunk, header);
        if (decoded)
            firstHeader = header;
        firstHeaderDecoded = decoded;
        if (xingSeen) {
            if (decoded)
                break;
            searchPosition = candidate + 1;
            continue;
        }
        const tvMpegHeaderParser::XingHeader found =
            tvMpegHeaderParser::readXingHeader(chunk, length);
        if (!found.found)
            break;
        xing = found;
        // The search goes on behind the Xing/Info frame: its tag data can hold bytes that
        // pass for a frame header. Only a frame whose length is unknown is searched from
        // its second byte.
        const int64_t frameLength = decoded ? int64_t(scanStream.next_frame - chunk) : 0;
        searchPosition = candidate + std::max<int64_t>(frameLength, 1);
        xingSeen = true;
    }

    mad.streamFinish(&scanStream);
    std::vector<unsigned char>().swap(scanWindow);
    return candidate;
}

// The stream's length in samples: from the Xing/Info frame count or a RIFF file's sample
// count, else estimated from the bytes of audio (tags left out) and the bit rate. With
// trimGapless, a LAME tag's encoder delay and padding are left out as mpg123 and FFmpeg leave
// them out: libmad's output lags by the decoder delay, so the delay plus it goes at the start,
// and at the end of the counted frames the padding less it.
void tvMadMpegInputModule::findLength(int64_t firstFrame, bool trimGapless) {
    const unsigned frameSamples = tvMpegHeaderParser::samplesPerFrame(
        streamHeader.layer, (streamHeader.flags & MAD_FLAG_LSF_EXT) != 0);
    if (xing.hasFrameCount) {
        totalSamples = uint64_t(xing.frameCount) * frameSamples;
        const uint64_t start = xing.encoderDelay + decoderDelay;
        const uint64_t endFrom =
            xing.encoderPadding >= decoderDelay
                ? totalSamples -
                      std::min<uint64_t>(totalSamples, xing.encoderPadding - decoderDelay)
                : totalSamples;
        if (trimGapless && xing.hasEncoderGap && streamHeader.layer == MAD_LAYER_III &&
            endFrom > start) {
            trimming = true;
            trimStart = start;
            trimEndFrom = endFrom;
            trimEndTo = totalSamples;
            totalSamples = endFrom - start;
        }
        return;
    }
    // The sample count of a RIFF file's "fact" chunk: the samples the encoder was given.
    if (riffSampleCount > 0) {
        totalSamples = riffSampleCount;
        return;
    }
    int64_t audioEnd = std::min(fileSize, dataEnd);
    if (hasId3v1Tag && audioEnd == fileSize && audioEnd - int64_t(id3v1Size) >= firstFrame)
        audioEnd -= int64_t(id3v1Size);
    const int64_t audioBytes = std::max<int64_t>(audioEnd - firstFrame, 0);
    const int64_t seconds =
        streamHeader.bitrate ? audioBytes * 8 / int64_t(streamHeader.bitrate) : 0;
    totalSamples = uint64_t(seconds) * streamHeader.samplerate;
}

// Where a chain of frames begins in the searched length from position, or -1; the header of
// its first frame that libmad decoded goes to chainHeader.
int64_t tvMadMpegInputModule::confirmingChain(int64_t position, mad_header& chainHeader) {
    // A stream is nearly always confirmed by its first frame, within a few kilobytes; the
    // rest of the searched length is read, and searched, only when that fails.
    const int64_t end = std::min(fileSize, dataEnd);
    const size_t available = size_t(std::max<int64_t>(end - position, 0));
    std::vector<unsigned char> bytes;
    size_t length = 0;
    size_t searched = 0;
    for (const size_t look : {firstLookLength, confirmLength + 16 * chunkSize}) {
        const size_t wanted = std::min(look, available);
        bytes.resize(wanted);
        file.pubseekpos(position + int64_t(length), std::ios::in);
        const std::streamsize got = file.sgetn(reinterpret_cast<char*>(bytes.data() + length),
                                               std::streamsize(wanted - length));
        length += got > 0 ? size_t(got) : 0;
        const bool reachesEnd = position + int64_t(length) >= end;
        const size_t searchEnd = look == firstLookLength ? 1 : confirmLength;
        for (size_t i = searched; i + 4 <= length && i < searchEnd; ++i) {
            const unsigned char* at = bytes.data() + i;
            tvMpegHeaderParser::FrameHeader header;
            if (!tvMpegHeaderParser::readFrameHeader(at, header))
                continue;
            // Free format is in practice Layer III only: without a bit rate a chain is only
            // as strong as its spacing, and periodic PCM repeats its bytes at any spacing.
            if (header.freeFormat && header.layer != 3)
                continue;
            // A short stream may end before the chain is long enough, but only one that
            // starts at the first frame: a header in other data lands on the file's end now
            // and then.
            if (!tvMpegHeaderParser::beginsFrameChain(at, length - i, confirmingFrames,
                                                      reachesEnd && i == 0))
                continue;
            // Periodic PCM can even match a listed frame length; its frames do not decode.
            if (decodesWithoutErrors(at, length - i, chainHeader))
                return position + int64_t(i);
        }
        searched = searchEnd;
    }
    return -1;
}

// Whether libmad decodes the frames at the start of bytes without an error; a main-data
// pointer into frames before them is no error here. The first decoded header goes to first.
bool tvMadMpegInputModule::decodesWithoutErrors(const unsigned char* bytes, size_t length,
                                                mad_header& first) {
    mad_stream probe;
    mad_frame decoded;
    // libmad reads a little past a frame's end: the last frame needs zero bytes behind it.
    const size_t dataLength = std::min(length, probeLength);
    std::vector<unsigned char> padded(bytes, bytes + dataLength);
    padded.resize(dataLength + MAD_BUFFER_GUARD, 0);
    mad.streamInit(&probe);
    mad.frameInit(&decoded);
    mad.streamBuffer(&probe, padded.data(), padded.size());
    int frames = 0;
    bool clean = true;
    for (int n = 0; n < confirmingFrames && clean; ++n) {
        if (mad.frameDecode(&decoded, &probe) == 0) {
            if (frames == 0)
                first = decoded.header;
            ++frames;
            if (probe.next_frame >= padded.data() + dataLength)
                break; // the last frame of the data
            continue;
        }
        if (probe.error == MAD_ERROR_BUFLEN)
            break;
        clean = probe.error == MAD_ERROR_BADDATAPTR;
    }
    mad.frameFinish(&decoded);
    mad.streamFinish(&probe);
    return clean && frames > 0;
}

// One search for a frame from position: chunks of 4096 bytes, each starting one byte before
// the end of the last (so a sync word split between two is found), at most 32 of them.
int64_t tvMadMpegInputModule::searchFrame(int64_t position) {
    int64_t chunkOffset = position;
    const unsigned char* chunk = nullptr;
    size_t length = viewChunk(chunkOffset, chunk);
    // Tags that follow each other (a second one for a large picture) are all skipped. A tag
    // said to run past the end of the file has a damaged size: the audio is searched for
    // behind its header instead, where a chain of frames still has to confirm it.
    if (chunkOffset == 0) {
        while (Id3Layout::beginsWithV2(chunk, length)) {
            const int64_t tagEnd = chunkOffset + int64_t(Id3Layout::v2TagLength(chunk));
            const bool pastEnd = tagEnd > fileSize;
            chunkOffset = pastEnd ? chunkOffset + int64_t(Id3Layout::v2HeaderSize) : tagEnd;
            length = viewChunk(chunkOffset, chunk);
            if (pastEnd)
                break;
        }
    }
    for (int failedChunks = 0;;) {
        for (size_t i = 0; i + 1 < length; ++i) {
            if (!tvMpegHeaderParser::isFrameSync(chunk + i))
                continue;
            if (i == 0)
                return chunkOffset;
            // The candidate moves to the start of the chunk, which is filled up behind it.
            chunkOffset += int64_t(i);
            length = viewChunk(chunkOffset, chunk);
            mad_header header;
            mad.headerInit(&header);
            if (decodesAsHeader(chunk, header))
                return chunkOffset;
            i = 0;
        }
        // A short chunk ended at the end of the file: no later chunk can hold a frame.
        if (++failedChunks >= maxFailedChunks || length < chunkSize)
            return -1;
        chunkOffset += int64_t(length) - 1;
        length = viewChunk(chunkOffset, chunk);
    }
}

// Makes the chunk of up to 4096 bytes at offset available and returns how many bytes of it
// the file holds; the rest of the 4096 reads as zeros.
size_t tvMadMpegInputModule::viewChunk(int64_t offset, const unsigned char*& chunk) {
    unsigned char* window = scanWindow.data();
    if (offset < windowOffset || offset > windowOffset + int64_t(windowFilled)) {
        windowOffset = offset;
        windowFilled = 0;
        windowAtEnd = file.pubseekpos(offset, std::ios::in) != std::streampos(offset);
    } else if (size_t(offset - windowOffset) + chunkSize > scanWindowSize) {
        const size_t shift = size_t(offset - windowOffset);
        std::memmove(window, window + shift, windowFilled - shift);
        windowFilled -= shift;
        windowOffset = offset;
    }
    const size_t start = size_t(offset - windowOffset);
    while (!windowAtEnd && windowFilled < start + chunkSize) {
        const std::streamsize got = file.sgetn(reinterpret_cast<char*>(window + windowFilled),
                                               std::streamsize(start + chunkSize - windowFilled));
        if (got <= 0)
            windowAtEnd = true;
        else
            windowFilled += size_t(got);
    }
    if (windowFilled < start + chunkSize)
        std::memset(window + windowFilled, 0, start + chunkSize - windowFilled);
    chunk = window + start;
    return windowFilled > start ? std::min(chunkSize, windowFilled - start) : 0;
}

bool tvMadMpegInputModule::decodesAsHeader(const unsigned char* chunk, mad_header& header) {
    mad.streamBuffer(&scanStream, chunk, chunkSize);
    return mad.headerDecode(&header, &scanStream) == 0;
}

void tvMadMpegInputModule::getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) {
    if (!streamKnown)
        return;
    numChannels = channelsOf(streamHeader);
    bitrate = int(std::min<unsigned long>(streamHeader.bitrate, std::numeric_limits<int>::max()));
    samplerate = int(streamHeader.samplerate);
    const uint64_t seconds = streamHeader.samplerate ? totalSamples / streamHeader.samplerate : 0;
    length = int(std::min<uint64_t>(seconds, std::numeric_limits<int>::max()));
}

int tvMadMpegInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!decoding)
        return fail(tvModuleError::inputNotOpen);
    if (endOfFile)
        return 0;

    for (;;) {
        const int decoded = decodeFrame();
        if (decoded <= 0)
            return decoded;
        mad.synthFrame(&synth, &frame);
        frameChannels = channelsOf(frame.header);
        const int count = keepUntrimmed(synth.pcm.length);
        if (count == 0)
            continue; // a frame wholly within the encoder's delay or padding
        convertSamples(synth.pcm.samples[0], count);
        if (frameChannels == 2)
            convertSamples(synth.pcm.samples[1], count);
        // A mono frame in a stream declared stereo hands its one channel over twice.
        void* channels[2] = {synth.pcm.samples[0], synth.pcm.samples[frameChannels == 2 ? 1 : 0]};
        samples.putSamplesPerChannel(channels, count);
        samplesDecoded += uint64_t(count);
        return count;
    }
}

// Decodes the next frame into frame: 1, or 0 at the end of the stream, or the negated error
// code of an unrecoverable error.
int tvMadMpegInputModule::decodeFrame() {
    for (;;) {
        bool headerDecoded = false;
        if (mad.headerDecode(&frame.header, &stream) == 0) {
            // A frame before the confirmed ones whose header names another format is a
            // damaged header: no decoder plays it (a stream's format does not change), and
            // its length is no better, so the search for the next frame goes on from its
            // second byte.
            const int64_t frameOffset = bufferOffset + (stream.this_frame - inputBuffer.data());
            if (frameOffset < chainStart && !sameFormat(frame.header, streamHeader)) {
                stream.next_frame = stream.this_frame + 1;
                stream.sync = 0;
                continue;
            }
            headerDecoded = true;
            if (mad.frameDecode(&frame, &stream) == 0)
                return 1;
        }
        const int error = stream.error;
        if (error == MAD_ERROR_BUFLEN || error == MAD_ERROR_BUFPTR) {
            if (!refill())
                return 0;
        } else if (error == MAD_ERROR_LOSTSYNC) {
            if (!skipTagAtLostSync())
                return 0;
        } else if (headerDecoded && (error == MAD_ERROR_BADCRC || error == MAD_ERROR_BADDATAPTR ||
                                     error == MAD_ERROR_BADHUFFDATA)) {
            // A damaged frame keeps its place in time as silence.
            mad.frameMute(&frame);
            return 1;
        } else if (!MAD_RECOVERABLE(error)) {
            return fail(errorInternal, -error);
        }
    }
}

// Leaves out of the synthesised frame what gapless trimming removes, moving what is kept to
// the start of the channel arrays; returns how many samples are kept.
int tvMadMpegInputModule::keepUntrimmed(int count) {
    const uint64_t frameStart = streamPosition;
    const uint64_t frameEnd = frameStart + uint64_t(count);
    streamPosition = frameEnd;
    if (!trimming)
        return count;
    size_t kept = 0;
    const auto keep = [&](uint64_t from, uint64_t to) {
        if (from >= to)
            return;
        const size_t first = size_t(from - frameStart);
        const size_t length = size_t(to - from);
        if (first != kept)
            for (int channel = 0; channel < frameChannels; ++channel)
                std::memmove(synth.pcm.samples[channel] + kept, synth.pcm.samples[channel] + first,
                             sizeof(mad_fixed_t) * length);
        kept += length;
    };
    keep(std::max(frameStart, trimStart), std::min(frameEnd, trimEndFrom));
    // Frames behind the counted ones (a second stream joined on) play on.
    keep(std::max({frameStart, trimStart, trimEndTo}), frameEnd);
    return int(kept);
}

// Keeps the bytes the decoder has not used yet, reads behind them and attaches the buffer.
// At the end of the file, 8 zero bytes let the decoder finish the last frame; false once
// nothing is left.
bool tvMadMpegInputModule::refill() {
    if (endOfFile)
        return false;
    const unsigned char* keepFrom = stream.next_frame;
    size_t kept = keepFrom ? size_t(stream.bufend - keepFrom) : 0;
    if (kept >= inputBufferSize) {
        // A frame longer than the whole buffer can never be decoded: drop its first byte so
        // that the decoder looks for the next frame.
        ++keepFrom;
        --kept;
    }
    if (kept > 0)
        std::memmove(inputBuffer.data(), keepFrom, kept);
    bufferOffset = readPosition - int64_t(kept);
    // A RIFF file's data chunk ends the stream; what follows it is no audio.
    const int64_t wanted = std::min<int64_t>(int64_t(inputBufferSize - kept),
                                             std::max<int64_t>(dataEnd - readPosition, 0));
    const std::streamsize got =
        wanted > 0 ? file.sgetn(reinterpret_cast<char*>(inputBuffer.data() + kept), wanted) : 0;
    if (got > 0)
        readPosition += got;
    size_t filled = kept + size_t(std::max<std::streamsize>(got, 0));
    if (got <= 0) {
        endOfFile = true;
        std::memset(inputBuffer.data() + kept, 0, MAD_BUFFER_GUARD);
        filled = kept + MAD_BUFFER_GUARD;
    }
    mad.streamBuffer(&stream, inputBuffer.data(), filled);
    return true;
}

// Lost synchronisation at an ID3 tag inside the stream (files joined with their tags):
// the whole tag is skipped, so that no byte of it is taken for a frame.
bool tvMadMpegInputModule::skipTagAtLostSync() {
    const unsigned char* at = stream.this_frame;
    const size_t available = at ? size_t(stream.bufend - at) : 0;
    if (Id3Layout::beginsWithV2(at, available)) {
        if (available < Id3Layout::v2HeaderSize) {
            // The tag header is split at the end of the buffer: read the rest first.
            stream.next_frame = at;
            return refill();
        }
        mad.streamSkip(&stream, Id3Layout::v2TagLength(at));
    } else if (available >= 3 && Id3Layout::beginsWithV1(at)) {
        mad.streamSkip(&stream, id3v1Size);
    }
    return true;
}

float tvMadMpegInputModule::percentDone() {
    if (totalSamples == 0)
        return 0;
    return float(100.0 * double(samplesDecoded) / double(totalSamples));
}

void tvMadMpegInputModule::closeInput() {
    if (decoding) {
        mad.frameFinish(&frame);
        mad.streamFinish(&stream);
        decoding = false;
    }
    if (file.is_open())
        file.close();
}
