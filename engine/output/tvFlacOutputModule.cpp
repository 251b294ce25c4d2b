/*
 * Encodes to FLAC through libFLAC's stream interface, with the file written by this module's
 * callbacks. initOutput picks a format FLAC can hold, builds the metadata blocks, opens the file
 * and starts the encoder. encodeSamples widens each block to 32-bit integers, and the encoder
 * calls writeCallback with finished frames, where seek points are noted on the way. doneOutput
 * finishes the stream, writes the seek table over part of the reserved padding, and releases
 * everything. position, kept by the callbacks, mirrors the file offset and gives the places of the
 * frames.
 */
#include "tvFlacOutputModule.h"

#include "SettingsVariable.h"
#include "TagSet.h"
#include "Utf8Text.h"
#include "VorbisCommentList.h"
#include "tvPlatform.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr const char* moduleName = "FLAC Encoder";
constexpr const char* outputExtension = "flac";
constexpr const char* libraryName = "libFLAC.dll";
constexpr int highestLevel = 8;
// Deeper sources are quantised to this: what every FLAC decoder plays.
constexpr int deepestBits = 24;

// Padding left for tags edited later, as the flac tool leaves it.
constexpr uint32_t tagPadding = 8192;
// A seek point every ten seconds, as the flac tool places them; files longer than the points
// reserved get them further apart. The points are written over the start of the padding once
// the stream has ended, when the frames' places are known.
constexpr uint64_t seekSeconds = 10;
// At one point every ten seconds this covers 2560 seconds, about 42 minutes, before writeSeekTable
// has to thin them out.
constexpr size_t reservedSeekPoints = 256;
constexpr uint32_t blockHeaderBytes = 4;
constexpr uint32_t seekPointBytes = 18;
// 8192 + 4 + 256 * 18 = 12804 bytes. The extra 4 are for the second block header needed when the
// padding is split into a seek table and a smaller padding; a full table leaves exactly tagPadding
// bytes.
constexpr uint32_t reservedPadding =
    tagPadding + blockHeaderBytes + uint32_t(reservedSeekPoints) * seekPointBytes;
// A metadata block's length field has 24 bits.
constexpr uint32_t largestBlock = (1u << 24) - 1;
constexpr uint8_t lastBlockFlag = 0x80;
constexpr size_t writeBufferBytes = 1 << 16;

// Appends the lowest size bytes of the value, highest first: 0x1234 with size 3 gives 00 12 34.
void putBigEndian(std::vector<uint8_t>& bytes, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// The type shares its byte with the flag for the last metadata block. The length covers the
// block's contents, without these four header bytes.
void putBlockHeader(std::vector<uint8_t>& bytes, int type, uint32_t length, bool last) {
    bytes.push_back(uint8_t(type) | (last ? lastBlockFlag : 0));
    putBigEndian(bytes, length, 3);
}

// The samples of the container's interleaved block, count of them, widened to 32 bits. The
// container packs them little-endian, the order of this machine's integers.
template <int Width> void widen(const uint8_t* source, size_t count, FLAC__int32* target) {
    if constexpr (Width == 1) {
        const auto* samples = reinterpret_cast<const int8_t*>(source);
        std::copy(samples, samples + count, target);
    } else if constexpr (Width == 2) {
        const auto* samples = reinterpret_cast<const int16_t*>(source);
        std::copy(samples, samples + count, target);
    } else {
        // The three bytes go to the top of a 32-bit word and are shifted down again. Bytes 00 00
        // 80 make 0x80000000, which becomes -8388608, the lowest 24-bit value.
        for (size_t i = 0; i < count; ++i, source += 3)
            // The top byte's sign moves down with the arithmetic shift.
            target[i] = int32_t(uint32_t(source[0]) << 8 | uint32_t(source[1]) << 16 |
                                uint32_t(source[2]) << 24) >>
                        8;
    }
}

} // namespace

// encoderNew doubles as the sign that the functions are bound, so the library is loaded once per
// object.
bool tvFlacOutputModule::FlacFunctions::load() {
    if (encoderNew)
        return true;
    return library.load(libraryName,
                        {{"FLAC__stream_encoder_new", encoderNew},
                         {"FLAC__stream_encoder_delete", encoderDelete},
                         {"FLAC__stream_encoder_set_verify", setVerify},
                         {"FLAC__stream_encoder_set_streamable_subset", setStreamableSubset},
                         {"FLAC__stream_encoder_set_channels", setChannels},
                         {"FLAC__stream_encoder_set_bits_per_sample", setBitsPerSample},
                         {"FLAC__stream_encoder_set_sample_rate", setSampleRate},
                         {"FLAC__stream_encoder_set_compression_level", setCompressionLevel},
                         {"FLAC__stream_encoder_set_metadata", setMetadata},
                         {"FLAC__stream_encoder_init_stream", initStream},
                         {"FLAC__stream_encoder_process_interleaved", processInterleaved},
                         {"FLAC__stream_encoder_finish", finish},
                         {"FLAC__stream_encoder_get_state", getState},
                         {"FLAC__stream_encoder_get_resolved_state_string", stateText},
                         {"FLAC__format_sample_rate_is_subset", sampleRateIsSubset},
                         {"FLAC__metadata_object_new", objectNew},
                         {"FLAC__metadata_object_delete", objectDelete},
                         {"FLAC__metadata_object_vorbiscomment_append_comment", appendComment},
                         {"FLAC__metadata_object_picture_set_mime_type", setPictureMimeType},
                         {"FLAC__metadata_object_picture_set_description", setPictureDescription},
                         {"FLAC__metadata_object_picture_set_data", setPictureData}});
}

tvFlacOutputModule::tvFlacOutputModule() : tvOutputModule(moduleFlacOutput) {}

tvFlacOutputModule::~tvFlacOutputModule() {
    doneOutput();
}

const char* tvFlacOutputModule::getModuleName() {
    return moduleName;
}

const char* tvFlacOutputModule::getLastError() {
    return lastErrorText();
}

// Resolves the full set of functions in a temporary object, so a library lacking one of them
// counts as unavailable.
bool tvFlacOutputModule::isAvailable() {
    FlacFunctions probe;
    return probe.load();
}

// A level of -1 means that no format has been accepted. initOutput restores it on failure, while
// doneOutput leaves it, so a finished file can still be described.
void tvFlacOutputModule::getDescription(std::string& desc) {
    if (level < 0)
        return;
    char text[256];
    std::snprintf(text, sizeof(text), "FLAC, Level: %d, %d bit%s, %d Hz, %d channels%s", level,
                  bitsPerSample, quantised.c_str(), samplerate, channels,
                  verify ? ", verified" : "");
    desc = text;
}

// The text belongs to the library, which is local to this call, so it is copied into the string
// before returning. If the library can't be loaded, version keeps its old contents.
void tvFlacOutputModule::getVersionString(std::string& version, int) {
    tvDynamicLibrary library(libraryName);
    if (!library.isLoaded())
        return;
    // A pointer variable, not an array: the symbol holds the address of the text.
    const auto* text = static_cast<const char* const*>(library.symbol("FLAC__VERSION_STRING"));
    version = text && *text ? *text : "";
}

const char* tvFlacOutputModule::getOutputExtension() {
    return outputExtension;
}

// Returns 0 when encodeSamples may follow, otherwise -1 with the reason. From the creation of the
// encoder on, failures call release and set level back to -1.
int tvFlacOutputModule::initOutput(const char* outfilename, tvSettingsManager& mgr,
                                   tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    // Completes a file still open. Its seek table needs the counters and points reset below, and
    // its error, if any, must not carry over.
    doneOutput();
    clearLastError();
    writeFailed = false;
    position = 0;
    audioOffset = 0;
    samplesWritten = 0;
    nextSeekSample = 0;
    seekPoints.clear();

    // Settings and formats FLAC cannot take fail here, before a file exists.
    if (chooseFormat(mgr, samples) < 0)
        return -1;
    if (!outfilename)
        return fail(tvModuleError::noOutputName);
    // Loaded before addMetadata, which builds its blocks with the same library.
    if (!flac.load() || !(encoder = flac.encoderNew())) {
        level = -1;
        return fail("could not load libFLAC");
    }
    flac.setChannels(encoder, unsigned(channels));
    flac.setBitsPerSample(encoder, unsigned(bitsPerSample));
    flac.setSampleRate(encoder, unsigned(samplerate));
    flac.setCompressionLevel(encoder, unsigned(level));
    flac.setVerify(encoder, verify);
    // Rates outside the streamable subset are valid FLAC all the same.
    flac.setStreamableSubset(encoder, flac.sampleRateIsSubset(unsigned(samplerate)));
    if (!addMetadata(trackinfo)) {
        release();
        level = -1;
        return fail("could not build the FLAC metadata");
    }
    // The encoder keeps pointers to these blocks rather than copies, so they must live until it
    // has finished; release deletes them after the encoder.
    flac.setMetadata(encoder, metadata.data(), unsigned(metadata.size()));

    // Read back as well: the seek table goes where the padding was written.
    file = std::fopen(outfilename, "w+b");
    if (!file) {
        // Saved first, because the calls in release may change errno.
        const int error = errno;
        release();
        level = -1;
        return fail(std::string(errorText(tvModuleError::openOutput)) + " (" +
                    tvPlatform::errorText(error) + ")");
    }
    // Frames come a few KiB at a time; fewer, larger writes.
    std::setvbuf(file, nullptr, _IOFBF, writeBufferBytes);
    const FLAC__StreamEncoderInitStatus status =
        flac.initStream(encoder, writeCallback, seekCallback, tellCallback, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // Starting the stream already writes the metadata, so a full disk can show up here. The
        // text is made before release, since encoderErrorText asks the live encoder for its state.
        const std::string text = writeFailed
                                     ? std::string(errorText(tvModuleError::writeOutput))
                                     : "error initializing FLAC encoder: " + encoderErrorText();
        release();
        level = -1;
        return fail(text);
    }
    // The container is told the depth chosen in chooseFormat, which is also the one encodeSamples
    // unpacks.
    samples.setOutputFormat(containerBits, tvSampleContainer::layoutInterleaved, samplerate,
                            channels);
    return 0;
}

// Sets channels, samplerate, verify and the sample depth, and refuses what FLAC can't store. level
// stays -1 until every check has passed, so a refused format is not described.
int tvFlacOutputModule::chooseFormat(tvSettingsManager& mgr, const tvSampleContainer& samples) {
    level = -1;
    channels = samples.getInputChannels();
    samplerate = samples.getInputSamplerate();
    const int wantedLevel = mgr.getValue(SettingsID::flacLevel);
    verify = mgr.getValue(SettingsID::flacVerify) != 0;
    char text[160];
    if (wantedLevel < 0 || wantedLevel > highestLevel) {
        std::snprintf(text, sizeof(text), "Unsupported FLAC compression level %d (0 to %d).",
                      wantedLevel, highestLevel);
        return fail(text);
    }
    if (channels < 1 || channels > int(FLAC__MAX_CHANNELS)) {
        std::snprintf(text, sizeof(text), "FLAC holds 1 to %u channels, not %d.",
                      FLAC__MAX_CHANNELS, channels);
        return fail(text);
    }
    if (samplerate < 1 || unsigned(samplerate) > FLAC__MAX_SAMPLE_RATE) {
        std::snprintf(text, sizeof(text), "FLAC does not hold a sample rate of %d Hz.", samplerate);
        return fail(text);
    }

    // The source's depth when the decoder named it (a 24-bit file comes as 32-bit words),
    // never more than the samples handed over hold.
    const int sourceBits = std::min(samples.getSourceBits(), samples.getInputBits());
    quantised.clear();
    // Float samples have no integer depth to keep and become 24-bit as well. A 32-bit integer
    // source is described as "24 bit (quantised from 32-bit)", a float one as "24 bit (quantised
    // from 32-bit float)".
    if (samples.isSourceFloat() || sourceBits > deepestBits) {
        bitsPerSample = deepestBits;
        std::snprintf(text, sizeof(text), " (quantised from %d-bit%s)",
                      samples.isSourceFloat() ? samples.getSourceBits() : sourceBits,
                      samples.isSourceFloat() ? " float" : "");
        quantised = text;
    } else {
        // Odd depths are rounded up to whole bytes, so no bits are lost: 12 becomes 16 and 20
        // becomes 24. Only 8, 16 and 24 can result, which the switch in encodeSamples relies on.
        bitsPerSample = sourceBits <= 8 ? 8 : sourceBits <= 16 ? 16 : 24;
    }
    containerBits = bitsPerSample;
    level = wantedLevel;
    return 0;
}

// Builds the blocks in file order: comments, pictures, padding. Returns false only when the
// comment or padding block can't be created; what was made by then is in metadata, where release
// finds it.
bool tvFlacOutputModule::addMetadata(tvTrackInfo& trackinfo) {
    FLAC__StreamMetadata* comments = flac.objectNew(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!comments)
        return false;
    // Stored at once, so the block has an owner whatever happens next.
    metadata.push_back(comments);
    for (const auto& [name, value] : VorbisCommentList::build(trackinfo, sourceTags)) {
        // Track texts may be Latin-1 bytes; FLAC takes only UTF-8, and names of printable
        // ASCII without '=' (the library refuses the others, which are left out).
        std::string entry = name + "=" + Utf8Text::toUtf8(value);
        FLAC__StreamMetadata_VorbisComment_Entry field;
        field.length = FLAC__uint32(entry.size());
        field.entry = reinterpret_cast<FLAC__byte*>(entry.data());
        // The field only borrows the bytes of entry, which ends with this turn of the loop; true
        // makes the library take a copy.
        flac.appendComment(comments, field, true);
    }
    if (sourceTags && sourcePictures)
        for (const TagPicture& picture : sourceTags->pictures())
            addPicture(picture);

    // Has to stay the last block: writeSeekTable finds it by counting back from the first frame.
    FLAC__StreamMetadata* padding = flac.objectNew(FLAC__METADATA_TYPE_PADDING);
    if (!padding)
        return false;
    padding->length = reservedPadding;
    metadata.push_back(padding);
    return true;
}

// A picture is optional: when its block can't be built or grows too large, it is left out and the
// file is made without it.
void tvFlacOutputModule::addPicture(const TagPicture& picture) {
    FLAC__StreamMetadata* block = flac.objectNew(FLAC__METADATA_TYPE_PICTURE);
    if (!block)
        return;
    const int type = picture.type >= 0 && picture.type <= FLAC__STREAM_METADATA_PICTURE_TYPE_FISH
                         ? picture.type
                         : FLAC__STREAM_METADATA_PICTURE_TYPE_OTHER;
    block->data.picture.type = FLAC__StreamMetadata_Picture_Type(type);
    // A MIME type is printable ASCII; an odd one is left empty rather than losing the picture.
    std::string mime = picture.mime;
    if (!std::all_of(mime.begin(), mime.end(), [](char c) { return c >= 0x20 && c <= 0x7e; }))
        mime.clear();
    std::string description = Utf8Text::toUtf8(picture.description);
    // The library's setters take pointers to non-const data, hence the local copies; with true
    // they copy again, so the locals may go at the end.
    std::vector<FLAC__byte> data(picture.data.begin(), picture.data.end());
    // The size is tested last, when the block's length includes the texts and the image. The limit
    // is 16777215 bytes, the most a 24-bit length can express.
    if (!flac.setPictureMimeType(block, mime.data(), true) ||
        !flac.setPictureDescription(block, reinterpret_cast<FLAC__byte*>(description.data()),
                                    true) ||
        !flac.setPictureData(block, data.data(), FLAC__uint32(data.size()), true) ||
        block->length > largestBlock) {
        // Not yet in metadata, so release would not find the block; it is deleted here.
        flac.objectDelete(block);
        return;
    }
    metadata.push_back(block);
}

// Returns the number of frames taken, 0 for an empty block, or a failure. The encoder gathers
// frames of its own size, so a call need not write anything.
int tvFlacOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (!encoder)
        return fail(tvModuleError::outputNotOpen);
    int numFrames = 0;
    const auto* block = static_cast<const uint8_t*>(samples.getSamplesInterleaved(numFrames));
    if (numFrames <= 0 || !block)
        return 0;
    const size_t count = size_t(numFrames) * size_t(channels);
    // The buffer only grows and is reused between calls; release gives it back.
    if (interleaved.size() < count)
        interleaved.resize(count);
    switch (containerBits) {
    case 8:
        widen<1>(block, count, interleaved.data());
        break;
    case 16:
        widen<2>(block, count, interleaved.data());
        break;
    default:
        widen<3>(block, count, interleaved.data());
        break;
    }
    // The count is in frames, not single samples. When the encoder stops because writeCallback
    // failed, the write error is reported rather than the encoder's state, which would only name
    // the callback.
    if (!flac.processInterleaved(encoder, interleaved.data(), unsigned(numFrames)))
        return fail(writeFailed ? std::string(errorText(tvModuleError::writeOutput))
                                : encoderErrorText());
    return numFrames;
}

// The encoder marks an open file, so a second call does nothing. The order is fixed: finish writes
// the remaining frames and notes their seek points, the table needs those points and the open
// file, and release closes it.
void tvFlacOutputModule::doneOutput() {
    if (!encoder)
        return;
    // Writes the last frame and puts the MD5 signature and length into STREAMINFO.
    if (!flac.finish(encoder) && !writeFailed) {
        writeFailed = true;
        setLastError(encoderErrorText());
    }
    // A file that already failed gets no seek table, and keeps its first error text.
    if (!writeFailed && !writeSeekTable()) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
    release();
}

// Complete only after doneOutput, because finishing, the seek table and closing the file can each
// fail. initOutput resets the flag.
bool tvFlacOutputModule::finishFailed() {
    return writeFailed;
}

TagFormat::Kind tvFlacOutputModule::getTagFormat() {
    // The metadata blocks already hold the source's tags and pictures (see addMetadata).
    return TagFormat::none;
}

// Needs the encoder alive, so callers use it before release. A mismatch found by verification gets
// its own sentence, since it concerns the audio and not the file.
std::string tvFlacOutputModule::encoderErrorText() {
    if (flac.getState(encoder) == FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA)
        return "FLAC verification failed: the encoded audio does not decode to the input";
    const char* text = flac.stateText(encoder);
    return std::string("FLAC encoder error: ") + (text ? text : "unknown");
}

// Replaces the start of the padding with a seek table and a new header for the padding that is
// left, so no frame has to move. Returns false only for file errors; a file without points or
// without the expected padding is left as it is, still valid, and gives true.
bool tvFlacOutputModule::writeSeekTable() {
    // The second test keeps the subtraction below from wrapping under zero: the padding and its
    // header take 12808 bytes.
    if (seekPoints.empty() || audioOffset < reservedPadding + blockHeaderBytes)
        return true;
    // The padding block is the last before the first frame, as addMetadata put it.
    const uint64_t paddingStart = audioOffset - reservedPadding - blockHeaderBytes;
    // The header is read back and compared before anything is overwritten. The flush and the seek
    // are also required by C between writing and reading the same stream.
    uint8_t header[blockHeaderBytes] = {};
    if (std::fflush(file) != 0 || fseeko(file, off_t(paddingStart), SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof(header), file) != sizeof(header))
        return false;
    const uint32_t length = uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
    if ((header[0] & ~lastBlockFlag) != FLAC__METADATA_TYPE_PADDING || length != reservedPadding)
        return true;

    // Evenly thinned when there are more than the reserved points.
    const size_t step = (seekPoints.size() + reservedSeekPoints - 1) / reservedSeekPoints;
    std::vector<uint8_t> bytes;
    // With 600 points, step is (600 + 255) / 256 = 3 and kept is (600 + 2) / 3 = 200, the number
    // of turns the loop below makes. The table then holds 200 * 18 = 3600 bytes.
    const size_t kept = (seekPoints.size() + step - 1) / step;
    const uint32_t tableLength = uint32_t(kept) * seekPointBytes;
    putBlockHeader(bytes, FLAC__METADATA_TYPE_SEEKTABLE, tableLength, false);
    // Each entry is 8 + 8 + 2 = 18 bytes: the first sample of the frame, its distance from the
    // first frame, and its length in samples.
    for (size_t i = 0; i < seekPoints.size(); i += step) {
        putBigEndian(bytes, seekPoints[i].sample, 8);
        putBigEndian(bytes, seekPoints[i].offset, 8);
        putBigEndian(bytes, seekPoints[i].frameSamples, 2);
    }
    // Both blocks together fill the old one exactly. In the example above, 12804 - 4 - 3600 = 9200
    // bytes remain, and 4 + 3600 + 4 + 9200 = 12808. The padding becomes the last metadata block
    // in place of the old one.
    putBlockHeader(bytes, FLAC__METADATA_TYPE_PADDING,
                   reservedPadding - blockHeaderBytes - tableLength, true);
    // Only the table and the new header are written; the padding's contents are already in the
    // file. The seek is needed again between reading and writing.
    return fseeko(file, off_t(paddingStart), SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Undoes any stage of initOutput, as each part may be absent. The encoder goes before the metadata
// blocks it points to. level is left to the callers, which differ in whether a description should
// remain.
void tvFlacOutputModule::release() {
    if (encoder)
        flac.encoderDelete(encoder);
    encoder = nullptr;
    for (FLAC__StreamMetadata* block : metadata)
        flac.objectDelete(block);
    metadata.clear();
    // The last frames reach the disk only here.
    if (file && std::fclose(file) != 0 && !writeFailed) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
    file = nullptr;
    // Swapping with an empty vector gives the memory back, which clear would keep.
    std::vector<FLAC__int32>().swap(interleaved);
}

// Called by the encoder for metadata and frames alike. It records the seek point before writing,
// while position is still the frame's start. A point whose write then fails does no harm, because
// writeFailed suppresses the table.
FLAC__StreamEncoderWriteStatus tvFlacOutputModule::writeCallback(const FLAC__StreamEncoder*,
                                                                 const FLAC__byte buffer[],
                                                                 size_t bytes, uint32_t samples,
                                                                 uint32_t, void* clientData) {
    auto& self = *static_cast<tvFlacOutputModule*>(clientData);
    // Only frames carry samples; metadata, and its update at the end, carry none.
    if (samples > 0) {
        // The first frame begins where the metadata ends. 0 can stand for "not yet known", since
        // metadata comes before the first frame.
        if (self.audioOffset == 0)
            self.audioOffset = self.position;
        // At 44100 Hz the grid is 441000 samples. With frames of 4096, the first point is at 0 and
        // the next at 442368, the first frame start past 441000; after it nextSeekSample is
        // (442368 / 441000 + 1) * 441000 = 882000.
        if (self.samplesWritten >= self.nextSeekSample) {
            self.seekPoints.push_back(
                {self.samplesWritten, self.position - self.audioOffset, samples});
            // On a grid of ten seconds, so that frame sizes do not add up to a drift.
            const uint64_t spacing = seekSeconds * uint64_t(self.samplerate);
            self.nextSeekSample = (self.samplesWritten / spacing + 1) * spacing;
        }
        self.samplesWritten += samples;
    }
    if (std::fwrite(buffer, 1, bytes, self.file) != bytes) {
        self.writeFailed = true;
        self.setLastError(tvModuleError::writeOutput);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // Advanced only after a complete write, so it stays equal to the file offset.
    self.position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Used by the encoder at the end to go back and update STREAMINFO. position must follow, or the
// writes after the seek would be counted from the wrong place.
FLAC__StreamEncoderSeekStatus tvFlacOutputModule::seekCallback(const FLAC__StreamEncoder*,
                                                               FLAC__uint64 absoluteByteOffset,
                                                               void* clientData) {
    auto& self = *static_cast<tvFlacOutputModule*>(clientData);
    if (fseeko(self.file, off_t(absoluteByteOffset), SEEK_SET) != 0)
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    self.position = absoluteByteOffset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

// Answers from position, which the other two callbacks keep current, so the file need not be
// asked.
FLAC__StreamEncoderTellStatus tvFlacOutputModule::tellCallback(const FLAC__StreamEncoder*,
                                                               FLAC__uint64* absoluteByteOffset,
                                                               void* clientData) {
    *absoluteByteOffset = static_cast<tvFlacOutputModule*>(clientData)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
