/*
 * Decodes FLAC files with a libFLAC loaded at run time and passes the audio on in small portions.
 * initInput() opens the decoder and reads STREAMINFO into the client data, which the static
 * callbacks and the module share. decodeSamples() then runs the decoder one step at a time; the
 * write callback appends each block to the buffer, from which portions are taken until fewer than
 * 576 frames are left. The MD5 signature is compared only after the last buffered frame has been
 * handed on. closeInput() ends a session, and initInput() calls it before starting a new one.
 */
#include "tvFlacInputModule.h"

#include "tvSampleContainer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

constexpr const char* moduleName = "FLAC Audio File Decoder";
constexpr const char* filterString = "FLAC Files [*.flac]|*.flac|";
constexpr const char* libraryName = "libFLAC.dll";
constexpr size_t portionFrames = 576;
constexpr unsigned smallestBlockSize = 16;
constexpr unsigned maxChannels = 8;
constexpr unsigned minBitsPerSample = 4;
constexpr unsigned maxBitsPerSample = 32;

// Larger values become INT_MAX instead of wrapping to a negative number.
int clampToInt(uint64_t value) {
    return int(std::min<uint64_t>(value, INT_MAX));
}

} // namespace

bool tvFlacInputModule::FlacFunctions::load() {
    // decoderNew doubles as the mark that the functions are resolved, so opening a second file
    // with the same instance does not load them again.
    if (decoderNew)
        return true;
    return library.load(libraryName, {{"FLAC__stream_decoder_new", decoderNew},
                                      {"FLAC__stream_decoder_delete", decoderDelete},
                                      {"FLAC__stream_decoder_init_file", initFile},
                                      {"FLAC__stream_decoder_process_until_end_of_metadata",
                                       processUntilEndOfMetadata},
                                      {"FLAC__stream_decoder_process_single", processSingle},
                                      {"FLAC__stream_decoder_get_state", getState},
                                      {"FLAC__stream_decoder_finish", finish},
                                      {"FLAC__stream_decoder_set_md5_checking", setMd5Checking}});
}

tvFlacInputModule::tvFlacInputModule() : tvInputModule(moduleFlacInput) {}

tvFlacInputModule::~tvFlacInputModule() {
    closeInput();
}

const char* tvFlacInputModule::getModuleName() {
    return moduleName;
}

const char* tvFlacInputModule::getLastError() {
    return lastErrorText();
}

bool tvFlacInputModule::isAvailable() {
    // A temporary table does the test, so the functions and decoder of this instance are not
    // touched.
    FlacFunctions probe;
    return probe.load();
}

void tvFlacInputModule::getDescription(std::string& desc) {
    // client exists whenever opened is set; without this test the lines below would follow a null
    // pointer.
    if (!opened)
        return;
    char text[256];
    std::snprintf(text, sizeof(text), "FLAC, %u kbps, %u Hz, %u channels, %u bit",
                  unsigned(bitrate() / 1000), client->sampleRate, client->channels,
                  client->bitsPerSample);
    desc = text;
}

void tvFlacInputModule::getVersionString(std::string& version, int) {
    tvDynamicLibrary library(libraryName);
    if (!library.isLoaded())
        return;
    // A pointer variable, not an array: the symbol holds the address of the text.
    const auto* text = static_cast<const char* const*>(library.symbol("FLAC__VERSION_STRING"));
    version = text && *text ? *text : "";
}

tvInputModule* tvFlacInputModule::cloneModule() {
    return new tvFlacInputModule;
}

const char* tvFlacInputModule::getFilterString() {
    return filterString;
}

int tvFlacInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo&,
                                 tvSampleContainer& samples) {
    closeInput();
    clearLastError();
    framesDelivered = 0;
    std::error_code error;
    fileSize = infilename ? std::filesystem::file_size(infilename, error) : 0;
    // On failure file_size() returns the largest value of its type; 0 makes the bitrate come out
    // as 0 instead.
    if (error)
        fileSize = 0;

    if (!flac.load() || !(decoder = flac.decoderNew()))
        return fail("error initializing FLAC");
    client = std::make_unique<FlacClientData>();
    // The library reads standard input when given no name.
    if (!infilename) {
        releaseDecoder();
        return fail("error opening input file");
    }
    // The library fills a frame it could not read with silence and reports only a lost
    // sync; the MD5 signature of the whole stream shows it (files without one are not checked).
    flac.setMd5Checking(decoder, true);
    md5Checked = false;
    const FLAC__StreamDecoderInitStatus status = flac.initFile(
        decoder, infilename, writeCallback, metadataCallback, errorCallback, client.get());
    if (status == FLAC__STREAM_DECODER_INIT_STATUS_ERROR_OPENING_FILE) {
        releaseDecoder();
        return fail("error opening input file");
    }
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        flac.getState(decoder) != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA) {
        releaseDecoder();
        return fail("error initializing FLAC File Decoder");
    }

    // Without a sound STREAMINFO there is no format to declare and no buffer size to take.
    FlacClientData& stream = *client;
    // processUntilEndOfMetadata() runs metadataCallback(), which fills the fields tested here. On
    // failure opened stays false, and the decoder is released by the next closeInput(), at the
    // latest in the destructor.
    if (!flac.processUntilEndOfMetadata(decoder) || !stream.hasStreamInfo ||
        stream.sampleRate == 0 || stream.channels == 0 || stream.channels > maxChannels ||
        stream.bitsPerSample < minBitsPerSample || stream.bitsPerSample > maxBitsPerSample)
        return fail("error getting file information");

    // 441000 samples at 44100 Hz give 10000 ms. A total of 0 means that the encoder did not state
    // the length; length and bitrate are then reported as 0.
    stream.lengthMilliseconds = stream.totalSamples * 1000 / stream.sampleRate;
    // Fewer than 576 frames wait when the next block arrives; a block larger than STREAMINFO
    // promises makes the write callback grow the buffer.
    stream.capacity = portionFrames - 1 + std::max(stream.maxBlockSize, smallestBlockSize);
    stream.samples.assign(stream.capacity * stream.channels, 0);
    portion.assign(stream.channels, nullptr);

    // Rounded up to whole bytes: 12 bits are declared as 16, 20 bits as 24.
    const unsigned width = (stream.bitsPerSample + 7) / 8;
    samples.setInputFormat(int(width * 8), int(stream.sampleRate), int(stream.channels));
    opened = true;
    return 0;
}

void tvFlacInputModule::getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) {
    if (!opened)
        return;
    numChannels = int(client->channels);
    samplerate = int(client->sampleRate);
    bitrate = this->bitrate();
    // Whole seconds, rounded down.
    length = clampToInt(client->lengthMilliseconds / 1000);
}

int tvFlacInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!opened)
        return fail(tvModuleError::inputNotOpen);
    FlacClientData& stream = *client;
    // One block may last for several portions: 4096 frames give seven of 576, and the 64 left over
    // make the next call decode another block. A step may also yield no audio, hence the loop.
    while (!streamEnded && stream.framesBuffered < portionFrames) {
        // The states from END_OF_STREAM on are the end of the stream and the decoder's failures.
        // Either way decoding stops, but the frames already buffered are still handed on.
        if (flac.getState(decoder) >= FLAC__STREAM_DECODER_END_OF_STREAM ||
            !flac.processSingle(decoder))
            streamEnded = true;
    }
    const size_t frames = std::min(portionFrames, stream.framesBuffered);
    if (frames == 0) {
        // finish() returns false when the signature does not match. It also resets the decoder, so
        // md5Checked keeps later calls from repeating the comparison; they return 0.
        if (!md5Checked) {
            md5Checked = true;
            if (!flac.finish(decoder))
                return fail("the decoded audio does not match the file's MD5 signature");
        }
        return 0;
    }
    // Set anew for each portion, because the write callback may have moved the frames or replaced
    // the buffer since the last call.
    for (size_t k = 0; k < stream.channels; ++k)
        portion[k] = stream.samples.data() + k * stream.capacity + stream.firstFrame;
    samples.putSampleWords(portion.data(), int(frames), int(stream.bitsPerSample));
    // Only the start position moves here. The write callback closes the gap when the next block
    // arrives, which costs one move per block instead of one per portion.
    stream.firstFrame += frames;
    stream.framesBuffered -= frames;
    framesDelivered += frames;
    return int(frames);
}

float tvFlacInputModule::percentDone() {
    if (!opened || client->totalSamples == 0)
        return 0;
    // The limit holds when a stream delivers more frames than STREAMINFO states.
    return float(std::min(100.0, double(framesDelivered) * 100.0 / double(client->totalSamples)));
}

void tvFlacInputModule::closeInput() {
    // The decoder goes before the client data, because the library holds a pointer to that data.
    releaseDecoder();
    client.reset();
    portion.clear();
    opened = false;
    streamEnded = false;
}

// Appends one decoded block to each channel's part of the buffer. The library's arrays are valid
// only during the call, so the samples are copied.
FLAC__StreamDecoderWriteStatus tvFlacInputModule::writeCallback(const FLAC__StreamDecoder*,
                                                                const FLAC__Frame* frame,
                                                                const FLAC__int32* const buffer[],
                                                                void* clientData) {
    FlacClientData& stream = *static_cast<FlacClientData*>(clientData);
    // A frame whose layout differs from STREAMINFO could not be packed as declared: it ends
    // the stream like a damaged one.
    if (stream.errorFlag || frame->header.channels != stream.channels ||
        frame->header.bits_per_sample != stream.bitsPerSample) {
        stream.errorFlag = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const size_t channels = stream.channels;
    const size_t blockSize = frame->header.blocksize;
    int32_t* const buffered = stream.samples.data();
    // Moves the waiting frames to the start of each channel's part, which makes room behind them.
    // Source and target can overlap, hence memmove.
    if (stream.firstFrame > 0) {
        for (size_t k = 0; k < channels; ++k)
            std::memmove(buffered + k * stream.capacity,
                         buffered + k * stream.capacity + stream.firstFrame,
                         stream.framesBuffered * sizeof(int32_t));
        stream.firstFrame = 0;
    }
    // The channels lie capacity frames apart, so a larger capacity shifts the start of each
    // channel but the first. The frames are therefore copied channel by channel into a new buffer;
    // resizing the old one would leave them at the wrong offsets.
    if (stream.framesBuffered + blockSize > stream.capacity) {
        const size_t capacity = stream.framesBuffered + blockSize;
        std::vector<int32_t> larger;
        // An exception must not travel through the C library that called this function, so lack of
        // memory ends the stream through the flag.
        try {
            larger.resize(capacity * channels);
        } catch (const std::bad_alloc&) {
            stream.errorFlag = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (size_t k = 0; k < channels; ++k)
            std::memcpy(larger.data() + k * capacity, buffered + k * stream.capacity,
                        stream.framesBuffered * sizeof(int32_t));
        stream.samples.swap(larger);
        stream.capacity = capacity;
    }

    // The buffer's address is fetched again, since buffered still points into the old storage
    // after a swap.
    for (size_t k = 0; k < channels; ++k)
        std::memcpy(stream.samples.data() + k * stream.capacity + stream.framesBuffered, buffer[k],
                    blockSize * sizeof(int32_t));
    stream.framesBuffered += blockSize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void tvFlacInputModule::metadataCallback(const FLAC__StreamDecoder*,
                                         const FLAC__StreamMetadata* metadata, void* clientData) {
    // The metadata belongs to the library and is gone after the call, so the fields are copied.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    FlacClientData& stream = *static_cast<FlacClientData*>(clientData);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    stream.minBlockSize = info.min_blocksize;
    stream.maxBlockSize = info.max_blocksize;
    stream.minFrameSize = info.min_framesize;
    stream.maxFrameSize = info.max_framesize;
    stream.sampleRate = info.sample_rate;
    stream.channels = info.channels;
    stream.bitsPerSample = info.bits_per_sample;
    stream.totalSamples = info.total_samples;
    std::memcpy(stream.md5sum, info.md5sum, sizeof(stream.md5sum));
    stream.hasStreamInfo = true;
}

// This callback has no return value to stop the decoder with; it leaves a flag that
// writeCallback() answers with an abort.
void tvFlacInputModule::errorCallback(const FLAC__StreamDecoder*,
                                      FLAC__StreamDecoderErrorStatus status, void* clientData) {
    // Lost synchronisation alone is harmless (junk between frames, a trailing tag); a bad
    // header or checksum ends the stream at the next frame.
    if (status != FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
        static_cast<FlacClientData*>(clientData)->errorFlag = true;
}

void tvFlacInputModule::releaseDecoder() {
    // A decoder exists only if flac.load() succeeded, so the function pointers below are set.
    // Clearing the pointer at the end lets closeInput() run repeatedly.
    if (!decoder)
        return;
    flac.finish(decoder);
    flac.decoderDelete(decoder);
    decoder = nullptr;
}

// Average over the whole file, metadata included: 5,000,000 bytes in 40,000 ms give 1,000,000 bits
// per second. client must exist.
int tvFlacInputModule::bitrate() const {
    if (client->lengthMilliseconds == 0)
        return 0;
    return clampToInt(fileSize * 8 * 1000 / client->lengthMilliseconds);
}
