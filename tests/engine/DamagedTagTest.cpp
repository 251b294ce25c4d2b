// Files whose tags are damaged (sizes past the data, broken text, a huge picture) still convert:
// the audio as from the undamaged file, whatever the tags still hold carried along, and
// vornic-convert --info reports the file as readable.
#include "ModuleRuns.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "Utf8Text.h"
#include "tvModuleBase.h"
#include "tvSettingsManager.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* intactTitle = "Intact Title";

std::string be32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string le32(uint32_t value) {
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

std::string syncsafe(uint32_t value) {
    return {char((value >> 21) & 0x7F), char((value >> 14) & 0x7F), char((value >> 7) & 0x7F),
            char(value & 0x7F)};
}

// One ID3v2.3 or 2.4 frame; declaredSize replaces the size of its body.
std::string id3Frame(int version, const std::string& id, const std::string& body,
                     std::optional<uint32_t> declaredSize = std::nullopt) {
    const uint32_t size = declaredSize.value_or(uint32_t(body.size()));
    return id + (version == 4 ? syncsafe(size) : be32(size)) + std::string(2, '\0') + body;
}

// A text frame in ISO-8859-1.
std::string id3Text(int version, const std::string& id, const std::string& text) {
    return id3Frame(version, id, std::string(1, '\0') + text);
}

std::string id3Header(int version, uint32_t size) {
    return std::string("ID3") + char(version) + std::string(2, '\0') + syncsafe(size);
}

// A tag of these frames; declaredSize replaces the size after the header.
std::string id3Tag(int version, const std::string& frames,
                   std::optional<uint32_t> declaredSize = std::nullopt) {
    return id3Header(version, declaredSize.value_or(uint32_t(frames.size()))) + frames;
}

// UTF-16 little-endian code units as bytes.
std::string utf16le(const std::vector<uint16_t>& units) {
    std::string bytes;
    for (uint16_t unit : units)
        bytes += {char(unit & 0xFF), char(unit >> 8)};
    return bytes;
}

// The body of a FLAC PICTURE block; dataLength replaces the length of the image bytes.
std::string flacPicture(const std::string& mime, const std::string& description,
                        const std::string& data,
                        std::optional<uint32_t> dataLength = std::nullopt) {
    return be32(3) + be32(uint32_t(mime.size())) + mime + be32(uint32_t(description.size())) +
           description + be32(16) + be32(16) + be32(24) + be32(0) +
           be32(dataLength.value_or(uint32_t(data.size()))) + data;
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return text;
}

// The start of a PNG image and some bytes after it.
const std::string pngBytes = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(56, 'p');

// The FLAC file with these metadata blocks (type, body) after STREAMINFO in place of its own
// Vorbis comment; the other blocks and the audio follow as they were.
std::string withFlacBlocks(const std::string& flac,
                           const std::vector<std::pair<int, std::string>>& blocks) {
    std::vector<std::pair<int, std::string>> all{{0, flac.substr(8, 34)}};
    all.insert(all.end(), blocks.begin(), blocks.end());
    size_t position = 4;
    for (bool last = false; !last && position + 4 <= flac.size();) {
        const auto header = static_cast<unsigned char>(flac[position]);
        last = (header & 0x80) != 0;
        const size_t size = size_t(static_cast<unsigned char>(flac[position + 1])) << 16 |
                            size_t(static_cast<unsigned char>(flac[position + 2])) << 8 |
                            static_cast<unsigned char>(flac[position + 3]);
        const int type = header & 0x7F;
        if (type != 0 && type != 4)
            all.emplace_back(type, flac.substr(position + 4, size));
        position += 4 + size;
    }
    std::string bytes = "fLaC";
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& [type, body] = all[i];
        bytes += char((i + 1 == all.size() ? 0x80 : 0) | type);
        bytes += be32(uint32_t(body.size())).substr(1) + body;
    }
    return bytes + flac.substr(position);
}

// An APEv2 item; declaredSize replaces the size of its value.
std::string apeItem(const std::string& key, const std::string& value,
                    std::optional<uint32_t> declaredSize = std::nullopt) {
    return le32(declaredSize.value_or(uint32_t(value.size()))) + le32(0) + key + '\0' + value;
}

// An APEv2 tag with header and footer around the items.
std::string apeTag(const std::string& items, uint32_t itemCount) {
    const uint32_t size = uint32_t(items.size()) + 32;
    const auto block = [&](uint32_t flags) {
        return std::string("APETAGEX") + le32(2000) + le32(size) + le32(itemCount) + le32(flags) +
               std::string(8, '\0');
    };
    return block(0xA0000000) + items + block(0x80000000);
}

// One second of stereo sound from sox, as a file of this type without any tag.
std::string makeClean(const TestFolder& folder, const std::string& extension) {
    const std::string wav = folder.file("source.wav");
    EXPECT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1 sine 440 sine 660 vol 0.5"));
    const std::string clean = folder.file("clean." + extension);
    const std::string from = shellQuoted(wav), to = shellQuoted(clean);
    const std::string command = extension == "mp3"    ? "lame --quiet -b 128 " + from + " " + to
                                : extension == "flac" ? "flac --silent -o " + to + " " + from
                                : extension == "ogg"  ? "oggenc -Q -o " + to + " " + from
                                                      : "cp " + from + " " + to;
    EXPECT_EQ(runCommand(command), 0) << command;
    return clean;
}

// A 50 MB image in an APIC frame, written as a hole in the file so that it takes no disk space
// or time; the MP3 audio follows the tag.
void writeHugePictureMp3(const std::string& path, const std::string& mp3) {
    const uint32_t imageSize = 50'000'000;
    const std::string bodyStart = std::string(1, '\0') + "image/png" + '\0' + char(3) + '\0';
    const uint32_t bodySize = uint32_t(bodyStart.size()) + imageSize;
    const std::string frameHeader = std::string("APIC") + syncsafe(bodySize) + std::string(2, '\0');
    const std::string start =
        id3Header(4, uint32_t(frameHeader.size()) + bodySize) + frameHeader + bodyStart + pngBytes;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(start.data(), std::streamsize(start.size()));
    file.seekp(std::streamoff(start.size() - pngBytes.size() + imageSize));
    file.write(mp3.data(), std::streamsize(mp3.size()));
    EXPECT_TRUE(file.good());
}

struct DamageCase {
    const char* name;
    const char* extension; // of the source
    // Writes the damaged file from the clean file's bytes.
    std::function<void(const std::string& path, const std::string& clean)> damage;
    // Fields that must come through (key, value).
    std::vector<std::pair<std::string, std::string>> carried;
    const char* dropped; // what the set's droppedText must name, or null
};

using Fields = std::vector<std::pair<std::string, std::string>>;

const DamageCase damageCases[] = {
    {"Id3v2FrameSizePastTagEnd", "mp3",
     [](const std::string& path, const std::string& mp3) {
         const std::string frames = id3Text(4, "TIT2", intactTitle) +
                                    id3Frame(4, "TPE1", std::string(1, '\0') + "Artist", 0x0FFFFFF);
         writeFileBytes(path, id3Tag(4, frames) + mp3);
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
    {"Id3v2TagSizePastFileEnd", "mp3",
     [](const std::string& path, const std::string& mp3) {
         const std::string frames = id3Text(3, "TIT2", intactTitle);
         writeFileBytes(path,
                        id3Tag(3, frames, uint32_t(frames.size() + mp3.size() + 100'000)) + mp3);
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
    {"ApicLongerThanTag", "mp3",
     [](const std::string& path, const std::string& mp3) {
         const std::string apic =
             std::string(1, '\0') + "image/png" + '\0' + char(3) + '\0' + pngBytes;
         const std::string frames =
             id3Text(3, "TIT2", intactTitle) + id3Frame(3, "APIC", apic, 100'000);
         writeFileBytes(path, id3Tag(3, frames) + mp3);
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
    {"ApicFieldsCutShort", "mp3",
     [](const std::string& path, const std::string& mp3) {
         // No terminator after the MIME type, then none after the description, then only the
         // text encoding: each frame's fields run to its end.
         const std::string frames =
             id3Frame(4, "APIC", std::string(1, '\0') + "image/png") +
             id3Frame(4, "APIC", std::string(1, '\3') + "image/png" + '\0' + char(3) + "cover") +
             id3Frame(4, "APIC", std::string(1, '\1')) + id3Text(4, "TIT2", intactTitle);
         writeFileBytes(path, id3Tag(4, frames) + mp3);
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
    {"Utf16TextBroken", "mp3",
     [](const std::string& path, const std::string& mp3) {
         // A lone high surrogate; a lone low surrogate; an odd number of bytes.
         const std::string frames =
             id3Frame(4, "TIT2", std::string(1, '\1') + utf16le({0xFEFF, 'A', 0xD800, 'B'})) +
             id3Frame(4, "TPE1", std::string(1, '\2') + std::string("\0A\xDC\x00", 4)) +
             id3Frame(4, "TCOM", std::string(1, '\1') + utf16le({0xFEFF, 'C'}) + "D") +
             id3Text(4, "TALB", "Intact Album");
         writeFileBytes(path, id3Tag(4, frames) + mp3);
     },
     Fields{{"TITLE", "A\uFFFDB"},
            {"ARTIST", "A\uFFFD"},
            {"COMPOSER", "C"},
            {"ALBUM", "Intact Album"}},
     nullptr},
    {"HugePicture", "mp3",
     [](const std::string& path, const std::string& mp3) { writeHugePictureMp3(path, mp3); },
     Fields{}, "a picture of 50000000 bytes"},
    {"ApeItemPastFooter", "mp3",
     [](const std::string& path, const std::string& mp3) {
         const std::string items =
             apeItem("Title", intactTitle) + apeItem("Artist", "Artist", 0x7FFFFFF0);
         writeFileBytes(path, mp3 + apeTag(items, 2));
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
    {"FlacPictureLengthsPastBlock", "flac",
     [](const std::string& path, const std::string& flac) {
         // The image's length past the block; the MIME type's length past the file.
         const std::string comment = le32(6) + "vornic" + le32(1) +
                                     le32(uint32_t(6 + std::string(intactTitle).size())) +
                                     "TITLE=" + intactTitle;
         writeFileBytes(
             path,
             withFlacBlocks(
                 flac, {{4, comment},
                        {6, flacPicture("image/png", "", pngBytes, 1'000'000)},
                        {6, flacPicture("image/png", "", pngBytes).replace(4, 4, be32(~0u))}}));
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
    {"OggPictureLengthPastData", "ogg", nullptr, Fields{{"TITLE", intactTitle}}, nullptr},
    {"RiffInfoPastFileEnd", "wav",
     [](const std::string& path, const std::string& wav) {
         const std::string info = std::string("INFO") + "INAM" + le32(13) + intactTitle + '\0' +
                                  '\0' + "ICMT" + le32(0x10000) + "comment";
         std::string bytes = wav + "LIST" + le32(uint32_t(info.size()) + 5000) + info;
         bytes.replace(4, 4, le32(uint32_t(bytes.size() - 8)));
         writeFileBytes(path, bytes);
     },
     Fields{{"TITLE", intactTitle}}, nullptr},
};

// The Ogg file is made by oggenc with the damaged picture as one of its comments.
void writeOggWithDamagedPicture(const std::string& path, const std::string& wav) {
    const std::string picture = flacPicture("image/png", "", pngBytes, 1'000'000);
    ASSERT_EQ(runCommand("oggenc -Q -c " + shellQuoted(std::string("TITLE=") + intactTitle) +
                         " -c " + shellQuoted("METADATA_BLOCK_PICTURE=" + base64(picture)) +
                         " -o " + shellQuoted(path) + " " + shellQuoted(wav)),
              0);
}

bool allUtf8(const TagSet& tags) {
    for (const auto& [key, values] : tags.fields())
        for (const std::string& value : values)
            if (Utf8Text::toUtf8(value) != value)
                return false;
    return true;
}

std::string fieldsOf(const TagSet& tags) {
    std::string text;
    for (const auto& [key, values] : tags.fields())
        for (const std::string& value : values)
            text += key + "=" + value + "\n";
    return text;
}

size_t decodedSamples(const std::string& path) {
    return ffmpegDecodeInt16(path).size();
}

std::string runInfo(const std::string& file) {
    std::string out;
    runCommand(shellQuoted(programFolder() + "/vornic-convert") + " --info " + shellQuoted(file) +
                   " 2>/dev/null",
               &out);
    return out;
}

class DamagedTagFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTagFile, ConvertsWithWhatCanBeRead) {
    const DamageCase& damage = GetParam();
    TestFolder folder(currentTestName());
    const std::string clean = makeClean(folder, damage.extension);
    const std::string damaged = folder.file(std::string("damaged.") + damage.extension);
    if (damage.damage)
        damage.damage(damaged, readFileBytes(clean));
    else
        writeOggWithDamagedPicture(damaged, folder.file("source.wav"));
    ASSERT_TRUE(fs::exists(damaged));

    TagSet tags;
    EXPECT_TRUE(TagReader::read(damaged, tags)) << tags.droppedText();
    for (const auto& [key, value] : damage.carried)
        EXPECT_EQ(tags.first(key), value) << fieldsOf(tags);
    EXPECT_TRUE(allUtf8(tags)) << fieldsOf(tags);
    if (damage.dropped) {
        EXPECT_NE(tags.droppedText().find(damage.dropped), std::string::npos) << tags.droppedText();
    }
    EXPECT_TRUE(tags.pictures().empty());

    for (int moduleID : {moduleLameOutput, moduleOggVorbisOutput}) {
        SCOPED_TRACE(moduleID == moduleLameOutput ? "to MP3" : "to Ogg");
        const std::string out = folder.file("out" + std::to_string(moduleID));
        fs::create_directories(out);
        tvSettingsManager settings;
        const BatchRun run = runBatch({clean, damaged}, out, moduleID, settings);
        EXPECT_EQ(run.results, (std::vector<int>{0, 0}));
        const std::string extension = moduleID == moduleLameOutput ? ".mp3" : ".ogg";
        const size_t cleanSamples = decodedSamples(out + "/clean" + extension);
        EXPECT_GT(cleanSamples, 40000u);
        EXPECT_EQ(decodedSamples(out + "/damaged" + extension), cleanSamples);
        TagSet carried;
        TagReader::read(out + "/damaged" + extension, carried);
        for (const auto& [key, value] : damage.carried)
            EXPECT_EQ(carried.first(key), value) << fieldsOf(carried);
        EXPECT_TRUE(allUtf8(carried)) << fieldsOf(carried);
    }

    const std::string info = runInfo(damaged);
    EXPECT_NE(info.find("\"ok\":true"), std::string::npos) << info;
    EXPECT_EQ(Utf8Text::toUtf8(info), info);
    for (const auto& [key, value] : damage.carried)
        EXPECT_NE(info.find("\"" + key + "\":[\"" + value + "\"]"), std::string::npos) << info;
    // The error names what was dropped only when nothing else was left.
    if (tags.empty() && damage.dropped) {
        EXPECT_NE(info.find(std::string("\"error\":\"tags dropped: ") + damage.dropped),
                  std::string::npos)
            << info;
    } else {
        EXPECT_NE(info.find("\"error\":\"\""), std::string::npos) << info;
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedTag, DamagedTagFile, ::testing::ValuesIn(damageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Peak memory of vornic-convert --info on the file, in kilobytes; 0 when it cannot be measured.
long infoPeakKilobytes(const std::string& file) {
    const std::string program = programFolder() + "/vornic-convert";
    const char* argv[] = {program.c_str(), "--info", file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 0;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
        return 0;
    return usage.ru_maxrss;
}

TEST(DamagedTagMemory, HugePictureIsNotHeldInMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // Shadow memory and the quarantine of freed blocks are no memory of the program's own.
    GTEST_SKIP() << "peak memory is not the program's under AddressSanitizer";
#endif
    TestFolder folder(currentTestName());
    const std::string mp3 = readFileBytes(makeClean(folder, "mp3"));
    const std::string huge = folder.file("huge.mp3");
    writeHugePictureMp3(huge, mp3);
    const long kilobytes = infoPeakKilobytes(huge);
    if (kilobytes == 0)
        GTEST_SKIP() << "the peak memory of a child cannot be measured here";
    // The tag is read once (about 50 MB); copies of the picture would show as multiples.
    EXPECT_LT(kilobytes, 2 * 50'000) << "peak " << kilobytes << " kB";
    RecordProperty("peakKilobytes", int(kilobytes));
}

} // namespace
