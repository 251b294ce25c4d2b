#include "CdTestImage.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace {

constexpr int sectorBytes = 2352;

std::string tone(int sectors, double frequency) {
    std::string pcm;
    const int frames = sectors * sectorBytes / 4;
    for (int i = 0; i < frames; ++i) {
        const auto left = int16_t(std::lround(12000 * std::sin(2 * M_PI * frequency * i / 44100)));
        const auto right = int16_t(-left / 2);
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
    writeText(image.data, image.track1 + image.track2 + dataSectors(CdTestImage::dataSectors));

    const std::string q = "\"";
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
