// vornic-convert end to end: real files in, real files out, decoded again with sox.
#include "LoudgainValues.h"
#include "TestFiles.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests compare status with 0 when the run did everything, 1 when a file failed, was skipped
// or was missing from the playlist, and 2 when the run was refused. The two streams stay apart
// because listings and JSON are checked in out and messages in err.
struct Result {
    int status;
    std::string out, err;
};

// Runs the program through a shell line built as environment, program, arguments. Both parameters
// are pasted in as they are, so paths in them must already be quoted, and environment may be a
// variable assignment or a whole "cd folder &&". Standard output comes back through runCommand;
// standard error goes to a file in a folder of this call's own.
Result runConvert(const std::string& arguments, const std::string& environment = "") {
    TestFolder capture("cli-stderr");
    Result result;
    result.status = runCommand(environment + " '" + programFolder() + "/vornic-convert' " +
                                   arguments + " 2>'" + capture.file("err") + "'",
                               &result.out);
    // Copies the messages into the result while capture, which holds the file, is still in scope.
    result.err = readFileBytes(capture.file("err"));
    return result;
}

std::string quoted(const std::string& path) {
    return shellQuoted(path);
}

// The engine's conversion of one sample from in to out bits: to the top of a 32-bit word,
// then round half up to the output width unless that would overflow.
int64_t convertSample(int64_t sample, int inBits, int outBits) {
    // The cast to unsigned keeps the left shift defined for negative samples. A 16-bit sample of 1
    // becomes 65536; a 32-bit one is shifted by 0 and stays as it is.
    int32_t w = int32_t(uint32_t(sample) << (32 - inBits));
    if (outBits < 32) {
        // Half a step of the output width, placed in the 32-bit word: 32768 for 16 bits, 128 for
        // 24. With 32 output bits the shift count would be -1, so that width skips this block.
        const int64_t round = int64_t(1) << (31 - outBits);
        // Compared in 64 bits, because 2^31 does not fit the 32-bit word. Samples within half a
        // step of the top are left unrounded: for 16 bits, 2147450880 and above shift down to
        // 32767 instead of wrapping to a negative value.
        if (w < (int64_t(1) << 31) - round)
            w = int32_t(w + round);
        // The shift rounds towards minus infinity, which together with the added half step rounds
        // half up. From 24 to 16 bits, 384 (1.5 steps) becomes 98304, then 131072, then 2, while
        // -384 becomes -98304, then -65536, then -1.
        w >>= (32 - outBits);
    }
    return w;
}

// One source file of the matrix. readBits can be wider than the file's own samples: the 8-bit file
// is read at 16 bits and the 24-bit ones at 32, and the expected values are computed from that
// width.
struct InputKind {
    const char* name;
    const char* soxFormat; // sox options for the generated file
    int readBits;          // width the wave decoder reads this file at
    bool exact;            // false for float input, whose integer reading may differ by 1
};

// The part of a name before its dot becomes the output's base name, and one run writes them all to
// the same folder. A new entry therefore needs a stem of its own: s16.aiff beside s16.wav would
// compete for one output.
const InputKind inputKinds[] = {
    {"u8.wav", "-e unsigned -b 8", 16, true}, {"s16.wav", "-b 16", 16, true},
    {"s24.wav", "-b 24", 32, true},           {"f32.wav", "-e float -b 32", 32, false},
    {"a16.aiff", "-b 16", 16, true},          {"w24.w64", "-b 24", 32, true},
};

// One combination of wave settings. outFmt, fileFmt, wavEx and raw are passed on as --set values;
// outFmt is also the index into the width and encoding tables of the test, so a new format needs
// an entry in both.
struct OutputCase {
    int outFmt;  // 0 16-bit, 1 24-bit, 2 32-bit, 3 float
    int fileFmt; // 0 WAV, 1 AIFF, 2 W64
    bool wavEx;
    bool raw;
    // The extension expected on the output. It does not follow from fileFmt alone: raw output is
    // .raw even where fileFmt says AIFF.
    const char* extension;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase. Without it a failing case would be shown as a dump of bytes.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.extension << " waveOutFmt=" << c.outFmt << " waveFileFmt=" << c.fileFmt
        << (c.wavEx ? " WavEx" : "") << (c.raw ? " raw" : "");
}

// The inputs are generated once and shared by the whole suite, since the cases only read them.
// What a case writes goes to an output folder of its own inside the shared one.
class ConvertMatrix : public ::testing::TestWithParam<OutputCase> {
protected:
    static void SetUpTestSuite() {
        folder = new TestFolder("cli-matrix");
        for (const InputKind& kind : inputKinds)
            ASSERT_TRUE(makeTone(folder->file(kind.name),
                                 std::string("-r 44100 -c 2 ") + kind.soxFormat, 0.2));
    }
    static void TearDownTestSuite() {
        // The folder is held by a plain pointer, so it must be deleted here; clearing the pointer
        // leaves the suite as it was before SetUpTestSuite.
        delete folder;
        folder = nullptr;
    }
    static TestFolder* folder;
};

TestFolder* ConvertMatrix::folder = nullptr;

// Converts the whole set of inputs in one run, decodes source and output with sox to 32-bit
// samples, and compares each output sample with convertSample's answer for the source sample.
TEST_P(ConvertMatrix, DecodesToWhatTheConversionPromises) {
    const OutputCase c = GetParam();
    // The name spells out the case, because the cases share the parent folder: 24-bit WavEx goes
    // to out-1-0x and 24-bit raw with AIFF to out-1-1r, apart from the plain AIFF's out-1-1.
    const std::string outDir =
        folder->file("out-" + std::to_string(c.outFmt) + "-" + std::to_string(c.fileFmt) +
                     (c.wavEx ? "x" : "") + (c.raw ? "r" : ""));
    std::string files;
    for (const InputKind& kind : inputKinds)
        files += " " + quoted(folder->file(kind.name));
    // Flags go through std::to_string as 1 or 0. The name of each input in files already starts
    // with a blank, so files follows the last setting directly.
    const Result run = runConvert("-q -t wav -o " + quoted(outDir) +
                                  " --set waveOutFmt=" + std::to_string(c.outFmt) +
                                  " --set waveFileFmt=" + std::to_string(c.fileFmt) +
                                  " --set waveWavEx=" + std::to_string(c.wavEx) +
                                  " --set waveRaw=" + std::to_string(c.raw) + files);
    ASSERT_EQ(run.status, 0) << run.err;

    // Indexed by outFmt. Float counts as 32 bits here because sox hands back 32-bit integers for
    // it too.
    const int outBits[] = {16, 24, 32, 32};
    // A raw file has no header, so sox must be told rate, channels and encoding. No byte order is
    // given, which means the machine's own, also for the raw case whose fileFmt is AIFF.
    const char* rawEncodings[] = {"-e signed -b 16", "-e signed -b 24", "-e signed -b 32",
                                  "-e float -b 32"};
    for (const InputKind& kind : inputKinds) {
        const std::string base = std::string(kind.name).substr(0, std::string(kind.name).find('.'));
        const std::string output = outDir + "/" + base + "." + c.extension;
        ASSERT_TRUE(fs::exists(output)) << output;
        // The RIFF header takes 12 bytes and the id and size of the fmt chunk 8 more, so the
        // format tag is at offset 20. It is little-endian, which puts FE before FF.
        if (c.wavEx) {
            // WAVE_FORMAT_EXTENSIBLE is tagged 0xFFFE in the fmt chunk.
            EXPECT_EQ(readFileBytes(output).substr(20, 2), std::string("\xFE\xFF", 2));
        }
        // Both files are decoded by the same tool to samples aligned at the top of 32 bits, so the
        // widths of the two no longer matter until the shifts below.
        const std::vector<int32_t> source = soxDecodeInt32(folder->file(kind.name));
        const std::vector<int32_t> written = soxDecodeInt32(
            output, c.raw ? std::string("-t raw -r 44100 -c 2 ") + rawEncodings[c.outFmt] : "");
        // Must stop the test on a difference: the loop indexes written with positions of source.
        ASSERT_EQ(written.size(), source.size()) << output;
        int mismatches = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            // Takes the sample from the top of the word down to the width the decoder reads it at.
            // A u8 sample sits in the upper 8 bits, so read at 16 bits it is a multiple of 256.
            const int64_t read = int64_t(source[i]) >> (32 - kind.readBits);
            const int64_t expected = convertSample(read, kind.readBits, outBits[c.outFmt]);
            const int64_t got = int64_t(written[i]) >> (32 - outBits[c.outFmt]);
            // Exact inputs must match to the last bit. Float input may be off by one step of the
            // output, or by 256 in 32-bit output, which is one step of a 24-bit sample held at the
            // top of the word.
            const int64_t tolerance = kind.exact ? 0 : (outBits[c.outFmt] == 32 ? 256 : 1);
            // The order of the conditions matters: the counter moves only for a sample outside the
            // tolerance, and it goes on counting after the third, when messages stop. A broken
            // conversion then gives three lines and a total, not thousands of lines.
            if (std::llabs(got - expected) > tolerance && ++mismatches <= 3)
                ADD_FAILURE() << output << " sample " << i << ": " << got << " != " << expected;
        }
        EXPECT_EQ(mismatches, 0) << output;
    }
}

// A selection, not the full product: WavEx appears with WAV only, float with fileFmt 0 only, and
// AIFF and W64 with the three integer formats.
INSTANTIATE_TEST_SUITE_P(
    WaveOutputs, ConvertMatrix,
    ::testing::Values(OutputCase{0, 0, false, false, "wav"}, OutputCase{1, 0, false, false, "wav"},
                      OutputCase{2, 0, false, false, "wav"}, OutputCase{3, 0, false, false, "wav"},
                      OutputCase{0, 0, true, false, "wav"}, OutputCase{1, 0, true, false, "wav"},
                      OutputCase{3, 0, true, false, "wav"}, OutputCase{0, 1, false, false, "aiff"},
                      OutputCase{1, 1, false, false, "aiff"},
                      OutputCase{2, 1, false, false, "aiff"}, OutputCase{0, 2, false, false, "w64"},
                      OutputCase{1, 2, false, false, "w64"}, OutputCase{2, 2, false, false, "w64"},
                      OutputCase{0, 0, false, true, "raw"}, OutputCase{1, 1, false, true, "raw"},
                      OutputCase{2, 0, false, true, "raw"}, OutputCase{3, 0, false, true, "raw"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) {
        // GoogleTest wants unique names made of letters, digits and underscores. Raw cases need no
        // suffix, as their extension sets them apart: raw_fmt0_file0 beside wav_fmt0_file0. WavEx
        // shares the extension wav and so gets one.
        const OutputCase& c = info.param;
        return std::string(c.extension) + "_fmt" + std::to_string(c.outFmt) + "_file" +
               std::to_string(c.fileFmt) + (c.wavEx ? "_wavex" : "");
    });

// Overwrites four bytes in place, lowest byte first, as RIFF sizes are stored: 128 becomes 80 00
// 00 00 in hex. The string must already reach to offset + 4; nothing is appended.
void putLE32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(value >> (8 * i));
}

// GoogleTest builds a new fixture for each test, so a test may overwrite, move or trash these
// files. The two inputs differ in rate and channels: a.wav is 44100 Hz stereo, b.wav 22050 Hz
// mono.
class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeTone(folder.file("a.wav"), "-r 44100 -c 2 -b 16", 0.3));
        ASSERT_TRUE(makeTone(folder.file("b.wav"), "-r 22050 -c 1 -b 16", 0.3));
    }
    TestFolder folder{"cli"};
};

} // namespace

TEST_F(ConvertCommand, InfoReportsTagsFromTrailingBlockAndChunk) {
    const std::string wav = readFileBytes(folder.file("a.wav"));
    // The tag simply follows the finished WAV, outside the size its RIFF header states.
    writeFileBytes(folder.file("trailing.wav"),
                   wav + id3v1Tag("Trailing Title", "Band", "", "2001", "", 3, 17));

    // Here the tag is a chunk inside the RIFF file. Four zero bytes hold the place of the chunk
    // size until it is filled in below.
    std::string chunked = wav + "id3 " + std::string(4, '\0') + id3v1Tag("Chunk Title");
    // The chunk's size field comes after its four-letter name, hence the + 4, and counts the
    // contents only: an ID3v1 tag is 128 bytes.
    putLE32(chunked, wav.size() + 4, 128);
    // The RIFF size leaves out the first 8 bytes of the file, its own id and size. Without this
    // update the new chunk would lie outside the size the header states.
    putLE32(chunked, 4, uint32_t(chunked.size() - 8));
    writeFileBytes(folder.file("chunk.wav"), chunked);
    ASSERT_TRUE(makeTone(folder.file("plain.aiff"), "-r 44100 -c 2 -b 16", 0.3));

    const Result run =
        runConvert("--info " + quoted(folder.file("trailing.wav")) + " " +
                   quoted(folder.file("chunk.wav")) + " " + quoted(folder.file("plain.aiff")));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    // Stops the test unless there are three lines, since the checks below index them. The lines
    // come in the order of the files on the command line.
    ASSERT_EQ(lines.size(), 3u) << run.out;

    EXPECT_NE(lines[0].find("\"ok\":true"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"samplerate\":44100"), std::string::npos);
    EXPECT_NE(lines[0].find("\"channels\":2"), std::string::npos);
    EXPECT_NE(lines[0].find("\"bitrate\":705600"), std::string::npos);
    EXPECT_NE(lines[0].find("\"module\":\"libsndfile Audio File Decoder\""), std::string::npos);
    EXPECT_NE(lines[0].find("\"title\":\"Trailing Title\",\"artist\":\"Band\",\"album\":\"\","
                            "\"year\":\"2001\",\"comment\":\"\",\"track\":\"3\",\"genre\":\"17\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"title\":\"Chunk Title\""), std::string::npos) << lines[1];
    // No genre was given to id3v1Tag for this file, yet the line shows the number 255. Empty text
    // for the genre is what a file without a tag gets, as the AIFF below.
    EXPECT_NE(lines[1].find("\"genre\":\"255\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"tags\":{\"title\":\"\",\"artist\":\"\",\"album\":\"\",\"year\":\"\","
                            "\"comment\":\"\",\"track\":\"\",\"genre\":\"\"}"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find("\"error\":\"\""), std::string::npos);
}

// ID3v1 texts are bytes of any code page. Bytes that are no UTF-8 are read as Latin-1; bytes in
// the form of UTF-8 that are not well-formed (overlong, surrogate, past U+10FFFF) are replaced,
// so that every line is valid UTF-8 and valid JSON.
TEST_F(ConvertCommand, InfoPrintsValidUtf8WhateverTheTagBytes) {
    const std::string wav = readFileBytes(folder.file("a.wav"));
    // E0 80 80 is overlong, ED A0 80 encodes a surrogate and F4 90 80 80 would be U+110000. The
    // comment mixes both readings: E9 before a blank cannot be UTF-8 and counts as Latin-1, while
    // C3 A9 is taken as it is. The letter z behind the bad bytes also ends the hex escape, where a
    // letter up to f would become part of it.
    writeFileBytes(folder.file("bytes.wav"),
                   wav + id3v1Tag("a\xE0\x80\x80z", "b\xED\xA0\x80z", "c\xF4\x90\x80\x80z", "",
                                  "Caf\xE9 \xC3\xA9"));
    const Result run = runConvert("--info " + quoted(folder.file("bytes.wav")));
    ASSERT_EQ(run.status, 0) << run.err;
    // U+FFFD in UTF-8. One of them stands for a whole malformed sequence, be it three bytes or
    // four.
    const std::string replaced = "\xEF\xBF\xBD";
    EXPECT_NE(run.out.find("\"title\":\"a" + replaced + "z\",\"artist\":\"b" + replaced +
                           "z\",\"album\":\"c" + replaced + "z\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"comment\":\"Caf\xC3\xA9 \xC3\xA9\""), std::string::npos) << run.out;

    // Python's strict decoder and JSON parser agree.
    writeFileBytes(folder.file("info.json"), run.out);
    // The JSON parser takes a single document, which works because one file was asked about and
    // one line printed. A decoding or parsing error makes python3 exit with a status other than 0.
    EXPECT_EQ(runCommand("python3 -c 'import json, sys; json.loads(open(sys.argv[1], \"rb\")"
                         ".read().decode(\"utf-8\"))' " +
                         quoted(folder.file("info.json")) + " 2>&1"),
              0);
}

namespace {

// How often the file was opened while the action ran, and how often it was closed after being
// opened for writing (inotify sees every process). inotify merges an open made while the file
// is open already into the one before, so opens counts the times it was opened from closed.
struct FileOpens {
    int opens = 0;
    int writers = 0;
};

// The watch is set before the action and read after it, with the kernel queueing the events
// between. The file must exist beforehand, or the watch cannot be set; then a failure is recorded,
// the action is not run and both counts are 0.
FileOpens countOpens(const std::string& file, const std::function<void()>& action) {
    FileOpens seen;
    // Non-blocking, so that reading an empty queue fails at once and ends the loop instead of
    // waiting for more events. Close-on-exec keeps the descriptor out of the programs the action
    // starts.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        ADD_FAILURE() << "cannot watch " << file;
        return seen;
    }
    action();
    // The kernel writes event structures into this buffer, so it needs their alignment before it
    // may be read through an event pointer.
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof(events))) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            seen.opens += (event->mask & IN_OPEN) ? 1 : 0;
            seen.writers += (event->mask & IN_CLOSE_WRITE) ? 1 : 0;
            // Events have a variable length: the fixed header is followed by len bytes of name.
            // Stepping by the header's size alone would go wrong on an event that carries a name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    return seen;
}

} // namespace

// --info opens a file once, for the module choice, the wave decoder and the tag reader, and
// never for writing. A decoder over another library opens it again while it is open.
TEST_F(ConvertCommand, InfoOpensEachFileOnceAndOnlyForReading) {
    // The WAV gets both kinds of tag, a chunk inside the file and a block behind it, so that the
    // tag reader has two places to look at within the one open. The trailing tag is added after
    // the RIFF size was set, which leaves it out of that size.
    const std::string wav = readFileBytes(folder.file("a.wav"));
    std::string chunked = wav + "id3 " + std::string(4, '\0') + id3v1Tag("Chunk Title");
    putLE32(chunked, wav.size() + 4, 128);
    putLE32(chunked, 4, uint32_t(chunked.size() - 8));
    writeFileBytes(folder.file("tagged.wav"), chunked + id3v1Tag("Trailing Title"));
    ASSERT_TRUE(makeTone(folder.file("a.aiff"), "-r 44100 -c 2 -b 16", 0.3));
    ASSERT_EQ(runCommand("lame --quiet --tt Title " + quoted(folder.file("a.wav")) + " " +
                         quoted(folder.file("a.mp3"))),
              0);
    ASSERT_EQ(runCommand("flac -s -T TITLE=Title -o " + quoted(folder.file("a.flac")) + " " +
                         quoted(folder.file("a.wav"))),
              0);

    // One file per kind of decoder or container. The MP3 and FLAC files are made from a.wav and
    // carry a title, so that there is a tag to read.
    for (const char* name : {"tagged.wav", "a.aiff", "a.mp3", "a.flac"}) {
        const std::string file = folder.file(name);
        Result run;
        const FileOpens seen = countOpens(file, [&] { run = runConvert("-i " + quoted(file)); });
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(seen.opens, 1) << name;
        EXPECT_EQ(seen.writers, 0) << name;
    }
}

// Two different failures: broken.wav has a type that the libsndfile module takes on, and that
// module reports the trouble; missing.mp9 has a type no module takes, which is said in the JSON
// line.
TEST_F(ConvertCommand, InfoOfUnreadableFilesSaysWhy) {
    writeFileBytes(folder.file("broken.wav"), "RIFF\x10\0\0\0WAVEjunk");
    const Result run = runConvert("-i " + quoted(folder.file("broken.wav")) + " " +
                                  quoted(folder.file("missing.mp9")));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"ok\":false"), std::string::npos);
    EXPECT_NE(run.out.find("\"error\":\"no input module reads this type of file\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("vornic-convert: " + folder.file("broken.wav") +
                           ": libsndfile Audio File Decoder: "),
              std::string::npos)
        << run.err;
}

TEST_F(ConvertCommand, BadFilesAreReportedAndTheBatchGoesOn) {
    writeFileBytes(folder.file("garbage.wav"), std::string(5000, 'z'));
    writeFileBytes(folder.file("empty.wav"), "");
    // A WAV named .mp3: its samples hold bytes that look like MPEG frame headers, but no
    // stream of frames.
    fs::copy_file(folder.file("a.wav"), folder.file("misnamed.mp3"));
    // Kept to show at the end that a failed conversion did not touch its source.
    const std::string garbageBefore = readFileBytes(folder.file("garbage.wav"));

    // The good files stand first and last on purpose: b.wav can only be converted if the four
    // failures before it did not stop the batch.
    const Result run =
        runConvert("-q -t wav -o " + quoted(folder.file("out")) + " " +
                   quoted(folder.file("a.wav")) + " " + quoted(folder.file("garbage.wav")) + " " +
                   quoted(folder.file("empty.wav")) + " " + quoted(folder.file("missing.wav")) +
                   " " + quoted(folder.file("misnamed.mp3")) + " " + quoted(folder.file("b.wav")));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(folder.file("out/a.wav")));
    EXPECT_TRUE(fs::exists(folder.file("out/b.wav")));
    EXPECT_FALSE(fs::exists(folder.file("out/garbage.wav")));
    for (const char* name : {"garbage.wav", "empty.wav", "missing.wav"})
        EXPECT_NE(run.err.find("vornic-convert: " + folder.file(name) +
                               ": libsndfile Audio File Decoder: "),
                  std::string::npos)
            << name << "\n"
            << run.err;
    // Checks only that the file is named in an error, not which module refused it or why.
    EXPECT_NE(run.err.find("vornic-convert: " + folder.file("misnamed.mp3") + ": "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFileBytes(folder.file("garbage.wav")), garbageBefore);
}

// Two jobs: each file's report and the summary come as with one, in the list's order.
TEST_F(ConvertCommand, ParallelRunReportsInOrderAndSumsUp) {
    writeFileBytes(folder.file("garbage.wav"), std::string(5000, 'z'));
    // The longest file comes first, so that with two jobs the broken second one is likely to be
    // done before it. Reports written in the order of completion would then differ from the list's
    // order.
    ASSERT_TRUE(makeTone(folder.file("long.wav"), "-r 44100 -c 2 -b 16", 4.0));
    fs::create_directories(folder.file("out"));
    // With -n this existing file makes b.wav the skipped one, which gives the summary its three
    // kinds: long and a converted, garbage failed, b skipped.
    writeFileBytes(folder.file("out/b.wav"), "mine");
    const std::string files = quoted(folder.file("long.wav")) + " " +
                              quoted(folder.file("garbage.wav")) + " " +
                              quoted(folder.file("a.wav")) + " " + quoted(folder.file("b.wav"));
    const Result run = runConvert("-j 2 -n -t wav --playlist list.m3u -o " +
                                  quoted(folder.file("out")) + " " + files);
    EXPECT_EQ(run.status, 1) << run.err;
    const size_t garbage = run.err.find(folder.file("garbage.wav") + ": libsndfile");
    const size_t skipped = run.err.find(folder.file("b.wav") + ": the output file exists");
    const size_t summary = run.err.find("2 converted, 1 failed, 1 skipped\n");
    // A text that was not found gives npos, the largest value, so a single comparison could pass
    // with its right side missing. The chain garbage < skipped < summary, with summary not npos,
    // proves that the three were found and stand in this order.
    EXPECT_LT(garbage, skipped) << run.err;
    EXPECT_LT(skipped, summary) << run.err;
    EXPECT_NE(summary, std::string::npos) << run.err;
    // Failed and skipped files are left out of the playlist; the rest keep the order of the
    // command line, even if a.wav was done before long.wav.
    EXPECT_EQ(readFileBytes(folder.file("out/list.m3u")), "long.wav\na.wav\n");
    EXPECT_EQ(readFileBytes(folder.file("out/b.wav")), "mine");

    const Result quiet = runConvert("-q -j 2 -t wav -o " + quoted(folder.file("quiet")) + " " +
                                    quoted(folder.file("a.wav")));
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Ctrl+C stops the batch and names the partly written file, which removePartialFiles removes.
TEST_F(ConvertCommand, InterruptNamesThePartlyWrittenFile) {
    const std::string source = folder.file("source.wav");
    ASSERT_TRUE(makeTone(source, "-r 44100 -c 2 -b 16", 5.0));
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "kept");
        // Each pass has its own folder, input and messages, since mkfifo fails on a name that
        // exists and a kept output would satisfy the next pass's wait at once.
        const std::string out = folder.file(remove ? "out-removed" : "out-kept");
        const std::string input = folder.file(remove ? "slow-removed.wav" : "slow-kept.wav");
        const std::string output = out + "/" + fs::path(input).filename().string();
        // The script writes 400000 bytes, pauses, then goes on at byte 400001, as tail counts from
        // 1. The whole file is about 882000 bytes, so the program is left waiting for input. The
        // signal is sent once the output is no longer empty, which makes it a partly written file
        // and not one that was never begun.
        fs::create_directories(out);
        // The input arrives through a pipe, its second half a second late.
        const std::string script =
            "mkfifo " + quoted(input) + "; (head -c 400000 " + quoted(source) +
            "; sleep 1; tail -c +400001 " + quoted(source) + ") >" + quoted(input) + " & '" +
            programFolder() + "/vornic-convert' -q -t wav" +
            (remove ? " --set removePartialFiles=1" : "") + " -o " + quoted(out) + " " +
            quoted(input) + " & p=$!; while [ ! -s " + quoted(output) +
            " ]; do sleep 0.05; done; kill -INT $p; wait $p; echo \"status $?\"; wait";
        Result run;
        const std::string errors = out + ".err";
        // The program's exit status is echoed into the output, because the script's own comes from
        // its last wait. A shell without job control starts commands with & with SIGINT ignored,
        // so this also needs a program that sets its handler whatever it inherited.
        run.status = runCommand("sh -c " + quoted(script) + " 2>" + quoted(errors), &run.out);
        run.err = readFileBytes(errors);
        EXPECT_NE(run.out.find("status 2"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("vornic-convert: " + output + ": partly written; " +
                               (remove ? "removed" : "kept")),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(fs::exists(output), !remove);
    }
}

TEST_F(ConvertCommand, NoOverwriteLeavesExistingOutputs) {
    fs::create_directories(folder.file("out"));
    writeFileBytes(folder.file("out/a.wav"), "mine");
    const Result run =
        runConvert("-q -n -t wav -o " + quoted(folder.file("out")) + " " +
                   quoted(folder.file("a.wav")) + " " + quoted(folder.file("b.wav")));
    // A skipped file counts as not done, so the status is 1 although b.wav was converted.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFileBytes(folder.file("out/a.wav")), "mine");
    EXPECT_TRUE(fs::exists(folder.file("out/b.wav")));
    EXPECT_NE(run.err.find(folder.file("a.wav") + ": the output file exists; skipped"),
              std::string::npos)
        << run.err;

    // The counterpart without -n: the same output is replaced and the status is 0.
    const Result again = runConvert("-q -t wav -o " + quoted(folder.file("out")) + " " +
                                    quoted(folder.file("a.wav")));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(readFileBytes(folder.file("out/a.wav")), "mine");
}

TEST_F(ConvertCommand, NoOverwriteSkipsADanglingLink) {
    // out/a.wav is a link to a file that does not exist: with -n it is an existing output.
    fs::create_directories(folder.file("out"));
    // fs::exists follows links and says false for this one, so a check built on it would take the
    // name as free. Opening it for writing would then create target.wav through the link.
    fs::create_symlink(folder.file("target.wav"), folder.file("out/a.wav"));
    const Result run =
        runConvert("-q -n -t wav -o " + quoted(folder.file("out")) + " " +
                   quoted(folder.file("a.wav")) + " " + quoted(folder.file("b.wav")));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(folder.file("a.wav") + ": the output file exists; skipped"),
              std::string::npos)
        << run.err;
    // The target must not have come into being, and the link itself must still be there, not
    // replaced by a regular file.
    EXPECT_FALSE(fs::exists(folder.file("target.wav")));
    EXPECT_TRUE(fs::is_symlink(folder.file("out/a.wav")));
    EXPECT_TRUE(fs::exists(folder.file("out/b.wav")));
}

TEST_F(ConvertCommand, PlaylistFailuresAreNeverSilent) {
    const std::string out = folder.file("out");
    const std::string inputs =
        " " + quoted(folder.file("a.wav")) + " " + quoted(folder.file("b.wav"));
    // Names that cannot be a playlist file: refused before anything is converted.
    for (const char* name : {".", ".."}) {
        // The status is 2 and the usage is printed, as for other wrong command lines.
        const Result run =
            runConvert("-q -t wav -o " + quoted(out) + " --playlist " + name + inputs);
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find("--playlist takes a file name without a folder"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("usage: vornic-convert"), std::string::npos) << name;
    }
    // Whether a name is a folder can be seen only in the output folder, so this one has to exist
    // first. The refusal still comes before the conversion: a.wav is not in the output folder.
    fs::create_directories(out + "/sub");
    const Result folderRun = runConvert("-q -t wav -o " + quoted(out) + " --playlist sub" + inputs);
    EXPECT_EQ(folderRun.status, 2);
    EXPECT_NE(folderRun.err.find("vornic-convert: " + out + "/sub: the playlist name is a folder"),
              std::string::npos)
        << folderRun.err;
    EXPECT_FALSE(fs::exists(out + "/a.wav"));

    // Names whose lines cannot be written: the files are converted, each missing line is
    // reported and the exit status says that not everything was done.
    struct Case {
        const char* target;
        const char* error;
    };
    // /dev/full accepts an open and fails each write for lack of space; the other target lies in a
    // folder that does not exist, so creating the file fails. This covers an error while writing
    // and one while opening.
    for (const Case c : {Case{"/dev/full", "No space left on device"},
                         Case{"missing/list.m3u", "No such file or directory"}}) {
        // Starts again from an empty folder, so that the outputs checked below come from this run.
        fs::remove_all(out);
        fs::create_directories(out);
        // The playlist name itself is plain and passes the command line's check; the link behind
        // it causes the failure. A target starting with a slash is used as it stands, the other is
        // placed below the test's folder.
        fs::create_symlink(c.target[0] == '/' ? c.target : folder.file(c.target),
                           out + "/list.m3u");
        const Result run =
            runConvert("-q -t wav -o " + quoted(out) + " --playlist list.m3u" + inputs);
        EXPECT_EQ(run.status, 1) << c.target << "\n" << run.err;
        EXPECT_TRUE(fs::exists(out + "/a.wav"));
        EXPECT_TRUE(fs::exists(out + "/b.wav"));
        for (const char* name : {"a.wav", "b.wav"})
            EXPECT_NE(run.err.find("vornic-convert: " + out + "/list.m3u: Playlist: " + name +
                                   " was not added: " + c.error),
                      std::string::npos)
                << run.err;
    }
}

// The environment parameter carries a "cd" here, so inputs and output folder are resolved from the
// test's folder. The playlist has bare names because the files lie beside it.
TEST_F(ConvertCommand, RelativeNamesAndPlaylist) {
    const Result run = runConvert("-q -t wav -o out --playlist list.m3u a.wav b.wav",
                                  "cd " + quoted(folder.path()) + " &&");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder.file("out/a.wav")));
    EXPECT_EQ(readFileBytes(folder.file("out/list.m3u")), "a.wav\nb.wav\n");
}

TEST_F(ConvertCommand, WrongCommandLinesExitWithUsage) {
    // Covers no files, no format, an unknown format, option, variable and value, and an option at
    // the end without its value. The files need not exist, since the command line is refused
    // first.
    for (const std::string& arguments :
         {std::string(""), std::string("-t wav"), std::string("a.wav"), std::string("-t ape a.wav"),
          std::string("--bogus -t wav a.wav"), std::string("-t wav --set noSuchVariable=1 a.wav"),
          std::string("-t wav --set waveOutFmt=high a.wav"), std::string("-t wav -o")}) {
        const Result run = runConvert(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find("usage: vornic-convert"), std::string::npos) << arguments;
    }
}

TEST_F(ConvertCommand, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        const char* arguments;
        const char* error;
    };
    // Some rules the cases pin down: a long option takes its value after = or as the next word, a
    // short one as the next word only, so -t=wav is unknown; short options cannot be joined, so
    // -nq is unknown; an empty value given with = is an error of its own and not a missing value.
    for (const Case& c : {
             Case{"", "no input files"},
             Case{"a.wav", "choose the output format with --to"},
             Case{"-t ape a.wav",
                  "unknown format 'ape' (mp3, ogg, wav, wma, aac, opus, flac or m4a)"},
             Case{"--to= a.wav", "unknown format '' (mp3, ogg, wav, wma, aac, opus, flac or m4a)"},
             Case{"-t", "option -t needs a value"},
             Case{"a.wav --output-dir", "option --output-dir needs a value"},
             Case{"-t wav --output-dir= a.wav", "the output folder is empty"},
             Case{"-t wav --quiet=1 a.wav", "option --quiet takes no value"},
             Case{"-t=wav a.wav", "unknown option -t=wav"},
             Case{"-nq -t wav a.wav", "unknown option -nq"},
             Case{"-t wav --set lameBitrate a.wav",
                  "unknown settings variable in --set lameBitrate"},
             Case{"-t wav --set=lameBitrate=fast a.wav",
                  "--set lameBitrate=fast: the value must be a whole number"},
             Case{"-t wav --playlist a/b.m3u a.wav",
                  "--playlist takes a file name without a folder"},
             Case{"-t wav --existing keep a.wav",
                  "--existing takes overwrite, skip, rename or newer"},
             Case{"-n --existing rename -t wav a.wav", "--no-overwrite and --existing disagree"},
             Case{"-t wav --name= a.wav", "the name pattern is empty"},
             Case{"-t wav --tree= a.wav", "the tree's base folder is empty"},
             Case{"-t wav --copy-files ' ' a.wav", "--copy-files takes file name patterns"},
             Case{"-t wav -j two a.wav",
                  "-j takes the number of files to convert at once (0: one per core)"},
             Case{"--album a.wav", "--album goes with --replaygain-scan"},
         }) {
        const Result run = runConvert(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        // Compares the whole first line, so a change in the wording has to be made here too. The
        // usage follows below it.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("vornic-convert: ") + c.error)
            << c.arguments;
        EXPECT_NE(
            run.err.find(
                "\n  -t, --to FORMAT       mp3 | ogg | wav | wma | aac | opus | flac | m4a\n"),
            std::string::npos)
            << run.err;
    }

    // A value given to --help still asks for the help; after "--" every word is a file.
    const Result help = runConvert("--help=all");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the start only, so this asks whether the output begins
    // with the text. Help that was asked for goes to standard output with status 0, unlike the
    // usage after an error.
    EXPECT_EQ(help.out.rfind("usage: vornic-convert [options] FILE...\n", 0), 0u) << help.out;
    // -q is now the name of a file that does not exist, so it fails and the status is 1, while
    // a.wav after it is converted.
    const Result files =
        runConvert("-t wav -o out -- -q a.wav", "cd " + quoted(folder.path()) + " &&");
    EXPECT_EQ(files.status, 1) << files.err;
    EXPECT_NE(files.err.find("/-q: Encoder: No input module reads this type of file"),
              std::string::npos)
        << files.err;
    EXPECT_TRUE(fs::exists(folder.file("out/a.wav")));
}

TEST_F(ConvertCommand, MissingLibraryMakesTheFormatUnavailable) {
    // The variable is set for this one command only. With its library hidden the format is refused
    // like a wrong command line, with status 2 instead of a failure per file.
    const Result run = runConvert("-q -t wav " + quoted(folder.file("a.wav")),
                                  "VORNIC_HIDE_LIBRARIES=libsndfile.dll");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("wav output is not available"), std::string::npos) << run.err;
}

TEST_F(ConvertCommand, ModulesListsInputsAndOutputs) {
    const Result run = runConvert("--modules");
    EXPECT_EQ(run.status, 0);
    // The fields of a line are separated by tabs, starting with direction, number and name. An
    // empty field keeps its place, which is why Wave Output is followed by two tabs.
    EXPECT_NE(run.out.find("input\t5\tlibsndfile Audio File Decoder\t"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("*.wav"), std::string::npos);
    EXPECT_NE(run.out.find("output\t3\tWave Output\t\t*.wav"), std::string::npos) << run.out;
}

// The program copied to a folder of the test's own, beside links to its libraries and
// plug-ins, so that what it keeps beside itself is the test's alone.
std::string privateProgram(const TestFolder& folder) {
    const fs::path bin = folder.file("bin");
    fs::create_directories(bin);
    std::error_code linked;
    // A hard link gives the program a real path in the private folder; a symbolic link would
    // resolve back to the original one. Hard links cannot cross file systems, and linked is set
    // when making one failed, so a copy is the way out.
    fs::create_hard_link(programFolder() + "/vornic-convert", bin / "vornic-convert", linked);
    if (linked)
        fs::copy_file(programFolder() + "/vornic-convert", bin / "vornic-convert");
    for (const auto& entry : fs::directory_iterator(programFolder()))
        if (entry.path().filename().string().find(".so") != std::string::npos ||
            entry.path().filename() == "Plugins")
            fs::create_symlink(entry.path(), bin / entry.path().filename());
    return (bin / "vornic-convert").string();
}

// Splits at newlines. Text after the last newline is dropped, so an unfinished last line does not
// count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> list;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        list.push_back(text.substr(start, end - start));
    return list;
}

// A start that finds its modules in the record maps no FFmpeg library, and lists the same as
// one that tried every library; hiding an FFmpeg library takes away the M4A modules only.
TEST_F(ConvertCommand, ModulesListTheSameFromTheRecordAsFromTheLibraries) {
    const std::string program = privateProgram(folder);
    const std::string record = folder.file("bin/.vornic-convert.modules");
    // Does for the private copy what runConvert does for the installed program. The message file
    // is overwritten by each run, so it is read into the result at once.
    const auto run = [&](const std::string& arguments, const std::string& environment) {
        Result result;
        result.status = runCommand(environment + " " + quoted(program) + " " + arguments + " 2>" +
                                       quoted(folder.file("err")),
                                   &result.out);
        result.err = readFileBytes(folder.file("err"));
        return result;
    };
    std::vector<std::string> listings;
    // The first pass hides nothing, the second one FFmpeg library, so listings[0] is the full list
    // and listings[1] the reduced one.
    for (const std::string hidden : {"", "VORNIC_HIDE_LIBRARIES=avcodec-59.dll"}) {
        // Without a record the next run has to try the libraries and write a new one; the ASSERT
        // after it checks that it did.
        fs::remove(record);
        const Result probed = run("--modules", hidden);
        ASSERT_EQ(probed.status, 0) << probed.err;
        ASSERT_TRUE(fs::exists(record)) << hidden;
        // LD_DEBUG=files makes the dynamic loader name the libraries it handles on standard error.
        // That libavcodec does not occur there shows that this start took the list from the
        // record.
        const Result recorded = run("--modules", hidden + " LD_DEBUG=files");
        EXPECT_EQ(recorded.out, probed.out) << hidden;
        EXPECT_EQ(recorded.err.find("libavcodec"), std::string::npos) << hidden;
        listings.push_back(probed.out);
    }
    // The copy in its private folder must list the same as the program in its own place, otherwise
    // the links set up by privateProgram are incomplete.
    EXPECT_EQ(listings[0], runConvert("--modules").out);
    std::vector<std::string> gone;
    const std::vector<std::string> left = lines(listings[1]);
    // Collects the lines that hiding the library took away, cut at their second tab: only
    // direction and number stay, as in "input\t18", so the check does not depend on names or
    // descriptions.
    for (const std::string& line : lines(listings[0]))
        if (std::find(left.begin(), left.end(), line) == left.end())
            gone.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
    EXPECT_EQ(gone, (std::vector<std::string>{"input\t18", "output\t19"})) << listings[1];

    // A conversion to MP3 needs neither FFmpeg nor the layers built on it.
    ASSERT_EQ(run("--modules", "").status, 0);
    // The loop's last pass left a record made with a library hidden, hence the plain --modules run
    // just before. The loader's messages of this conversion are then searched for libraries it has
    // no use for.
    const Result converted =
        run("-q -t mp3 -o " + quoted(folder.file("out")) + " " + quoted(folder.file("a.wav")),
            "LD_DEBUG=files");
    EXPECT_EQ(converted.status, 0);
    EXPECT_TRUE(fs::exists(folder.file("out/a.mp3")));
    for (const char* library :
         {"libavcodec", "libavformat", "libavutil", "libswresample", "libbass.so", "libMACDll"})
        EXPECT_EQ(converted.err.find(library), std::string::npos) << library;
}

// A file of /proc; empty when its process or thread has ended meanwhile (a stream would
// throw on that read error).
std::string procFile(const std::string& path) {
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return content;
    char buffer[1024];
    // Files in /proc do not tell their size, so the content is read in pieces until the end. An
    // error ends the loop as well, and what was read so far is returned.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, size_t(n));
    close(fd);
    return content;
}

// The lowest nice value (highest priority) among the threads of a process; INT_MAX when it
// has ended or does not run the program yet.
int lowestThreadNice(pid_t pid, const std::string& program, int* threads) {
    int lowest = INT_MAX;
    // Between fork and the last exec the process is still the test program or nice itself, whose
    // priority may not be lowered yet; counting it would spoil the minimum. The kernel cuts comm
    // to 15 characters, and a longer program name would not match here.
    if (procFile("/proc/" + std::to_string(pid) + "/comm") != program + "\n")
        return lowest;
    std::error_code ec;
    // Threads may end while the folder is read, so the iterator reports errors through ec; the
    // default form would throw.
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string content = procFile(it->path() / "stat");
        // The name in parentheses may itself hold blanks and parentheses, so the last closing one
        // marks its end. The fields are counted from there, two characters on.
        const size_t nameEnd = content.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        // After the name: state, then fields 4 to 19; the nice value is field 19.
        std::istringstream fields(content.substr(nameEnd + 2));
        std::string field;
        // The count starts at 3, the state, and stops at 19. If the text ends early, no value is
        // taken from this thread.
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19)
                lowest = std::min(lowest, std::stoi(field));
        ++*threads;
    }
    return lowest;
}

TEST_F(ConvertCommand, NicedBatchKeepsEveryThreadNiced) {
    // Without the right to raise a priority, a worker that tried to would stay at 10 anyway and
    // the test would pass for nothing.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may raise a priority, so only root shows a worker rising";
    // Twenty seconds of sound give the encoder enough work for the polling below to catch its
    // threads.
    ASSERT_TRUE(makeTone(folder.file("long.wav"), "-r 44100 -c 2 -b 16", 20.0));
    const std::string out = folder.file("out");
    const std::string program = programFolder() + "/vornic-convert";
    const std::string input = folder.file("long.wav");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nice replaces the child and is then replaced by the program, so the process id stays the
        // one fork returned and can be watched directly.
        execlp("nice", "nice", "-n", "10", program.c_str(), "-q", "-t", "mp3", "-o", out.c_str(),
               input.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit ends the child without running the exit handlers and
        // buffers it inherited from the test program; 127 then fails the status check.
        _exit(127);
    }
    int lowest = INT_MAX, mostThreads = 0, status = 0;
    // waitpid returns 0 while the child runs, so this samples the threads about once a millisecond
    // and collects the child when it ends.
    while (waitpid(child, &status, WNOHANG) == 0) {
        int threads = 0;
        lowest = std::min(lowest, lowestThreadNice(child, "vornic-convert", &threads));
        mostThreads = std::max(mostThreads, threads);
        usleep(1000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Needed for the next check to mean anything: lowest starts at INT_MAX and would pass if no
    // thread had been seen.
    EXPECT_GE(mostThreads, 2) << "the worker was never seen";
    EXPECT_GE(lowest, 10);
}

// One plan line per input, in input order: {"input":...,"output":...,"skipped":...}.
struct PlannedFile {
    std::string input, output;
    bool skipped;
};

// Finds the three values by the fixed text around them and does not undo JSON escapes, so it fits
// names without quotes or backslashes.
std::vector<PlannedFile> planLines(const std::string& out) {
    std::vector<PlannedFile> plan;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = out.substr(start, end - start);
        // The searched text is 10 characters long. If it is missing, npos + 10 wraps round to 9,
        // which the test for input < 10 catches; found at the start of the line it gives exactly
        // 10.
        const size_t input = line.find("{\"input\":\"") + 10;
        const size_t output = line.find("\",\"output\":\"");
        const size_t skipped = line.find("\",\"skipped\":");
        if (input < 10 || output == std::string::npos || skipped == std::string::npos)
            return {};
        // For {"input":"a","output":"b","skipped":true} input is 10, output 11 and skipped 24.
        // That gives "a" from 10, one character "b" from 23, and "true}" from 36.
        plan.push_back({line.substr(input, output - input),
                        line.substr(output + 12, skipped - output - 12),
                        line.substr(skipped + 12) == "true}"});
    }
    return plan;
}

TEST_F(ConvertCommand, PlanAgreesWithTheRun) {
    fs::create_directories(folder.file("src/x"));
    fs::create_directories(folder.file("src/y"));
    // Two sources share the name song.wav in different folders, so the plan has to settle a clash
    // when both go to one folder.
    fs::copy_file(folder.file("a.wav"), folder.file("src/x/song.wav"));
    fs::copy_file(folder.file("b.wav"), folder.file("src/y/song.wav"));
    fs::copy_file(folder.file("b.wav"), folder.file("src/y/other.wav"));
    const std::string inputs = " " + quoted(folder.file("src/x/song.wav")) + " " +
                               quoted(folder.file("src/y/song.wav")) + " " +
                               quoted(folder.file("src/y/other.wav"));
    const std::string out = folder.file("out");
    struct Case {
        std::string options;
        std::vector<std::string> expected;
    };
    // The expected names are sorted, as the outputs are before the comparison; a blank sorts
    // before a dot, so "song (2).wav" precedes "song.wav". The base folder of --tree decides how
    // much of the source path is kept: src drops "src/", the current folder keeps it.
    for (const Case& c : {Case{"", {"other.wav", "song (2).wav", "song.wav"}},
                          Case{"--tree", {"x/song.wav", "y/other.wav", "y/song.wav"}},
                          Case{"--tree src", {"x/song.wav", "y/other.wav", "y/song.wav"}},
                          Case{"--tree=.", {"src/x/song.wav", "src/y/other.wav", "src/y/song.wav"}},
                          Case{"--name '<artist>/<folder> <title>'",
                               {"Unknown Artist/x song.wav", "Unknown Artist/y other.wav",
                                "Unknown Artist/y song.wav"}}}) {
        fs::remove_all(out);
        const std::string arguments = "-q -t wav -o out " + c.options + inputs;
        const std::string inFolder = "cd " + quoted(folder.path()) + " &&";
        // Planned before the run on an empty place, with the same arguments, so that plan and run
        // face the same files.
        const Result plan = runConvert("--plan " + arguments, inFolder);
        ASSERT_EQ(plan.status, 0) << c.options << "\n" << plan.err;
        EXPECT_FALSE(fs::exists(out)) << "--plan converted something";
        const std::vector<PlannedFile> planned = planLines(plan.out);
        ASSERT_EQ(planned.size(), 3u) << plan.out;

        const Result run = runConvert(arguments, inFolder);
        ASSERT_EQ(run.status, 0) << c.options << "\n" << run.err;
        std::vector<std::string> outputs;
        for (const PlannedFile& file : planned) {
            EXPECT_FALSE(file.skipped);
            // The plan gives full paths although -o was relative. The prefix is checked before it
            // is cut off on the next line.
            EXPECT_EQ(file.output.rfind(out + "/", 0), 0u) << file.output;
            outputs.push_back(file.output.substr(out.size() + 1));
        }
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(outputs, c.expected) << c.options;
        // Plan and run are both held against c.expected, which makes them agree with each other
        // too. filesBelow looks at the whole tree, so an extra file would show as well.
        EXPECT_EQ(filesBelow(out), std::set<std::string>(c.expected.begin(), c.expected.end()))
            << c.options;

        // Once they exist, skip and newer plan to skip them all; rename plans new names.
        for (const char* rule : {"skip", "newer"})
            for (const PlannedFile& file :
                 planLines(runConvert(std::string("--plan --existing ") + rule + " " + arguments,
                                      inFolder)
                               .out))
                EXPECT_TRUE(file.skipped) << rule << " " << file.output;
        for (const PlannedFile& file :
             planLines(runConvert("--plan --existing rename " + arguments, inFolder).out))
            EXPECT_FALSE(fs::exists(file.output)) << file.output;
    }
}

TEST_F(ConvertCommand, TrashSourceKeepsEveryFileVisible) {
    // The trash of this test's own home, never the user's.
    const std::string environment = "HOME=" + quoted(folder.file("home")) + " XDG_DATA_HOME= ";
    const std::string trash = folder.file("home/.local/share/Trash");
    writeFileBytes(folder.file("garbage.wav"), std::string(5000, 'z'));
    // Read before the run, since the sources are expected to be gone from their places afterwards.
    const std::string aBytes = readFileBytes(folder.file("a.wav"));
    const std::string bBytes = readFileBytes(folder.file("b.wav"));

    const Result run =
        runConvert("-q --trash-source -t wav -o " + quoted(folder.file("out")) + " " +
                       quoted(folder.file("a.wav")) + " " + quoted(folder.file("garbage.wav")),
                   environment);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(fs::exists(folder.file("out/a.wav")));
    EXPECT_FALSE(fs::exists(folder.file("a.wav")));
    EXPECT_EQ(readFileBytes(trash + "/files/a.wav"), aBytes);
    // The trash keeps the original place in a .trashinfo file beside the contents. Path is
    // percent-encoded there, so the plain comparison holds as long as the test's folder has a name
    // that needs no encoding.
    EXPECT_NE(readFileBytes(trash + "/info/a.wav.trashinfo")
                  .find("\nPath=" + folder.file("a.wav") + "\n"),
              std::string::npos);
    // The file that failed stays where it was.
    EXPECT_TRUE(fs::exists(folder.file("garbage.wav")));
    EXPECT_FALSE(fs::exists(trash + "/files/garbage.wav"));

    // Same folder, same format: the new file is b.wav.wav and the source is in the trash.
    const Result beside = runConvert("-q --trash-source -t wav -o " + quoted(folder.path()) + " " +
                                         quoted(folder.file("b.wav")),
                                     environment);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(fs::exists(folder.file("b.wav.wav")));
    // Compared with the source's bytes from before the run, which proves that the source went to
    // the trash and not the new file.
    EXPECT_EQ(readFileBytes(trash + "/files/b.wav"), bBytes);
}

TEST_F(ConvertCommand, PlaylistListsFilesBelowTheOutputFolderWithTheirFolder) {
    fs::create_directories(folder.file("src/x"));
    fs::copy_file(folder.file("a.wav"), folder.file("src/x/song.wav"));
    fs::copy_file(folder.file("b.wav"), folder.file("src/top.wav"));
    const Result run = runConvert("-q -t wav -o out --tree --playlist list.m3u src/x/song.wav "
                                  "src/top.wav",
                                  "cd " + quoted(folder.path()) + " &&");
    EXPECT_EQ(run.status, 0) << run.err;
    // The entries are relative to the playlist's folder and keep the order of the command line:
    // x/song.wav was named first.
    EXPECT_EQ(readFileBytes(folder.file("out/list.m3u")), "x/song.wav\ntop.wav\n");
}

namespace {

// The number after "name": in a JSON line; NAN for null or a missing name.
double jsonNumberOf(const std::string& line, const std::string& name) {
    // The + 3 further down stands for the two quotes and the colon around the name.
    const size_t at = line.find("\"" + name + "\":");
    if (at == std::string::npos)
        return NAN;
    const std::string value = line.substr(at + name.size() + 3);
    // std::stod stops at the first character that is no part of the number, so the rest of the
    // line does no harm. NAN fails an EXPECT_NEAR whatever the other value is, so a missing number
    // cannot pass unseen.
    return value.rfind("null", 0) == 0 ? NAN : std::stod(value);
}

} // namespace

TEST_F(ConvertCommand, ReplayGainScanTagsInPlaceAndLeavesTheAudio) {
    const std::string source = folder.file("music.wav");
    ASSERT_TRUE(soxGenerate(source, "-r 44100 -c 2 -b 16",
                            "synth 5 pluck A2 pluck E3 synth 5 pluck mix C4 pluck mix G4 "
                            "tremolo 3 60 fade q 0.1 5 1 gain 4"));
    // Differs from the music in rate, channels and level, so that the album value differs from the
    // track values and a mix-up would show.
    ASSERT_TRUE(soxGenerate(folder.file("quiet.wav"), "-r 48000 -c 1 -b 16",
                            "synth 4 sine 200-900 tremolo 4 80 gain -20"));
    // One album of mixed formats, and an Opus file on its own in another folder (loudgain
    // does not mix Opus into an album).
    const fs::path album = folder.file("album");
    const fs::path other = folder.file("other");
    fs::create_directories(album);
    fs::create_directories(other);
    // The order matters below: indices 0 to 3 are the album and index 4 is the Opus file.
    const std::vector<std::string> files = {(album / "1.flac").string(), (album / "2.mp3").string(),
                                            (album / "3.ogg").string(), (album / "4.flac").string(),
                                            (other / "5.opus").string()};
    ASSERT_EQ(runCommand("flac -s -o " + quoted(files[0]) + " " + quoted(source)), 0);
    ASSERT_EQ(runCommand("lame --silent -b 192 " + quoted(source) + " " + quoted(files[1])), 0);
    ASSERT_EQ(runCommand("oggenc -Q -o " + quoted(files[2]) + " " + quoted(source)), 0);
    ASSERT_EQ(runCommand("flac -s -o " + quoted(files[3]) + " " + quoted(folder.file("quiet.wav"))),
              0);
    // Gains another tool left in the Opus file, which players would take over ours.
    ASSERT_EQ(runCommand("opusenc --quiet --comment 'REPLAYGAIN_TRACK_GAIN=+9.99 dB' "
                         "--comment 'REPLAYGAIN_ALBUM_GAIN=+9.99 dB' " +
                         quoted(source) + " " + quoted(files[4])),
              0);
    // Decoded before the scan, as the scan writes its tags into these same files.
    std::vector<std::vector<int16_t>> before;
    for (const std::string& file : files)
        before.push_back(ffmpegDecodeInt16(file));

    std::string arguments = "--replaygain-scan --album";
    for (const std::string& file : files)
        arguments += " " + quoted(file);
    const Result run = runConvert(arguments);
    EXPECT_EQ(run.status, 0) << run.err;

    std::vector<std::string> lines;
    std::istringstream output(run.out);
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), files.size()) << run.out;
    // With true, loudgain's values for the four tracks are followed by one for the album, which
    // makes five. The album's is taken off and the Opus file's value put in its place, so that
    // reference[i] belongs to files[i].
    auto reference = loudgainValuesOf({files.begin(), files.begin() + 4}, true);
    ASSERT_EQ(reference.size(), 5u);
    const auto albumValues = reference.back();
    reference.pop_back();
    const auto opusValues = loudgainValuesOf({files[4]}, false);
    ASSERT_EQ(opusValues.size(), 1u);
    reference.push_back(opusValues.front());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& line = lines[i];
        // The Opus file is alone in its folder and so an album of its own: its album values are
        // its track values.
        const auto [albumLoudness, albumPeak] = i < 4 ? albumValues : opusValues.front();
        EXPECT_NE(line.find("\"file\":\"" + files[i] + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"ok\":true"), std::string::npos) << line;
        // The gain is what brings the measured loudness to -18: a track at -10 gets -8 dB, one at
        // -25 gets +7 dB.
        EXPECT_NEAR(jsonNumberOf(line, "track_gain"), -18 - reference[i].loudness, 0.1) << line;
        EXPECT_NEAR(jsonNumberOf(line, "track_peak"), reference[i].peak, 0.001) << line;
        EXPECT_NEAR(jsonNumberOf(line, "album_gain"), -18 - albumLoudness, 0.1) << line;
        EXPECT_NEAR(jsonNumberOf(line, "album_peak"), albumPeak, 0.001) << line;
        // Only the tags changed: the decoded audio is the same, sample for sample.
        EXPECT_TRUE(sameSamples(ffmpegDecodeInt16(files[i]), before[i])) << files[i];
    }
    const std::string flacTags = commandOutput("metaflac --export-tags-to=- " + quoted(files[0]));
    // Cuts the number out of the JSON line as text, from the 13 characters of "album_gain": up to
    // the album_peak that must follow it. The tag then has to show the same digits, not merely a
    // close value.
    EXPECT_NE(
        flacTags.find("REPLAYGAIN_ALBUM_GAIN=" +
                      std::string(lines[0].substr(lines[0].find("\"album_gain\":") + 13,
                                                  lines[0].find(",\"album_peak\"") -
                                                      lines[0].find("\"album_gain\":") - 13)) +
                      " dB"),
        std::string::npos)
        << flacTags;
    const std::string opusTags = commandOutput("opusinfo " + quoted(files[4]));
    EXPECT_NE(opusTags.find("R128_ALBUM_GAIN="), std::string::npos) << opusTags;
    // The gains put in by opusenc must be gone too, and no new ones of that kind written: Opus
    // files get the R128 tags instead.
    EXPECT_EQ(opusTags.find("REPLAYGAIN_"), std::string::npos) << opusTags;
}
