/*
 * Builds small disc images on disk and hands back the same PCM in memory, so decoded tracks can be
 * compared byte for byte. Both writers synthesise the audio first, join the tracks into one
 * headerless binary file, then write sheets whose positions must agree with the byte layout of
 * that file. Positions count 2352-byte sectors, 75 to the second, so any change of a track length
 * moves every position after it.
 */
#include "CdTestImage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

constexpr int sectorBytes = 2352;

// A sector holds 588 stereo frames of four bytes, so 75 sectors give 44100 frames, exactly one
// second. The right channel is the left inverted at half level, which makes swapped, copied or
// mixed-down channels show up in a comparison.
std::string tone(int sectors, double frequency) {
    std::string pcm;
    const int frames = sectors * sectorBytes / 4;
    for (int i = 0; i < frames; ++i) {
        const auto left = int16_t(std::lround(12000 * std::sin(2 * M_PI * frequency * i / 44100)));
        const auto right = int16_t(-left / 2);
        // The bytes are split by hand, low byte first, so the file is little-endian on every host.
        for (int16_t sample : {left, right}) {
            pcm += char(sample & 0xFF);
            pcm += char((sample >> 8) & 0xFF);
        }
    }
    return pcm;
}

// MODE1 sectors: sync pattern and a zero header; the payload is never read as audio.
std::string dataSectors(int sectors) {
    std::string data;
    for (int i = 0; i < sectors; ++i) {
        // The sync pattern is twelve bytes: zero, ten of 0xFF, zero. The string starts all zero,
        // so only bytes 1 to 10 need setting; byte 15 then names the sector mode.
        std::string sector(sectorBytes, '\0');
        for (int k = 1; k <= 10; ++k)
            sector[size_t(k)] = char(0xFF);
        sector[15] = 1;
        data += sector;
    }
    return data;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

CdTestImage writeCdTestImage(const std::string& folder) {
    CdTestImage image;
    image.data = folder + "/tones-and-data.bin";
    image.cue = folder + "/disc.cue";
    image.toc = folder + "/disc.toc";
    image.track1 = tone(CdTestImage::track1Sectors, 440);
    image.track2 = tone(CdTestImage::track2Sectors, 660);
    // The order here fixes every offset in the two sheets below: audio takes (75 + 90) * 2352 =
    // 388080 bytes, and the data track begins there.
    writeText(image.data, image.track1 + image.track2 + dataSectors(CdTestImage::dataSectors));

    const std::string q = "\"";
    // Index times are minutes:seconds:sectors from the start of the file. Track 2 starts at sector
    // 75, 00:01:00, and track 3 at sector 165, which is 2 * 75 + 15 and so 00:02:15. These times
    // are literals and must follow the track constants by hand.
    writeText(image.cue, "TITLE " + q + CdTestImage::discTitle + q + "\n" + "PERFORMER " + q +
                             CdTestImage::discPerformer + q + "\n" +
                             "FILE \"tones-and-data.bin\" BINARY\n"
                             "  TRACK 01 AUDIO\n"
                             "    TITLE " +
                             q + CdTestImage::title1 + q + "\n" + "    PERFORMER " + q +
                             CdTestImage::performer1 + q + "\n" +
                             "    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n"
                             "    TITLE " +
                             q + CdTestImage::title2 + q + "\n" +
                             "    INDEX 01 00:01:00\n"
                             "  TRACK 03 MODE1/2352\n"
                             "    INDEX 01 00:02:15\n");
    // Each audio FILE line gives a start and a length, so the second 00:01:15 is track 2's 90
    // sectors, not its end. The data track is placed by byte offset instead, after the #.
    writeText(image.toc, "CD_ROM\n"
                         "CD_TEXT {\n"
                         "  LANGUAGE_MAP { 0 : EN }\n"
                         "  LANGUAGE 0 {\n"
                         "    TITLE " +
                             q + CdTestImage::discTitle + q + "\n" + "    PERFORMER " + q +
                             CdTestImage::discPerformer + q + "\n" +
                             "  }\n"
                             "}\n"
                             "TRACK AUDIO\n"
                             "CD_TEXT {\n"
                             "  LANGUAGE 0 {\n"
                             "    TITLE " +
                             q + CdTestImage::title1 + q + "\n" + "    PERFORMER " + q +
                             CdTestImage::performer1 + q + "\n" +
                             "  }\n"
                             "}\n"
                             "FILE \"tones-and-data.bin\" 0 00:01:00\n"
                             "TRACK AUDIO\n"
                             "CD_TEXT {\n"
                             "  LANGUAGE 0 {\n"
                             "    TITLE " +
                             q + CdTestImage::title2 + q + "\n" +
                             "  }\n"
                             "}\n"
                             "FILE \"tones-and-data.bin\" 00:01:00 00:01:15\n"
                             "TRACK MODE1_RAW\n"
                             "DATAFILE \"tones-and-data.bin\" #388080 00:01:00\n");
    return image;
}

AudioCdImage writeAudioCdImage(const std::string& folder, const std::vector<int>& trackSectors) {
    AudioCdImage image;
    image.cue = folder + "/disc.cue";
    image.bin = folder + "/disc.bin";
    std::string sheet = "FILE \"disc.bin\" BINARY\n";
    // The fixed seed makes each call with the same track lengths produce the same bytes. The state
    // runs on across tracks, so their noise differs too.
    uint32_t state = 0x12345678;
    int start = 0;
    for (size_t i = 0; i < trackSectors.size(); ++i) {
        // A tone of the track's own pitch with noise over it: every sample differs, and a
        // lossy encoder still keeps its shape.
        std::string pcm;
        const int frames = trackSectors[i] * sectorBytes / 4;
        for (int n = 0; n < frames; ++n) {
            for (int channel = 0; channel < 2; ++channel) {
                state = state * 1664525u + 1013904223u;
                const double phase = 2 * M_PI * (330.0 + 110.0 * double(i)) * n / 44100 + channel;
                // The top ten bits give noise from -512 to 511; with the tone's 10000 the sum
                // stays within 16 bits. Adding the channel number to the phase shifts the right
                // channel by one radian, so the two channels differ.
                const auto sample =
                    int16_t(std::lround(10000 * std::sin(phase)) + int(state >> 22) - 512);
                pcm += char(sample & 0xFF);
                pcm += char((sample >> 8) & 0xFF);
            }
        }
        image.tracks.push_back(pcm);
        image.starts.push_back(start);
        image.disc += pcm;
        // A minute is 4500 sectors: start 5000 becomes 01:06:50, from 5000 / 4500, 66 % 60 and
        // 5000 % 75.
        char line[96];
        std::snprintf(line, sizeof(line), "  TRACK %02zu AUDIO\n    INDEX 01 %02d:%02d:%02d\n",
                      i + 1, start / 4500, start / 75 % 60, start % 75);
        sheet += line;
        start += trackSectors[i];
    }
    writeText(image.bin, image.disc);
    writeText(image.cue, sheet);
    return image;
}
