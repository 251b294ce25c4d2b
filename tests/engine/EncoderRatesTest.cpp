// The lossy encoders (MP3, AAC, WMA) on input at sample rates their formats have no place
// for, and on settings out of their range: a file at the nearest rate the format has, with
// the same signal and length, or a clear error and no file at all.
#include "FileSizeLimit.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvAacOutputModule.h"
#include "tvBassWmaOutputModule.h"
#include "tvConversionBatch.h"
#include "tvEncoderInterface.h"
#include "tvLameOutputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Interleaved 16-bit sums of sines, every channel alike.
std::vector<int16_t> tones(const std::vector<double>& frequencies, int rate, int frames,
                           int channels, double amplitude = 0.4) {
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        double value = 0;
        for (const double frequency : frequencies)
            value += amplitude * std::sin(2 * M_PI * frequency * f / rate);
        for (int c = 0; c < channels; ++c)
            samples[size_t(f) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(value * 32767.0));
    }
    return samples;
}

// The spectrum of one channel over a Hann-windowed middle stretch of 2^n frames.
class Spectrum {
public:
    Spectrum(const std::vector<int16_t>& samples, int channels, int rate) : rate(rate) {
        const size_t frames = samples.size() / size_t(channels);
        size_t count = 1;
        while (count * 2 <= std::min<size_t>(frames / 2, 16384))
            count *= 2;
        const size_t start = (frames - count) / 2;
        for (size_t i = 0; i < count; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count));
            stretch.push_back(window * samples[(start + i) * size_t(channels)]);
        }
    }

    // Power at one frequency (Goertzel).
    double power(double frequency) const {
        const double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
        double s1 = 0, s2 = 0;
        for (const double x : stretch) {
            const double s = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }

    // The strongest frequency above 20 Hz: the strongest bin of the whole band, then a tenth
    // of a hertz around it.
    double peak() const {
        std::vector<std::complex<double>> bins(stretch.begin(), stretch.end());
        transform(bins);
        const double width = double(rate) / double(bins.size());
        size_t best = size_t(std::ceil(20 / width));
        for (size_t k = best; k < bins.size() / 2; ++k)
            if (std::norm(bins[k]) > std::norm(bins[best]))
                best = k;
        double found = double(best) * width, foundPower = -1;
        for (double f = found - width; f <= found + width; f += 0.1)
            if (const double p = power(f); p > foundPower) {
                foundPower = p;
                found = f;
            }
        return found;
    }

private:
    // In-place radix-2 FFT.
    static void transform(std::vector<std::complex<double>>& a) {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i) {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(a[i], a[j]);
        }
        for (size_t length = 2; length <= n; length <<= 1) {
            const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(length));
            for (size_t i = 0; i < n; i += length) {
                std::complex<double> w = 1;
                for (size_t k = 0; k < length / 2; ++k, w *= step) {
                    const std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + length / 2] = u - v;
                }
            }
        }
    }

    int rate;
    std::vector<double> stretch;
};

struct Probe {
    int samplerate = -1;
    int channels = -1;
};

Probe probe(const std::string& path) {
    std::string output;
    runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels "
               "-of csv=p=0 " +
                   shellQuoted(path),
               &output);
    Probe found;
    std::sscanf(output.c_str(), "%d,%d", &found.samplerate, &found.channels);
    return found;
}

struct Format {
    const char* name;
    int moduleID;
    const char* extension;
    int frameSize;     // sample frames of one coded frame, at most
    int leadingFrames; // silence a decoder gives before the signal (AAC's priming frame,
                       // which an ADTS stream can't tell a decoder to drop)
};

const Format mp3{"Mp3", moduleLameOutput, "mp3", 1152, 0};
const Format aac{"Aac", moduleAacOutput, "aac", 1024, 1024};
const Format wma{"Wma", moduleBassWmaOutput, "wma", 2048, 0};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Odd input rates

namespace {

struct RateCase {
    const char* name;
    const Format* format;
    int inputRate;
    int fileRate;
    double tone = 1000;
    Settings settings = {};
    double seconds = 2.0;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class EncoderRates : public ::testing::TestWithParam<RateCase> {};

// A tone at the input rate comes back, decoded by ffmpeg, as the same tone at the file's
// rate, as long as the input, and the description names the resampling.
TEST_P(EncoderRates, KeepTheSignalAtTheNearestRate) {
    const RateCase& c = GetParam();
    const Format& format = *c.format;
    TestFolder folder(currentTestName());
    const std::string source = folder.file("tone.wav");
    const int inputFrames = int(c.seconds * c.inputRate);
    writeFileBytes(source, pcm16Wave(2, c.inputRate, tones({c.tone}, c.inputRate, inputFrames, 2)));
    tvSettingsManager settings = settingsWith(c.settings);
    fs::create_directories(folder.file("out"));

    const BatchRun run = runBatch({source}, folder.file("out"), format.moduleID, settings);
    ASSERT_EQ(run.results, std::vector<int>{0}) << run.lastDescription;
    const std::string resampled = ", resampled from " + std::to_string(c.inputRate) + " Hz";
    if (c.fileRate != c.inputRate)
        EXPECT_TRUE(endsWith(run.lastDescription, resampled)) << run.lastDescription;
    else
        EXPECT_EQ(run.lastDescription.find("resampled"), std::string::npos) << run.lastDescription;

    const std::string output = folder.file(std::string("out/tone.") + format.extension);
    const Probe found = probe(output);
    EXPECT_EQ(found.samplerate, c.fileRate);
    ASSERT_EQ(found.channels, 2);
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(output);
    ASSERT_FALSE(decoded.empty());
    EXPECT_NEAR(Spectrum(decoded, 2, c.fileRate).peak(), c.tone, 0.005 * c.tone);

    // Nothing lost, and no more than one coded frame added (after AAC's priming frame).
    const double expected = double(inputFrames) * c.fileRate / c.inputRate;
    const double extra = double(decoded.size() / 2) - format.leadingFrames - expected;
    EXPECT_GE(extra, -2.0) << decoded.size() / 2 << " frames for " << expected;
    EXPECT_LT(extra, format.frameSize) << decoded.size() / 2 << " frames for " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderRates,
    ::testing::Values(
        // AAC has 13 rates; the others are resampled to the nearest, up unless going down
        // keeps 98% of the bandwidth.
        RateCase{"AacFrom4143", &aac, 4143, 7350}, RateCase{"AacFrom7418", &aac, 7418, 7350},
        RateCase{"AacFrom22000", &aac, 22000, 22050}, RateCase{"AacFrom22255", &aac, 22255, 22050},
        RateCase{"AacFrom13900", &aac, 13900, 16000},
        RateCase{"AacFrom192000", &aac, 192000, 96000}, RateCase{"AacAt44100", &aac, 44100, 44100},
        // The WMA encoder takes up to 48000 Hz, at any rate it has a bit rate for.
        RateCase{"WmaFrom96000", &wma, 96000, 48000},
        RateCase{"WmaFrom192000", &wma, 192000, 48000}, RateCase{"WmaAt22255", &wma, 22255, 22255},
        // LAME resamples to an MP3 rate of its choice; far above its rates the layer brings
        // the input down first, and far below them the encoder gets small pieces.
        RateCase{"Mp3From22255", &mp3, 22255, 24000}, RateCase{"Mp3From4143", &mp3, 4143, 8000},
        RateCase{"Mp3From192000", &mp3, 192000, 48000},
        RateCase{"Mp3From200Cbr",
                 &mp3,
                 200,
                 8000,
                 30,
                 {{SettingsID::lameCBR, 1}, {SettingsID::lameBitrate, 64}},
                 20.0},
        RateCase{"Mp3At44100", &mp3, 44100, 44100}),
    [](const auto& info) { return std::string(info.param.name); });

class EncoderRatesHighInput : public ::testing::TestWithParam<const Format*> {};

// Far above the file's rate, a tone above its band is filtered out, not folded into it: at
// 384 kHz, a tone 12 kHz above the file's top rate would come back at 12 kHz.
TEST_P(EncoderRatesHighInput, FilterWhatTheFileCannotHold) {
    const Format& format = *GetParam();
    TestFolder folder(currentTestName());
    const int inputRate = 384000;
    const int fileRate = format.moduleID == moduleAacOutput ? 96000 : 48000;
    const std::string source = folder.file("high.wav");
    writeFileBytes(source, pcm16Wave(1, inputRate,
                                     tones({1000, fileRate - 12000.0}, inputRate, inputRate, 1)));
    tvSettingsManager settings;
    fs::create_directories(folder.file("out"));
    ASSERT_EQ(runBatch({source}, folder.file("out"), format.moduleID, settings).results,
              std::vector<int>{0});

    const std::string output = folder.file(std::string("out/high.") + format.extension);
    ASSERT_EQ(probe(output).samplerate, fileRate);
    const Spectrum spectrum(ffmpegDecodeInt16(output), probe(output).channels, fileRate);
    const double foldedDb = 10 * std::log10(spectrum.power(12000) / spectrum.power(1000));
    EXPECT_LT(foldedDb, -60.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncoderRatesHighInput, ::testing::Values(&mp3, &aac, &wma),
                         [](const auto& info) { return std::string(info.param->name); });

// ---------------------------------------------------------------------------------------------
// Settings out of range

namespace {

struct RangeCase {
    const char* name;
    const Format* format;
    Settings settings;
    const char* error; // empty: the settings are taken
    int channels = 2;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

std::unique_ptr<tvOutputModule> outputModule(int moduleID) {
    switch (moduleID) {
    case moduleLameOutput:
        return std::make_unique<tvLameOutputModule>();
    case moduleAacOutput:
        return std::make_unique<tvAacOutputModule>();
    default:
        return std::make_unique<tvBassWmaOutputModule>();
    }
}

using namespace SettingsID;

} // namespace

class EncoderSettingsRange : public ::testing::TestWithParam<RangeCase> {};

// A value the encoder would silently replace (or could not even be told) fails the start
// with a text that names it and the range, before the output file exists.
TEST_P(EncoderSettingsRange, RefuseWhatTheEncoderCannotDo) {
    const RangeCase& c = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file(std::string("out.") + c.format->extension);
    tvSettingsManager settings = settingsWith(c.settings);
    std::unique_ptr<tvOutputModule> module = outputModule(c.format->moduleID);
    tvSampleContainer container;
    container.setInputFormat(16, 44100, c.channels);
    tvTrackInfo track;
    module->prepareOutput(settings);
    const int result = module->initOutput(path.c_str(), settings, track, container);
    if (*c.error) {
        EXPECT_EQ(result, -1);
        EXPECT_STREQ(module->getLastError(), c.error);
        module->doneOutput();
        EXPECT_FALSE(fs::exists(path));
    } else {
        EXPECT_EQ(result, 0) << module->getLastError();
        const std::vector<int16_t> samples = tones({440}, 44100, 4410, c.channels);
        container.putSamplesInterleaved(samples.data(), 4410);
        EXPECT_GE(module->encodeSamples(container), 0) << module->getLastError();
        module->doneOutput();
        EXPECT_FALSE(module->finishFailed());
        EXPECT_GT(fs::file_size(path), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderSettingsRange,
    ::testing::Values(
        // WMA: the bit rate goes to the encoder in bit/s as a 32-bit number; requests between
        // and beyond the offered rates are snapped to them, as always.
        RangeCase{"WmaBitrateOverflows",
                  &wma,
                  {{wmaBitrate, 2147483647}},
                  "the WMA bit rate 2147483647 kbps is out of range (0 to 4294967 kbps)"},
        RangeCase{"WmaBitrateJustTooHigh",
                  &wma,
                  {{wmaBitrate, 4294968}},
                  "the WMA bit rate 4294968 kbps is out of range (0 to 4294967 kbps)"},
        RangeCase{"WmaBitrateNegative",
                  &wma,
                  {{wmaBitrate, -64}},
                  "the WMA bit rate -64 kbps is out of range (0 to 4294967 kbps)"},
        RangeCase{"WmaQualityNegative",
                  &wma,
                  {{wmaBitrateMode, 1}, {wmaQuality, -5}},
                  "the WMA quality -5% is out of range (0% or more)"},
        RangeCase{"WmaBitrateHighestSnapped", &wma, {{wmaBitrate, 4294967}}, ""},
        RangeCase{"WmaBitrateZeroSnapped", &wma, {{wmaBitrate, 0}}, ""},
        RangeCase{"WmaQualityAboveAllSnapped", &wma, {{wmaBitrateMode, 1}, {wmaQuality, 150}}, ""},
        // MP3: LAME's bit rates and VBR qualities; the bit rate is not looked at in quality
        // mode, nor the quality in bit-rate mode.
        RangeCase{"Mp3BitrateOverflows",
                  &mp3,
                  {{lameBitrate, 2147483647}},
                  "the MP3 bit rate 2147483647 kbps is out of range (8 to 320 kbps)"},
        RangeCase{"Mp3CbrBitrateTooLow",
                  &mp3,
                  {{lameCBR, 1}, {lameBitrate, 0}},
                  "the MP3 bit rate 0 kbps is out of range (8 to 320 kbps)"},
        RangeCase{"Mp3BitrateNegative",
                  &mp3,
                  {{lameBitrate, -5}},
                  "the MP3 bit rate -5 kbps is out of range (8 to 320 kbps)"},
        RangeCase{"Mp3VbrQualityTooHigh",
                  &mp3,
                  {{lameQualityOrBitrate, 1}, {lameQuality, 10}},
                  "the MP3 VBR quality 10 is out of range (0 to 9)"},
        RangeCase{"Mp3VbrQualityNegative",
                  &mp3,
                  {{lameQualityOrBitrate, 1}, {lameQuality, -1}},
                  "the MP3 VBR quality -1 is out of range (0 to 9)"},
        RangeCase{"Mp3LowestBitrate", &mp3, {{lameCBR, 1}, {lameBitrate, 8}}, ""},
        RangeCase{"Mp3HighestBitrate", &mp3, {{lameBitrate, 320}}, ""},
        RangeCase{"Mp3QualityModeIgnoresBitrate",
                  &mp3,
                  {{lameQualityOrBitrate, 1}, {lameQuality, 9}, {lameBitrate, -1}},
                  ""},
        // AAC: 576 kbps per channel is the most the format carries; 0 kbps would drop the
        // encoder into quality mode; a lowpass above 48000 Hz does nothing.
        RangeCase{"AacBitrateZero",
                  &aac,
                  {{BRCmethod, 1}, {bitrate, 0}},
                  "the AAC bit rate 0 kbps is out of range (1 to 1152 kbps for 2 channels)"},
        RangeCase{"AacBitrateOverflows",
                  &aac,
                  {{BRCmethod, 1}, {bitrate, 2147483647}},
                  "the AAC bit rate 2147483647 kbps is out of range (1 to 576 kbps for 1 channel)",
                  1},
        RangeCase{"AacQualityTooLow",
                  &aac,
                  {{quality, 9}},
                  "the AAC quality 9 is out of range (10 to 500)"},
        RangeCase{"AacQualityTooHigh",
                  &aac,
                  {{quality, 501}},
                  "the AAC quality 501 is out of range (10 to 500)"},
        RangeCase{"AacBandwidthNegative",
                  &aac,
                  {{autoBandwidth, 0}, {bandwidth, -5}},
                  "the AAC bandwidth -5 Hz is out of range (0 to 48000 Hz)"},
        RangeCase{"AacBandwidthTooHigh",
                  &aac,
                  {{autoBandwidth, 0}, {bandwidth, 48001}},
                  "the AAC bandwidth 48001 Hz is out of range (0 to 48000 Hz)"},
        RangeCase{"AacHighestBitrateMono", &aac, {{BRCmethod, 1}, {bitrate, 576}}, "", 1},
        RangeCase{"AacHighestBandwidth", &aac, {{autoBandwidth, 0}, {bandwidth, 48000}}, ""},
        RangeCase{"AacQualityEnds", &aac, {{quality, 10}}, ""},
        RangeCase{"AacAutoBandwidthIgnoresBandwidth", &aac, {{bandwidth, -1}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every value the settings pages offer is taken.
TEST(EncoderSettingsRange, PageValuesAreTaken) {
    TestFolder folder(currentTestName());
    struct Offered {
        const Format* format;
        unsigned short id;
        std::vector<int> values;
        Settings mode;
    };
    const Offered offered[] = {
        {&mp3,
         lameBitrate,
         {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320},
         {}},
        {&mp3, lameQuality, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {{lameQualityOrBitrate, 1}}},
        {&aac,
         bitrate,
         {24, 32, 48, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 576},
         {{BRCmethod, 1}}},
        {&aac,
         bandwidth,
         {8000, 11025, 16000, 18000, 19500, 22050, 24000, 32000, 44100, 48000},
         {{autoBandwidth, 0}}},
        {&aac, quality, {50, 100, 150, 200, 250}, {}},
        {&wma, wmaBitrate, {32, 48, 64, 80, 96, 128, 160, 192, 256, 320}, {}},
        {&wma, wmaQuality, {10, 25, 50, 75, 90, 98, 100}, {{wmaBitrateMode, 1}}},
    };
    for (const Offered& o : offered)
        for (const int value : o.values) {
            tvSettingsManager settings = settingsWith(o.mode);
            settings.setValue(o.id, value);
            std::unique_ptr<tvOutputModule> module = outputModule(o.format->moduleID);
            tvSampleContainer container;
            container.setInputFormat(16, 44100, 1);
            tvTrackInfo track;
            module->prepareOutput(settings);
            const std::string path = folder.file(std::string("page.") + o.format->extension);
            EXPECT_EQ(module->initOutput(path.c_str(), settings, track, container), 0)
                << o.format->name << " " << o.id << " = " << value << ": "
                << module->getLastError();
            module->doneOutput();
        }
}

// ---------------------------------------------------------------------------------------------
// Through the command line and the job

namespace {

struct ConvertRun {
    int status = 0;
    std::string err;
};

ConvertRun runConvert(const TestFolder& folder, const std::string& arguments) {
    ConvertRun run;
    const std::string errFile = folder.file("convert.err");
    run.status = runCommand(shellQuoted(programFolder() + "/vornic-convert") + " " + arguments +
                            " 2>" + shellQuoted(errFile));
    run.err = readFileBytes(errFile);
    return run;
}

} // namespace

TEST(EncoderSettingsRangeConvert, OverflowingWmaBitrateFailsWithoutAFile) {
    TestFolder folder(currentTestName());
    const std::string source = folder.file("x.wav");
    writeFileBytes(source, pcm16Wave(2, 44100, tones({440}, 44100, 44100, 2)));
    const ConvertRun run =
        runConvert(folder, "-q -t wma --set wmaBitrate=2147483647 -o " +
                               shellQuoted(folder.path()) + " " + shellQuoted(source));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("x.wav: Windows Media Audio Encoder: the WMA bit rate 2147483647 "
                           "kbps is out of range (0 to 4294967 kbps)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder.file("x.wma")));

    // The same for the other encoders' settings.
    for (const char* arguments :
         {"-t mp3 --set lameBitrate=2147483647", "-t aac --set BRCmethod=1 --set bitrate=0"}) {
        const ConvertRun other =
            runConvert(folder, std::string("-q ") + arguments + " -o " +
                                   shellQuoted(folder.path()) + " " + shellQuoted(source));
        EXPECT_EQ(other.status, 1) << arguments;
        EXPECT_NE(other.err.find("is out of range"), std::string::npos) << other.err;
    }
    EXPECT_FALSE(fs::exists(folder.file("x.mp3")));
    EXPECT_FALSE(fs::exists(folder.file("x.aac")));
}

// A start that fails leaves no file: neither one the encoder refuses before making it, nor
// one it had made when it failed. A file that was there before is left alone.
TEST(EncoderFailedStart, LeavesNoFileBehind) {
    TestFolder folder(currentTestName());
    fs::create_directories(folder.file("out"));

    // Seven channels: the AAC encoder takes at most six.
    const std::string seven = folder.file("seven.wav");
    writeFileBytes(seven, pcm16Wave(7, 44100, tones({440}, 44100, 4410, 7)));
    tvSettingsManager defaults;
    EXPECT_EQ(runBatch({seven}, folder.file("out"), moduleAacOutput, defaults).results,
              std::vector<int>{2});
    EXPECT_FALSE(fs::exists(folder.file("out/seven.aac")));

    // The MP3 module's wave header can't be written: the file was made, and goes again.
    const std::string tone = folder.file("tone.wav");
    writeFileBytes(tone, pcm16Wave(2, 44100, tones({440}, 44100, 4410, 2)));
    tvSettingsManager wrapped = settingsWith({{writeWaveHeader, 1}});
    BatchRun full;
    {
        FileSizeLimit limit(0);
        ASSERT_TRUE(limit.isApplied());
        full = runBatch({tone}, folder.file("out"), moduleLameOutput, wrapped);
    }
    EXPECT_EQ(full.results, std::vector<int>{2});
    EXPECT_FALSE(fs::exists(folder.file("out/tone.wav")));

    // Settings out of range fail before the file is touched.
    const std::string existing = folder.file("out/tone.aac");
    writeFileBytes(existing, "earlier file");
    tvSettingsManager outOfRange = settingsWith({{quality, 5000}});
    EXPECT_EQ(runBatch({tone}, folder.file("out"), moduleAacOutput, outOfRange).results,
              std::vector<int>{2});
    EXPECT_EQ(readFileBytes(existing), "earlier file");
}
