/*
 * Runs the libsndfile input module and the wave output module end to end on small files built in a
 * scratch folder, either byte by byte or with sox, oggenc and oggdec. Input tests open a file with
 * initInput, query it, pull blocks with decodeSamples until the result is zero or negative, and
 * then compare the samples with what a reference decoder or the builder says they are. Output
 * tests go the other way: settings, prepareOutput, the container's input format, initOutput,
 * encodeSamples per block, and doneOutput before the file is inspected. The sample container is
 * the shared state between module and test, so its format has to be set before the calls that read
 * it. Table-driven suites cover formats, damaged files, tag placement, failures and channel
 * orders, with each row naming its own test.
 */
#include "FileSizeLimit.h"
#include "InputFile.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvSndFileInputModule.h"
#include "tvTrackInfo.h"
#include "tvWaveOutputModule.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

RiffChunk id3Chunk(const std::string& bytes) {
    return {"id3 ", bytes};
}

// A chunk after the "id3 " chunk keeps its tag from being the file's last 128 bytes too,
// which would make it a trailing tag as well.
RiffChunk tailChunk() {
    return {"tail", "more"};
}

// Three mono samples are enough for a valid file, so tests about chunks and tags can ignore the
// audio.
std::string smallWave(const std::vector<RiffChunk>& extraChunks = {}) {
    return pcm16Wave(1, 8000, {1, -1, 2}, extraChunks);
}

// Copying the bytes avoids reading floats through a pointer of the wrong type or alignment. A
// remainder shorter than one float is dropped: 10 bytes give 2 values.
std::vector<float> floatsOf(const std::string& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The data chunk of a Wave64 file: chunks named by GUIDs (the data chunk's begins with
// "data"), 64-bit sizes that count the 24-byte header, 8-byte alignment.
std::optional<std::string> w64Data(const std::string& file) {
    // The file header takes 40 bytes: a 16-byte "riff" GUID, a 64-bit file size and a 16-byte
    // "wave" GUID. The first chunk starts right after it.
    size_t position = 40;
    // A chunk is looked at only when its whole 24-byte header lies inside the file, which keeps
    // the size read below within the string.
    while (position + 24 <= file.size()) {
        uint64_t size = 0;
        std::memcpy(&size, file.data() + position + 16, sizeof(size));
        // A size below 24 cannot even cover the chunk's own header. With a size of 0 the position
        // would not move and the loop would not end.
        if (size < 24)
            return std::nullopt;
        // The stored size includes the header, so 24 is taken off to get the audio length. If the
        // size runs past the end of the file, substr stops at the end.
        if (file.compare(position, 4, "data") == 0)
            return file.substr(position + 24, size_t(size - 24));
        // Rounds the size up to the next multiple of 8, since the padding is not counted in it: a
        // chunk of size 42 moves the position by 48, one of size 48 also by 48.
        position += size_t((size + 7) / 8 * 8);
    }
    return std::nullopt;
}

// Writes the lowest size bytes of the value, most significant first: bigEndian(16, 4) gives 00 00
// 00 10. Higher bits that do not fit are cut off without notice, and size must not exceed 8
// because of the shift.
std::string bigEndian(uint64_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A 16-bit little-endian CAF file at 8000 Hz whose "chan" chunk names its channel layout by
// one of Core Audio's layout tags; channel c of every frame holds the sample 1000 x (c + 1).
std::string cafWithLayout(uint32_t layoutTag, int channels, int frames) {
    std::string desc;
    const double rate = 8000.0;
    uint64_t rateBits = 0;
    // The rate is stored as the bit pattern of a 64-bit float, so the bits are copied into an
    // integer that bigEndian can put in file order.
    std::memcpy(&rateBits, &rate, sizeof(rate));
    // After rate and format come the flags, bytes per packet, frames per packet, channels and bits
    // per sample. For 6 channels a packet is one frame of 2 x 6 = 12 bytes.
    desc += bigEndian(rateBits, 8) + "lpcm" + bigEndian(2, 4) /* little-endian */ +
            bigEndian(2 * uint32_t(channels), 4) + bigEndian(1, 4) +
            bigEndian(uint32_t(channels), 4) + bigEndian(16, 4);
    // With a layout tag given, the two fields behind it, the channel bitmap and the number of
    // channel descriptions, stay zero.
    const std::string chan = bigEndian(layoutTag, 4) + bigEndian(0, 4) + bigEndian(0, 4);
    std::string data = bigEndian(0, 4); // edit count
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // The value tells which file channel a sample came from, so any reordering shows in
            // the decoded data. Channel 5 holds 6000, or 0x1770, and is written as the bytes 70
            // 17. More than 32 channels would no longer fit 16 bits.
            const int16_t sample = int16_t(1000 * (c + 1));
            data += char(sample & 0xFF);
            data += char((sample >> 8) & 0xFF);
        }
    std::string file = std::string("caff") + bigEndian(1, 2) + bigEndian(0, 2);
    // Each chunk is a four-letter id, a 64-bit size without the 12-byte header, and the body. The
    // description chunk has to come first in a CAF file, so the order of this list matters. The
    // pairs hold references to the local strings and copy nothing.
    for (const auto& [id, body] :
         {std::pair<const char*, const std::string&>{"desc", desc}, {"chan", chan}, {"data", data}})
        file += id + bigEndian(body.size(), 8) + body;
    return file;
}

// An AIFF file of 58 bytes: one channel of 8-bit samples, a frame count and a sample rate as
// written in its header (the rate as an 80-bit extended number), four bytes of audio.
std::string aiffWithHeader(uint32_t frames, const std::string& extendedRate) {
    // The frame count goes into the header unchecked, so a caller can claim far more frames than
    // the four bytes of audio hold. The rate must be exactly 10 bytes long, which makes this chunk
    // body 2 + 4 + 2 + 10 = 18 bytes.
    const std::string comm =
        bigEndian(1, 2) + bigEndian(frames, 4) + bigEndian(8, 2) + extendedRate;
    // Two zero fields, offset and block size, precede the audio, so the chunk body is 4 + 4 + 4 =
    // 12 bytes.
    const std::string ssnd = bigEndian(0, 4) + bigEndian(0, 4) + "\x01\x02\x03\x04";
    const std::string body =
        "AIFFCOMM" + bigEndian(comm.size(), 4) + comm + "SSND" + bigEndian(ssnd.size(), 4) + ssnd;
    // The FORM size leaves out its own 8-byte header: the body is 4 + 8 + 18 + 8 + 12 = 50 bytes,
    // the file 58.
    return "FORM" + bigEndian(body.size(), 4) + body;
}

// An Ogg Vorbis file by oggenc from a wave file that sox generates ("soxGenerate" arguments).
bool makeOga(const std::string& oga, const std::string& soxOptions, const std::string& effects) {
    // The intermediate wave file stays beside the result, in the same scratch folder. The encoder
    // runs only if sox succeeded, so false can mean that either step failed.
    const std::string wav = oga + ".wav";
    return soxGenerate(wav, soxOptions, effects) &&
           runCommand("oggenc -Q -q 4 -o " + shellQuoted(oga) + " " + shellQuoted(wav)) == 0;
}

// The top 16 bits of 32-bit samples.
std::vector<int16_t> top16Bits(const std::vector<int32_t>& samples) {
    // The shift keeps the sign and drops the low 16 bits without rounding: 0x7FFF0000 becomes
    // 32767 and -65536 becomes -1. Samples that started as 16-bit values come back unchanged.
    std::vector<int16_t> result;
    result.reserve(samples.size());
    for (const int32_t sample : samples)
        result.push_back(int16_t(sample >> 16));
    return result;
}

using OpenedSndFile = OpenedInput<tvSndFileInputModule>;

} // namespace

// ---------------------------------------------------------------------------------------------
// libsndfile input module

TEST(SndFileInput, NamesItsLibrary) {
    tvSndFileInputModule input;
    // This library does not export sf_get_lib_version, so the module is available.
    EXPECT_TRUE(input.isAvailable());

    // "libsndfile-1.2.0" without its first 11 characters.
    std::string version;
    // A leading digit proves that the whole name prefix was cut off, and the dot that a number
    // with parts remains. The cast is needed because isdigit is undefined for negative char
    // values.
    input.getVersionString(version, 0);
    EXPECT_TRUE(!version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
                version.find('.') != std::string::npos)
        << version;
}

TEST(SndFileInput, FilterListsEveryMajorFormatButFlac) {
    tvSndFileInputModule input;
    // The registered instance is asked from several threads at once.
    std::string fromOtherThread;
    // This call may overlap the one on the main thread below. Each thread writes to its own
    // string, so the only shared object is the module.
    std::thread other([&] { fromOtherThread = input.getFilterString(); });
    const std::string filter = input.getFilterString();
    // The other thread's string may be read only after the join; comparing earlier would be a data
    // race.
    other.join();
    EXPECT_EQ(filter, fromOtherThread);

    // Both checks stop the test on failure, because back() on an empty string is undefined and the
    // splitting below relies on a closing bar.
    ASSERT_FALSE(filter.empty());
    ASSERT_EQ(filter.back(), '|');
    std::vector<std::string> fields;
    // Cuts the string at each bar, so "a|b|" gives "a" and "b". Text after the last bar would be
    // lost, which the check of the last character rules out.
    for (size_t start = 0, bar; (bar = filter.find('|', start)) != std::string::npos;
         start = bar + 1)
        fields.push_back(filter.substr(start, bar - start));
    // Fields come in pairs of label and pattern. An odd count would make fields[i + 1] below reach
    // past the end.
    ASSERT_EQ(fields.size() % 2, 0u) << filter;
    for (size_t i = 0; i < fields.size(); i += 2) {
        const std::string& pattern = fields[i + 1];
        // The search starts behind "*.", so a second star, dot, semicolon or a space anywhere in
        // the extension fails. Each entry therefore carries exactly one pattern.
        EXPECT_TRUE(pattern.starts_with("*.") && pattern.size() > 2 &&
                    pattern.find_first_of("*;. ", 2) == std::string::npos)
            << pattern;
        // The label must repeat its own pattern in brackets, as in "WAV (Microsoft) [*.wav]" for
        // "*.wav".
        EXPECT_TRUE(fields[i].ends_with(" [" + pattern + "]")) << fields[i];
        EXPECT_NE(pattern, "*.flac");
    }
    // The pattern check above would miss an entry that has another extension but still names FLAC
    // in its label.
    EXPECT_FALSE(contains(filter, "FLAC"));
    for (const char* pair :
         {"WAV (Microsoft) [*.wav]|*.wav|", "AIFF (Apple/SGI) [*.aiff]|*.aiff|",
          "W64 (SoundFoundry WAVE 64) [*.w64]|*.w64|", "RAW (header-less) [*.raw]|*.raw|",
          "OGG (OGG Container format) [*.oga]|*.oga|", "MPEG-1/2 Audio [*.m1a]|*.m1a|"})
        EXPECT_TRUE(contains(filter, pair)) << pair;
}

// With nothing opened, queries must leave their output arguments as they were, and decoding must
// fail with a text instead of reporting the end of a stream.
TEST(SndFileInput, QueriesBeforeOpeningChangeNothing) {
    tvSndFileInputModule input;
    EXPECT_TRUE(infoOf(input).allUntouched());
    EXPECT_EQ(input.percentDone(), 0.0f);
    std::string description = "unchanged";
    input.getDescription(description);
    EXPECT_EQ(description, "unchanged");

    tvSampleContainer container;
    EXPECT_LT(input.decodeSamples(container), 0);
    EXPECT_STRNE(input.getLastError(), "");
    // Closing and finishing without a prior successful initInput must simply return, because
    // callers may clean up after any failure.
    input.closeInput();
    input.doneInput(false);
}

TEST(SndFileInput, EmptyStreamHasLengthZeroAndEndsAtOnce) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("empty.wav");
    writeFileBytes(path, pcm16Wave(1, 8000, {}));

    tvSndFileInputModule input;
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    ASSERT_EQ(input.initInput(path.c_str(), settings, track, container), 0) << input.getLastError();
    const InputInfo info = infoOf(input);
    EXPECT_EQ(info.length, 0);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 8000);
    // The bit rate comes from the format, 8000 x 16 = 128000, and not from the amount of audio, so
    // it is known even for a stream without frames.
    EXPECT_EQ(info.bitrate, 8000 * 16);
    // With a length of zero a plain division would be 0 / 0. The module is expected to give 0 both
    // before and after decoding.
    EXPECT_EQ(input.percentDone(), 0.0f);

    container.setOutputFormat(32, tvSampleContainer::layoutInterleaved);
    // Zero means the end of the stream and a negative result an error, so an empty file must not
    // look like a broken one.
    EXPECT_EQ(input.decodeSamples(container), 0);
    EXPECT_EQ(input.percentDone(), 0.0f);
    input.doneInput(true);
}

TEST(SndFileInput, ReadsTheTagOfAPlainWavFile) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("tagged.wav");
    writeFileBytes(
        path, smallWave({id3Chunk(id3v1Tag("Title", "Artist", "Album", "2004", "Comment", 7, 17)),
                         tailChunk()}));

    tvSndFileInputModule input;
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    ASSERT_EQ(input.initInput(path.c_str(), settings, track, container), 0) << input.getLastError();
    // The texts are fetched after the input is closed, so the track has to hold them by itself.
    input.closeInput();
    std::string text;
    track.getTextInfo(textTitle, text);
    EXPECT_EQ(text, "Title");
    track.getTextInfo(textArtist, text);
    EXPECT_EQ(text, "Artist");
    track.getTextInfo(textYear, text);
    EXPECT_EQ(text, "2004");
    track.getTextInfo(textTrack, text);
    EXPECT_EQ(text, "7");
    // The genre is expected as the tag's number written as text, not as a genre name.
    track.getTextInfo(textGenre, text);
    EXPECT_EQ(text, "17");
}

// A file handed over open is the one read, header and tags, whatever its name names by now.
TEST(SndFileInput, ReadsTheOpenedFileNotTheName) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("song.wav");
    // The INAM entry states 6 bytes: "First" plus its terminating zero. Strings with zero bytes
    // inside need an explicit length, otherwise they would end at the first one.
    const RiffChunk info("LIST", std::string("INFO") + "INAM" + std::string("\x06\0\0\0", 4) +
                                     std::string("First\0", 6));
    // The title is stored twice, in the INFO list and in a trailing tag. The other file differs in
    // channels, rate and title, so reading any part of it would show.
    writeFileBytes(path, pcm16Wave(1, 8000, {1, -1, 2}, {info}) + id3v1Tag("First"));
    writeFileBytes(folder.file("other.wav"),
                   pcm16Wave(2, 22050, {3, 4, 5, 6}) + id3v1Tag("Second"));

    // Declared before the module so that it is destroyed after it: the module is handed its
    // address and reads through it.
    InputFile opened;
    ASSERT_TRUE(opened.open(path));
    // The rename puts the second file under the first one's name. The open file still refers to
    // the first content, which can no longer be reached by name.
    fs::rename(folder.file("other.wav"), path);

    tvSndFileInputModule input;
    input.readFrom(&opened);
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    ASSERT_EQ(input.initInput(path.c_str(), settings, track, container), 0) << input.getLastError();
    EXPECT_EQ(infoOf(input).samplerate, 8000);
    std::string title;
    track.getTextInfo(textTitle, title);
    EXPECT_EQ(title, "First");
    input.closeInput();

    TagSet tags;
    // The same open file is read again after the module closed its input, so the module must leave
    // the caller's file open, and the reader must not depend on where the last read stopped.
    ASSERT_TRUE(TagReader::read(opened, tags));
    EXPECT_EQ(tags.first("TITLE"), "First");
}

// Only plain WAV files are searched for tags, even when a tag sits at their end.
TEST(SndFileInput, OtherContainersAreNotSearchedForTags) {
    TestFolder folder(currentTestName());
    // The second row is a .wav by name, but sox writes 24-bit samples with an extensible header,
    // which the library reports as WAVEX. The search for tags therefore depends on the format
    // found, not on the extension.
    const struct {
        const char* file;
        const char* soxOptions;
        const char* descriptionStart;
    } containers[] = {
        {"tagged.aiff", "-r 8000 -c 1 -t aiff -b 16", "AIFF (Apple/SGI),"},
        {"tagged.wav", "-r 8000 -c 1 -t wav -b 24", "WAVEX (Microsoft),"},
    };
    for (const auto& container : containers) {
        SCOPED_TRACE(container.file);
        const std::string path = folder.file(container.file);
        ASSERT_TRUE(soxGenerate(path, container.soxOptions, "synth 0.1 sine 440"));
        // The appended tag becomes the last 128 bytes of the file, exactly where it would be found
        // in a plain WAV file.
        writeFileBytes(path, readFileBytes(path) + id3v1Tag("Trailing"));

        tvSndFileInputModule input;
        tvSettingsManager settings;
        tvTrackInfo track;
        tvSampleContainer samples;
        ASSERT_EQ(input.initInput(path.c_str(), settings, track, samples), 0)
            << input.getLastError();
        std::string description;
        input.getDescription(description);
        EXPECT_TRUE(description.starts_with(container.descriptionStart)) << description;
        input.closeInput();
        // A null tag shows that nothing was stored in the track, as opposed to a tag with empty
        // fields.
        EXPECT_EQ(track.getId3v1Tag(), nullptr);
    }
}

// The width handed to the container can differ from the width in the file: unsigned 8-bit audio
// has bitsPerSample 8 but containerBits 16, and 24-bit audio is handed on in 32 bits.
struct InputFormatCase {
    const char* name;
    const char* soxOptions;
    const char* extension;
    int containerBits;
    int bitsPerSample; // one channel's bit rate is 8000 x this
    const char* description;
};

class SndFileInputFormats : public ::testing::TestWithParam<InputFormatCase> {};

// Every format arrives in the container as sox decodes it: 24-bit samples in the top bits
// of 32-bit words, unsigned 8-bit as signed 16-bit, float scaled to the full 32-bit range.
TEST_P(SndFileInputFormats, HandsTheFileSamplesToTheContainer) {
    const InputFormatCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file(std::string("in.") + row.extension);
    // 9000 frames: 17 full blocks and a short one.
    ASSERT_TRUE(soxGenerate(path, std::string("-r 8000 -c 2 ") + row.soxOptions,
                            "synth 1.125 sine 440 whitenoise vol 0.9"));

    // sox decodes the very file under test, so the random noise in it does not matter: both sides
    // see the same samples. 1.125 s at 8000 Hz are 9000 frames, 18000 samples in two channels.
    const std::vector<int32_t> expected = soxDecodeInt32(path);
    ASSERT_EQ(expected.size(), 2u * 9000u);
    // Opened by name, and read from a file the caller opened (as --info does).
    for (const bool fromOpenedFile : {false, true}) {
        SCOPED_TRACE(fromOpenedFile ? "from an opened file" : "by name");
        // A fresh file and module for each pass keep the two ways of opening apart. The file comes
        // first so that it outlives the module that points to it.
        InputFile opened;
        tvSndFileInputModule input;
        if (fromOpenedFile) {
            ASSERT_TRUE(opened.open(path));
            input.readFrom(&opened);
        }
        tvSettingsManager settings;
        tvTrackInfo track;
        tvSampleContainer container;
        ASSERT_EQ(input.initInput(path.c_str(), settings, track, container), 0)
            << input.getLastError();
        EXPECT_EQ(container.getInputBits(), row.containerBits);
        EXPECT_EQ(container.getInputSamplerate(), 8000);
        EXPECT_EQ(container.getInputChannels(), 2);

        const InputInfo info = infoOf(input);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 8000);
        // Lengths are whole seconds, rounded down: 9000 frames / 8000 Hz = 1.125 gives 1.
        EXPECT_EQ(info.length, 1);
        // The expected rate is that of one channel although the file has two: the 16-bit row gives
        // 128000, not 256000.
        EXPECT_EQ(info.bitrate, 8000 * row.bitsPerSample);
        std::string description;
        input.getDescription(description);
        EXPECT_EQ(description, row.description);

        const auto run = decodeAll<int32_t>(input, container);
        EXPECT_EQ(run.lastResult, 0) << input.getLastError();
        // Progress must reach exactly 100 at the end, short last block included. It is asked
        // before doneInput, while the stream is still open.
        EXPECT_EQ(input.percentDone(), 100.0f);
        input.doneInput(true);
        EXPECT_TRUE(sameSamples(run.samples, expected));
    }
}

// The 24-bit row uses sox's "wavpcm" type to get a plain header; with "wav" the library would
// describe the file as WAVEX. The name of each row becomes part of the test name, so it must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, SndFileInputFormats,
    ::testing::Values(InputFormatCase{"WavUnsigned8", "-t wav -e unsigned -b 8", "wav", 16, 8,
                                      "WAV (Microsoft), Unsigned 8 bit PCM, 8000 Hz, 2 channels"},
                      InputFormatCase{"Wav16", "-t wav -e signed -b 16", "wav", 16, 16,
                                      "WAV (Microsoft), Signed 16 bit PCM, 8000 Hz, 2 channels"},
                      InputFormatCase{"Wav24", "-t wavpcm -e signed -b 24", "wav", 32, 24,
                                      "WAV (Microsoft), Signed 24 bit PCM, 8000 Hz, 2 channels"},
                      InputFormatCase{"WavFloat", "-t wav -e floating-point -b 32", "wav", 32, 32,
                                      "WAV (Microsoft), 32 bit float, 8000 Hz, 2 channels"},
                      InputFormatCase{"WavDouble", "-t wav -e floating-point -b 64", "wav", 32, 64,
                                      "WAV (Microsoft), 64 bit float, 8000 Hz, 2 channels"},
                      InputFormatCase{"Aiff16", "-t aiff -e signed -b 16", "aiff", 16, 16,
                                      "AIFF (Apple/SGI), Signed 16 bit PCM, 8000 Hz, 2 channels"},
                      InputFormatCase{
                          "W64_24", "-t w64 -e signed -b 24", "w64", 32, 24,
                          "W64 (SoundFoundry WAVE 64), Signed 24 bit PCM, 8000 Hz, 2 channels"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenFailureCase {
    const char* name;
    // An empty string and no value are different cases: the first creates a file of zero bytes,
    // the second creates none.
    std::optional<std::string> content; // none: the file does not exist
    const char* errorPart;
};

class SndFileInputOpenFailures : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(SndFileInputOpenFailures, GiveMinusOneAndTheLibrarysText) {
    const OpenFailureCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("input.wav");
    if (row.content)
        writeFileBytes(path, *row.content);

    tvSndFileInputModule input;
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    EXPECT_EQ(input.initInput(path.c_str(), settings, track, container), -1);
    EXPECT_TRUE(contains(input.getLastError(), row.errorPart)) << input.getLastError();
    const InputInfo info = infoOf(input);
    // A failed open must leave the module as if nothing had been opened, so the length query does
    // not write to its argument.
    EXPECT_EQ(info.length, untouched);
    // Finishing must also work after an open that failed.
    input.doneInput(false);
}

// The last row is a proper RIFF file with a format chunk but no audio chunk. It gets past format
// recognition and fails later, with a text that mentions the data.
INSTANTIATE_TEST_SUITE_P(
    Rows, SndFileInputOpenFailures,
    ::testing::Values(
        OpenFailureCase{"MissingFile", std::nullopt, "No such file or directory"},
        OpenFailureCase{"EmptyFile", "", "Format not recognised"},
        OpenFailureCase{"TextFile", "This is a letter, not a sound.\n", "Format not recognised"},
        OpenFailureCase{"WaveWithoutData", riffWave({pcmFormatChunk(1, 8000, 16)}), "data"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedCase {
    const char* name;
    const char* soxOptions;
    const char* extension; // of the damaged copy
    double keptPart;       // of the original file's bytes
    bool lengthKnown;
    const char* errorPart; // null: the stream ends without an error
};

class SndFileInputDamaged : public ::testing::TestWithParam<DamagedCase> {};

// Damaged files end the decoding loop, with the library's text when it reports an error.
TEST_P(SndFileInputDamaged, EndTheDecodingLoop) {
    const DamagedCase& row = GetParam();
    TestFolder folder(currentTestName());
    // The file has no extension, so sox has to take its type from the "-t" option in the row.
    const std::string original = folder.file("original");
    ASSERT_TRUE(soxGenerate(original, std::string("-r 8000 -c 2 ") + row.soxOptions,
                            "synth 1.125 sine 440 whitenoise vol 0.9"));
    const std::string bytes = readFileBytes(original);
    const std::string path = folder.file(std::string("damaged.") + row.extension);
    // The cut rounds down, so half of 1001 bytes is 500. The start of the file survives, which is
    // why opening is still expected to succeed and the damage shows up while decoding.
    writeFileBytes(path, bytes.substr(0, size_t(double(bytes.size()) * row.keptPart)));

    tvSndFileInputModule input;
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    ASSERT_EQ(input.initInput(path.c_str(), settings, track, container), 0) << input.getLastError();
    const InputInfo info = infoOf(input);
    // The length may be any value from zero up when the library knows it, because the row does not
    // say how far the library trusts a header that promises more than is there.
    if (row.lengthKnown) {
        EXPECT_GE(info.length, 0);
    } else {
        EXPECT_EQ(info.length, untouched) << "a stream of unknown length has no length";
    }

    // Returning at all is part of the check: a module that kept reporting progress at the point of
    // damage would keep this loop running.
    const auto run = decodeAll<int32_t>(input, container);
    if (row.errorPart) {
        EXPECT_LT(run.lastResult, 0);
        EXPECT_TRUE(contains(input.getLastError(), row.errorPart)) << input.getLastError();
    } else {
        EXPECT_EQ(run.lastResult, 0) << input.getLastError();
    }
    // Fewer samples than the undamaged 18000 confirm that the cut reached the audio and that the
    // missing part was not made up.
    EXPECT_LT(run.samples.size(), 2u * 9000u);
    const float percent = input.percentDone();
    EXPECT_GE(percent, 0.0f);
    EXPECT_LE(percent, 100.0f);
    // Without a known length there is nothing to divide by, so progress stays at 0 even after
    // decoding has ended.
    if (!row.lengthKnown) {
        EXPECT_EQ(percent, 0.0f);
    }
    input.doneInput(false);
}

// The FLAC row carries a .wav name, so it opens only if the format is recognised by content. It is
// also the row where the cut has to surface as an error; the WAV and Ogg rows just end early.
INSTANTIATE_TEST_SUITE_P(
    Rows, SndFileInputDamaged,
    ::testing::Values(DamagedCase{"TruncatedWav", "-t wav -b 16", "wav", 0.5, true, nullptr},
                      DamagedCase{"TruncatedFlacNamedWav", "-t flac -b 16", "wav", 0.2, true,
                                  "flac"},
                      DamagedCase{"TruncatedOgg", "-t ogg", "oga", 0.6, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Tag reader of WAV files, on files built byte by byte

struct TagCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the rows capture nothing. The file
    // is built when its test runs, not when the table is set up.
    std::string (*build)();
    const char* expectedTitle; // null: no tag
};

class WaveTagReader : public ::testing::TestWithParam<TagCase> {};

TEST_P(WaveTagReader, FindsTheTagThatCounts) {
    const TagCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("tags.wav");
    writeFileBytes(path, row.build());

    tvTrackInfo track;
    // The reader is static and takes a file name, so odd chunk layouts can be tried without the
    // library having to accept the file first.
    tvSndFileInputModule::readWaveTags(path.c_str(), track);
    // Rows without a title expect no tag at all, and there is then no text to compare.
    if (!row.expectedTitle) {
        EXPECT_EQ(track.getId3v1Tag(), nullptr);
        return;
    }
    std::string title;
    track.getTextInfo(textTitle, title);
    EXPECT_EQ(title, row.expectedTitle);
}

// The titles tell the two places apart: "Chunk" sits in an "id3 " chunk, "Trailing" in the last
// 128 bytes. The rows fix which one wins and how the walk over the chunks copes with bad sizes.
INSTANTIATE_TEST_SUITE_P(
    Rows, WaveTagReader,
    ::testing::Values(
        TagCase{"TrailingTag", [] { return smallWave() + id3v1Tag("Trailing"); }, "Trailing"},
        TagCase{"Id3Chunk",
                [] {
                    return smallWave({id3Chunk(id3v1Tag("Chunk")), tailChunk()});
                },
                "Chunk"},
        TagCase{
            "ChunkWinsOverTrailingTag",
            [] {
                // Both tags are complete here, so the result depends only on precedence: the chunk
                // comes before the trailing tag.
                return smallWave({id3Chunk(id3v1Tag("Chunk")), tailChunk()}) + id3v1Tag("Trailing");
            },
            "Chunk"},
        TagCase{"HundredByteChunkIsIgnored",
                [] {
                    // The chunk is well formed but holds 100 of the 128 bytes of a tag. It must be
                    // passed over, and the search must still go on to the trailing tag.
                    return smallWave({id3Chunk(id3v1Tag("Chunk").substr(0, 100)), tailChunk()}) +
                           id3v1Tag("Trailing");
                },
                "Trailing"},
        TagCase{"PaddedOddChunkBeforeTheTag",
                [] {
                    return smallWave({{"note", "odd"}, id3Chunk(id3v1Tag("Chunk")), tailChunk()});
                },
                "Chunk"},
        TagCase{"UnpaddedOddChunkBeforeTheTag",
                [] {
                    // The last field leaves out the padding byte, so the next chunk starts at an
                    // odd offset. A reader that rounds 3 up to 4 without looking would land one
                    // byte into the "id3 " header and miss the tag.
                    return smallWave({{"note", "odd", std::nullopt, false},
                                      id3Chunk(id3v1Tag("Chunk")),
                                      tailChunk()});
                },
                "Chunk"},
        // Read as a signed number, this size would step back onto its own header forever.
        TagCase{"ChunkSizeOfMinusEight",
                [] {
                    // 0xFFFFFFF8 plus the 8 header bytes is 2^32, which is 0 in 32 bits. The walk
                    // has to stop here, but the trailing tag must still be found.
                    return smallWave({{"junk", "abcd", 0xFFFFFFF8u},
                                      id3Chunk(id3v1Tag("Chunk")),
                                      tailChunk()}) +
                           id3v1Tag("Trailing");
                },
                "Trailing"},
        TagCase{"ChunkRunningPastTheFile",
                [] {
                    // The tag behind the oversized chunk cannot be reached, as nothing says where
                    // the next chunk starts. The tail chunk keeps it from counting as a trailing
                    // tag, so no tag is expected.
                    return smallWave(
                        {{"junk", "abcd", 0x7FFFFFFFu}, id3Chunk(id3v1Tag("Chunk")), tailChunk()});
                },
                nullptr},
        // Writers that do not know the length in advance leave the RIFF size at 0xFFFFFFFF.
        TagCase{"UnknownRiffSize",
                [] {
                    return riffWave({pcmFormatChunk(1, 8000, 16), pcm16DataChunk({1, -1, 2}),
                                     id3Chunk(id3v1Tag("Chunk")), tailChunk()},
                                    0xFFFFFFFFu);
                },
                "Chunk"},
        TagCase{"TruncatedId3Chunk",
                [] {
                    // The chunk claims 128 bytes but the file ends after 40 of them. A size check
                    // alone would accept it, so the reader must notice that the bytes are not
                    // there.
                    return smallWave({{"id3 ", id3v1Tag("Chunk").substr(0, 40), 128u}});
                },
                nullptr},
        TagCase{"TooShortForAHeader", [] { return std::string("RIFF"); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Wave output module

TEST(WaveOutput, DefaultsToSixteenBitWav) {
    tvWaveOutputModule output;
    EXPECT_TRUE(output.isAvailable());
    // The old content shows whether the module really clears the string or leaves it alone.
    std::string version = "stale";
    output.getVersionString(version, 0);
    EXPECT_EQ(version, "");

    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    // No setting has been stored, so the format checked below comes from the defaults.
    output.prepareOutput(settings);
    const std::string path = folder.file("out.wav");
    tvTrackInfo track;
    tvSampleContainer container;
    // The container's input format has to be set before initOutput: rate and channel count in the
    // description below come from it.
    container.setInputFormat(16, 44100, 2);
    ASSERT_EQ(output.initOutput(path.c_str(), settings, track, container), 0)
        << output.getLastError();
    EXPECT_EQ(container.getOutputBits(), 16);
    std::string description;
    output.getDescription(description);
    EXPECT_EQ(description, "Microsoft WAV, 44100 Hz, 2 channels");
    // The file must be finished before sox looks at it.
    output.doneOutput();
    EXPECT_EQ(soxInfo(path, "-b"), "16");
    EXPECT_EQ(soxInfo(path, "-t"), "wav");
}

// The float conversion is the module's own: s x 2^-31.
TEST(WaveOutput, FloatFileHoldsSamplesScaledToOne) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    // Value 3 selects 32-bit float, as in the sample format table further down.
    settings.setValue(SettingsID::waveOutFmt, 3);
    tvWaveOutputModule output;
    output.prepareOutput(settings);
    const std::string path = folder.file("float.wav");
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(32, 8000, 1);
    ASSERT_EQ(output.initOutput(path.c_str(), settings, track, container), 0)
        << output.getLastError();
    // The values cover both signs, half scale, the negative limit and the smallest step: 2^30 x
    // 2^-31 = 0.5, and 1 becomes 2^-31. 12345678 is below 2^24, so a float holds it exactly and
    // the comparison needs no tolerance.
    const std::vector<int32_t> samples = {INT32_MIN, 1073741824, 0, -1073741824, 1, 12345678};
    container.putSamplesInterleaved(samples.data(), int(samples.size()));
    EXPECT_EQ(output.encodeSamples(container), int(samples.size()));
    output.doneOutput();

    // The floats are taken straight from the data chunk, so no other program's conversion comes
    // between the module and the comparison.
    const std::optional<std::string> data = riffChunkData(readFileBytes(path), "data");
    ASSERT_TRUE(data);
    EXPECT_TRUE(
        sameSamples(floatsOf(*data), {-1.0f, 0.5f, 0.0f, -0.5f, 0x1p-31f, 12345678 * 0x1p-31f}));
}

// The first three numbers are values for the settings raw, wavEx and fileFormat; the rest is what
// they should lead to.
struct ContainerCase {
    const char* name;
    int raw;
    int wavEx;
    int fileFormat;
    const char* extension;
    const char* containerName;
    const char* magic; // first four bytes; empty for raw files
    bool extensible;
};

// Raw output takes precedence over the file format, and the extensible header is chosen only for
// WAV. The two "Ignores" rows set conflicting values to pin this down.
constexpr ContainerCase containerCases[] = {
    {"Wav", 0, 0, 0, "wav", "Microsoft WAV", "RIFF", false},
    {"WavEx", 0, 1, 0, "wav", "Microsoft WAV", "RIFF", true},
    {"Aiff", 0, 0, 1, "aiff", "Apple AIFF", "FORM", false},
    {"AiffIgnoresWavEx", 0, 1, 1, "aiff", "Apple AIFF", "FORM", false},
    {"W64", 0, 0, 2, "w64", "SoundForge WAVE 64", "riff", false},
    {"Raw", 1, 0, 0, "raw", "Raw Audio", "", false},
    {"RawIgnoresFileFormat", 1, 1, 1, "raw", "Raw Audio", "", false},
};

// The file width alone does not identify a format, because integer and float both come in 32 bits.
struct SampleFormatCase {
    int waveOutFmt;
    int fileBits;
    bool isFloat;
};

constexpr SampleFormatCase sampleFormatCases[] = {
    {0, 16, false}, {1, 24, false}, {2, 32, false}, {3, 32, true}};

class WaveOutputRoundTrip
    : public ::testing::TestWithParam<std::tuple<ContainerCase, SampleFormatCase>> {};

// Every 16-bit value, written through the container and read back: the file holds it shifted
// to the file's width (24-bit: left by 8), or as value / 32768 in a float file.
TEST_P(WaveOutputRoundTrip, SoxReadsBackWhatWasWritten) {
    const auto& [box, format] = GetParam();
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    settings.setValue(SettingsID::waveRaw, box.raw);
    settings.setValue(SettingsID::waveWavEx, box.wavEx);
    settings.setValue(SettingsID::waveFileFmt, box.fileFormat);
    settings.setValue(SettingsID::waveOutFmt, format.waveOutFmt);

    tvWaveOutputModule output;
    // The settings must be in place before this call, and the extension is asked after it, since
    // the output path is built from it.
    output.prepareOutput(settings);
    EXPECT_STREQ(output.getOutputExtension(), box.extension);
    const std::string path = folder.file(std::string("out.") + box.extension);
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, 8000, 2);
    ASSERT_EQ(output.initOutput(path.c_str(), settings, track, container), 0)
        << output.getLastError();
    // The container works in 16 or 32 bits. Only 16-bit files take it at 16; 24-bit, 32-bit and
    // float files are fed from 32-bit samples.
    EXPECT_EQ(container.getOutputBits(), format.waveOutFmt == 0 ? 16 : 32);
    std::string description;
    output.getDescription(description);
    EXPECT_EQ(description, std::string(box.containerName) + ", 8000 Hz, 2 channels");

    // Left channel the even values, right channel the odd ones.
    constexpr int frames = 32768;
    // The 32768 frames cover all 65536 values once: frame 0 holds -32768 and -32767, frame 32767
    // holds 32766 and 32767.
    std::vector<int16_t> source(2 * frames);
    for (int f = 0; f < frames; ++f) {
        source[2 * f] = int16_t(-32768 + 2 * f);
        source[2 * f + 1] = int16_t(-32768 + 2 * f + 1);
    }
    constexpr int blockFrames = 4096;
    // 32768 frames in blocks of 4096 make exactly 8 blocks, so no short block is needed at the
    // end.
    for (int first = 0; first < frames; first += blockFrames) {
        container.putSamplesInterleaved(source.data() + 2 * first, blockFrames);
        // The result counts samples over both channels, 8192 per block, not frames.
        ASSERT_EQ(output.encodeSamples(container), 2 * blockFrames) << output.getLastError();
    }
    output.doneOutput();

    const std::string bytes = readFileBytes(path);
    std::string soxInput;
    if (box.raw) {
        // The size must match the audio exactly, for example 65536 x 16 / 8 = 131072 bytes for 16
        // bits; a header of any kind would make it larger.
        EXPECT_EQ(bytes.size(), size_t(2 * frames * format.fileBits / 8)) << "no header";
        // A headerless file says nothing about itself, so sox has to be told everything. For the
        // other containers the options stay empty and sox reads the header.
        soxInput = "-t raw -r 8000 -c 2 -b " + std::to_string(format.fileBits) +
                   (format.isFloat ? " -e floating-point" : " -e signed");
    } else {
        // The format tag is at offsets 20 and 21, after the 12-byte RIFF header and the 8-byte
        // chunk header, so at least 22 bytes must exist before it is read.
        ASSERT_GE(bytes.size(), 22u);
        EXPECT_EQ(bytes.substr(0, 4), box.magic);
        if (std::string(box.magic) == "RIFF") {
            // The tag is stored low byte first: 0xFFFE appears as FE FF. This holds as long as the
            // format chunk is the first one.
            const bool extensible = uint8_t(bytes[20]) == 0xFE && uint8_t(bytes[21]) == 0xFF;
            EXPECT_EQ(extensible, box.extensible) << "WAVE_FORMAT_EXTENSIBLE";
        }
        EXPECT_EQ(soxInfo(path, "-b"), std::to_string(format.fileBits));
    }

    // sox reads float samples x 2^31 exactly, except from W64 files, which it reads through
    // libsndfile and scales by less than one; those are read from the file itself.
    if (format.isFloat && box.fileFormat == 2 && !box.raw) {
        const std::optional<std::string> data = w64Data(bytes);
        ASSERT_TRUE(data);
        std::vector<float> expected(source.size());
        // Dividing by a power of two is exact for 16-bit values, so the floats can be compared for
        // equality.
        for (size_t i = 0; i < source.size(); ++i)
            expected[i] = float(source[i]) / 32768.0f;
        EXPECT_TRUE(sameSamples(floatsOf(*data), expected));
        return;
    }
    // sox hands every width back in the top bits of 32.
    std::vector<int32_t> expected(source.size());
    // One expectation serves all widths: a value shifted by 8 in a 24-bit file moves up another 8
    // bits in sox, which is again value x 65536. The lowest value, -32768, gives -2^31 and just
    // fits.
    for (size_t i = 0; i < source.size(); ++i)
        expected[i] = int32_t(source[i]) * 65536;
    EXPECT_TRUE(sameSamples(soxDecodeInt32(path, soxInput), expected));
}

// Test names must be unique. The 32-bit integer and float rows share the same width, so float gets
// its own word: "Wav_32bit" and "Wav_Float".
std::string
roundTripName(const ::testing::TestParamInfo<std::tuple<ContainerCase, SampleFormatCase>>& info) {
    const ContainerCase& box = std::get<0>(info.param);
    const SampleFormatCase& format = std::get<1>(info.param);
    return std::string(box.name) + "_" +
           (format.isFloat ? std::string("Float") : std::to_string(format.fileBits) + "bit");
}

// Pairs each of the 7 containers with each of the 4 sample formats, 28 tests in all.
INSTANTIATE_TEST_SUITE_P(Rows, WaveOutputRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(containerCases),
                                            ::testing::ValuesIn(sampleFormatCases)),
                         roundTripName);

struct InitFailureCase {
    const char* name;
    const char* file; // inside the scratch folder, which holds a regular file "plain"
    int waveOutFmt;
    int waveFileFmt;
    const char* errorPart;
};

class WaveOutputInitFailures : public ::testing::TestWithParam<InitFailureCase> {};

TEST_P(WaveOutputInitFailures, GiveMinusOneAndAText) {
    const InitFailureCase& row = GetParam();
    TestFolder folder(currentTestName());
    // A regular file in the place of a folder makes "plain/out.wav" fail differently from a folder
    // that does not exist.
    writeFileBytes(folder.file("plain"), "not a folder");
    tvSettingsManager settings;
    settings.setValue(SettingsID::waveOutFmt, row.waveOutFmt);
    settings.setValue(SettingsID::waveFileFmt, row.waveFileFmt);

    tvWaveOutputModule output;
    output.prepareOutput(settings);
    const std::string path = folder.file(row.file);
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, 8000, 2);
    // Unsupported settings show up here, as prepareOutput gives no result that could report them.
    EXPECT_EQ(output.initOutput(path.c_str(), settings, track, container), -1);
    EXPECT_TRUE(contains(output.getLastError(), row.errorPart)) << output.getLastError();
    // In the rows with unsupported formats the folder exists and the file could be created, so
    // this shows that a refused format leaves nothing behind.
    EXPECT_FALSE(fs::exists(path));
    // Encoding after a failed start must be refused with an error, and finishing must still be
    // possible.
    EXPECT_LT(output.encodeSamples(container), 0);
    output.doneOutput();
}

// The unsupported values, 4 for the sample format and 3 for the file format, are one above the
// highest used in the round trip tables.
INSTANTIATE_TEST_SUITE_P(
    Rows, WaveOutputInitFailures,
    ::testing::Values(InitFailureCase{"MissingFolder", "missing/out.wav", 0, 0,
                                      "No such file or directory"},
                      InitFailureCase{"FolderIsAFile", "plain/out.wav", 0, 0, "Not a directory"},
                      InitFailureCase{"UnknownSampleFormat", "out.wav", 4, 0, "Unsupported"},
                      InitFailureCase{"UnknownFileFormat", "out.wav", 0, 3, "Unsupported"}),
    [](const auto& info) { return std::string(info.param.name); });

// The library reports a failed write by a short count; the module must not take it for success.
TEST(WaveOutput, FailedWriteIsAnError) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    tvWaveOutputModule output;
    output.prepareOutput(settings);
    const std::string path = folder.file("full.wav");
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, 8000, 2);
    // One block is 4096 frames x 2 channels x 2 bytes = 16384 bytes, twice the limit set below, so
    // even the first block cannot be written in full.
    const std::vector<int16_t> block(2 * 4096, 100);

    int result = 0;
    std::string error;
    {
        // The limit lives in a block of its own, which ends before the results are checked, so it
        // does not affect anything the test writes later.
        FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.isApplied());
        ASSERT_EQ(output.initOutput(path.c_str(), settings, track, container), 0)
            << output.getLastError();
        // Stops at the first negative result, so that a further call cannot overwrite it or the
        // error text.
        for (int i = 0; i < 4 && result >= 0; ++i) {
            container.putSamplesInterleaved(block.data(), 4096);
            result = output.encodeSamples(container);
        }
        // Copied before doneOutput, so closing the file cannot change the text that is checked.
        error = output.getLastError();
        output.doneOutput();
    }
    EXPECT_LT(result, 0);
    EXPECT_TRUE(contains(error, "File too large")) << error;
}

// ---------------------------------------------------------------------------------------------
// Channel order, clipping and damaged headers

struct ChannelOrderCase {
    const char* name;
    // Entry i is the position that file channel i is meant for.
    std::vector<int> positions;
    // Entry i is the file channel that becomes output channel i. An empty list means that the
    // channels stay as they are.
    std::vector<int> order;
};

class SndFileChannelOrder : public ::testing::TestWithParam<ChannelOrderCase> {};

TEST_P(SndFileChannelOrder, PutsNamedPositionsIntoWaveOrder) {
    EXPECT_EQ(tvSndFileInputModule::waveChannelOrder(GetParam().positions), GetParam().order);
}

// Wave order is front left, front right, centre, LFE, backs, sides. In the first row LFE is file
// channel 5 and belongs in fourth place, so order[3] is 5. The list is empty if nothing has to
// move, but also if the positions cannot be ordered: named twice (left and front left count as the
// same place), ambisonic or invalid.
INSTANTIATE_TEST_SUITE_P(
    Rows, SndFileChannelOrder,
    ::testing::Values(
        ChannelOrderCase{"Vorbis51",
                         {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_CENTER,
                          SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
                          SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE},
                         {0, 2, 1, 5, 3, 4}},
        ChannelOrderCase{"CentreFirst",
                         {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT},
                         {1, 2, 0}},
        ChannelOrderCase{"SidesAfterBacks",
                         {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                          SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT,
                          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
                         {0, 1, 4, 5, 2, 3}},
        ChannelOrderCase{"AlreadyWaveOrder",
                         {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                          SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
                          SF_CHANNEL_MAP_REAR_RIGHT},
                         {}},
        ChannelOrderCase{"Mono", {SF_CHANNEL_MAP_MONO}, {}},
        ChannelOrderCase{"PositionTwice",
                         {SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_FRONT_LEFT},
                         {}},
        ChannelOrderCase{"Ambisonic",
                         {SF_CHANNEL_MAP_AMBISONIC_B_W, SF_CHANNEL_MAP_AMBISONIC_B_X,
                          SF_CHANNEL_MAP_AMBISONIC_B_Y, SF_CHANNEL_MAP_AMBISONIC_B_Z},
                         {}},
        ChannelOrderCase{"Unnamed", {SF_CHANNEL_MAP_INVALID, SF_CHANNEL_MAP_LEFT}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The library reports the layout of a CAF file as a channel map; the module follows it.
TEST(SndFileInput, ChannelMapOfTheFileGivesWaveOrder) {
    TestFolder folder(currentTestName());
    const struct {
        const char* name;
        // The low 16 bits of a layout tag give the number of channels, here 6, and the high 16
        // bits the layout itself.
        uint32_t layoutTag;
        // Worked out from the names: in "C L R Ls Rs LFE" the centre holds 1000, left 2000, right
        // 3000 and LFE 6000, so left, right, centre, LFE, Ls, Rs reads 2, 3, 1, 6, 4, 5. The last
        // layout is in wave order already and must pass unchanged.
        std::vector<int> expected; // of the first frame, in thousands
    } layouts[] = {
        {"C L R Ls Rs LFE", (124u << 16) | 6, {2, 3, 1, 6, 4, 5}},
        {"L C R Ls Rs LFE", (123u << 16) | 6, {1, 3, 2, 6, 4, 5}},
        {"L R C LFE Ls Rs", (121u << 16) | 6, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = folder.file("surround.caf");
        writeFileBytes(path, cafWithLayout(layout.layoutTag, 6, 700));
        // Declared inside the loop, so the previous input is gone before its file is written again
        // under the same name.
        OpenedSndFile opened;
        ASSERT_EQ(opened.open(path), 0) << opened.input.getLastError();
        opened.container.setOutputFormat(16, tvSampleContainer::layoutInterleaved);
        std::vector<int16_t> decoded;
        // Ends on zero and on errors alike. An error would still be noticed, because the missing
        // samples fail the comparison below.
        for (int result; (result = opened.input.decodeSamples(opened.container)) > 0;) {
            int frames = 0;
            const auto* block =
                static_cast<const int16_t*>(opened.container.getSamplesInterleaved(frames));
            // The count returned is in frames, so it is multiplied by the 6 channels. The block is
            // copied before the next decodeSamples call can refill the container.
            decoded.insert(decoded.end(), block, block + frames * 6);
        }
        opened.input.doneInput(true);
        std::vector<int16_t> expected;
        for (int f = 0; f < 700; ++f)
            for (const int thousands : layout.expected)
                expected.push_back(int16_t(1000 * thousands));
        EXPECT_TRUE(sameSamples(decoded, expected));
    }
}

// .oga files reach this module; a 5.1 stream must come out as the Ogg Vorbis module gives it.
TEST(SndFileInput, SurroundOggComesOutInWaveOrder) {
    TestFolder folder(currentTestName());
    const std::string oga = folder.file("surround.oga");
    // Each channel carries a tone of its own. Vorbis is lossy, so the test looks for the tones in
    // their places instead of comparing samples.
    ASSERT_TRUE(makeOga(oga, "-r 44100 -c 6 -b 16", channelToneEffects(6, 0.4)));

    OpenedSndFile opened;
    ASSERT_EQ(opened.open(oga), 0) << opened.input.getLastError();
    EXPECT_EQ(opened.container.getInputChannels(), 6);
    const auto run = decodeAll<int32_t>(opened.input, opened.container);
    EXPECT_EQ(run.lastResult, 0) << opened.input.getLastError();
    EXPECT_TRUE(everyToneInItsPlace(top16Bits(run.samples), 6, 44100));
}

// Vorbis decodes to floating point; the overshoot of a clipped square wave must clip as it
// does in oggdec, not wrap around to the other sign.
TEST(SndFileInput, OggOversClipLikeOggdec) {
    TestFolder folder(currentTestName());
    const std::string oga = folder.file("square.oga");
    ASSERT_TRUE(makeOga(oga, "-r 44100 -c 2 -b 16", "synth 0.5 square 441 square 882 gain 1"));
    const std::string reference = folder.file("oggdec.raw");
    // The option for raw output leaves out the header, so the file's bytes can be taken as 16-bit
    // samples directly.
    ASSERT_EQ(runCommand("oggdec -Q -R -o " + shellQuoted(reference) + " " + shellQuoted(oga)), 0);
    const std::vector<int16_t> expected = int16Samples(readFileBytes(reference));
    // Samples at either limit are counted as clipped. Without enough of them the test would pass
    // without showing anything about clipping.
    const auto fullScale = std::count_if(expected.begin(), expected.end(), [](int16_t sample) {
        return sample == INT16_MAX || sample == INT16_MIN;
    });
    ASSERT_GT(fullScale, 100) << "the fixture must go over full scale";

    OpenedSndFile opened;
    ASSERT_EQ(opened.open(oga), 0) << opened.input.getLastError();
    EXPECT_EQ(opened.container.getInputBits(), 16);
    const auto run = decodeAll<int32_t>(opened.input, opened.container);
    EXPECT_EQ(run.lastResult, 0) << opened.input.getLastError();
    const std::vector<int16_t> ours = top16Bits(run.samples);
    // Must hold before the loop below, which uses one index for both lists.
    ASSERT_EQ(ours.size(), expected.size());
    size_t wrapped = 0;
    // A clipped 32767 that wrapped to -32768 is off by 65535, while a rounding difference is off
    // by 1, so half the range separates the two clearly. Counting first gives a clearer message
    // than the exact comparison that follows.
    for (size_t i = 0; i < ours.size(); ++i)
        wrapped += std::abs(int(ours[i]) - int(expected[i])) > 32768 ? 1 : 0;
    EXPECT_EQ(wrapped, 0u) << "samples wrapped around to the other sign";
    EXPECT_TRUE(sameSamples(ours, expected));
}

// Header values that overflow an int in the bit rate were undefined behaviour: an AIFF rate
// of 2^31 (the library makes 800 MHz of it) times 8 bits.
TEST(SndFileInput, AbsurdSampleRateGivesNoBitRate) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("absurd.aiff");
    // The length is given because the number contains zero bytes, at which a plain string literal
    // would end.
    const std::string hugeRate("\x40\x1E\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 10);
    // The header claims 2147483647 frames, but only four bytes of audio follow.
    const std::string bytes = aiffWithHeader(0x7FFFFFFF, hugeRate);
    ASSERT_EQ(bytes.size(), 58u);
    writeFileBytes(path, bytes);

    OpenedSndFile opened;
    ASSERT_EQ(opened.open(path), 0) << opened.input.getLastError();
    const InputInfo info = infoOf(opened.input);
    EXPECT_EQ(info.channels, 1);
    EXPECT_GT(info.samplerate, 100000000);
    // 800000000 x 8 = 6400000000 is more than an int can hold (2147483647), so the module reports
    // -1 for an unknown bit rate.
    EXPECT_EQ(info.bitrate, -1);
    // The claimed frame count would give 2 seconds even at 800 MHz. Zero shows that the length
    // follows the four frames really there.
    EXPECT_EQ(info.length, 0);
    const auto run = decodeAll<int32_t>(opened.input, opened.container);
    EXPECT_EQ(run.lastResult, 0) << opened.input.getLastError();
    EXPECT_EQ(run.samples.size(), 4u);
    // Progress must stay within its range even with header values as extreme as these.
    const float percent = opened.input.percentDone();
    EXPECT_GE(percent, 0.0f);
    EXPECT_LE(percent, 100.0f);
}
