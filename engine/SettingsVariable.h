#pragma once

// One row of the fixed table of encoder settings variables. The table ends with a row
// whose name is null.
struct SettingsVariable {
    unsigned short id;
    const char* name;
    const char* description;
    int defaultValue;
};

// IDs of the settings variables, named as in the table.
namespace SettingsID {
constexpr unsigned short noGap = 1;
constexpr unsigned short writeWaveHeader = 3;
constexpr unsigned short lameEncodeQuality = 5;
constexpr unsigned short lameMono = 6;
constexpr unsigned short lameQualityOrBitrate = 7;
constexpr unsigned short lameBitrate = 8;
constexpr unsigned short lameQuality = 9;
constexpr unsigned short lameCBR = 10;
constexpr unsigned short lameVBRMode = 11;
constexpr unsigned short oggBitrateMode = 12;
constexpr unsigned short oggBaseQuality = 13;
constexpr unsigned short oggVarMinBitrate = 14;
constexpr unsigned short oggVarMaxBitrate = 15;
constexpr unsigned short oggVarNominal = 16;
constexpr unsigned short waveRaw = 17;
constexpr unsigned short waveOutFmt = 18;
constexpr unsigned short waveFileFmt = 19;
constexpr unsigned short waveWavEx = 20;
constexpr unsigned short bitrate = 21;
constexpr unsigned short bandwidth = 22;
constexpr unsigned short mpegVer = 23;
constexpr unsigned short objectType = 24;
constexpr unsigned short allowMS = 25;
constexpr unsigned short useTNS = 26;
constexpr unsigned short useLFE = 27;
constexpr unsigned short BRCmethod = 28;
constexpr unsigned short quality = 29;
constexpr unsigned short autoBandwidth = 30;
constexpr unsigned short isLastFile = 31;
constexpr unsigned short wmaBitrate = 32;
constexpr unsigned short wmaQuality = 33;
constexpr unsigned short wmaBitrateMode = 34;
// Added after the original table.
constexpr unsigned short mpegTrimGapless = 35;
constexpr unsigned short copyTags = 36;
constexpr unsigned short id3v2Version = 37;
constexpr unsigned short embedPictures = 38;
constexpr unsigned short flacLevel = 39;
constexpr unsigned short flacVerify = 40;
constexpr unsigned short opusBitrate = 41;
constexpr unsigned short opusBitrateMode = 42;
constexpr unsigned short opusComplexity = 43;
constexpr unsigned short m4aCodec = 44;
constexpr unsigned short m4aAacMode = 45;
constexpr unsigned short m4aBitrate = 46;
constexpr unsigned short m4aQuality = 47;
constexpr unsigned short existingOutput = 48;
constexpr unsigned short mirrorSourceTree = 49;
constexpr unsigned short copySideFiles = 50;
constexpr unsigned short trashSource = 51;
constexpr unsigned short parallelJobs = 52;
constexpr unsigned short removePartialFiles = 53;
constexpr unsigned short replayGain = 54;
constexpr unsigned short replayGainAlbumScope = 55;
constexpr unsigned short normalize = 56;
} // namespace SettingsID

// The values of the variables that choose a mode, as the settings pages store them and the
// output modules read them. Each namespace is named after its variable.
namespace LameEncodeQuality {
constexpr int fast = 0;
constexpr int standard = 1;
constexpr int high = 2;
} // namespace LameEncodeQuality

namespace LameQualityOrBitrate {
constexpr int bitrate = 0;
constexpr int quality = 1;
} // namespace LameQualityOrBitrate

namespace LameVBRMode {
constexpr int standard = 0;
constexpr int fast = 1;
} // namespace LameVBRMode

namespace OggBitrateMode {
constexpr int quality = 0;
constexpr int variable = 1;
constexpr int average = 2;
constexpr int constant = 3;
constexpr int count = 4;
} // namespace OggBitrateMode

namespace OpusBitrateMode {
constexpr int variable = 0;
constexpr int constrained = 1;
constexpr int constant = 2;
} // namespace OpusBitrateMode

namespace M4aCodec {
constexpr int aac = 0;
constexpr int alac = 1;
} // namespace M4aCodec

namespace M4aAacMode {
constexpr int bitrate = 0;
constexpr int quality = 1;
} // namespace M4aAacMode

// What a batch does with an output file that exists before it runs.
namespace ExistingOutput {
constexpr int overwrite = 0;
constexpr int skip = 1;
constexpr int keepBoth = 2; // the new file gets a numbered name
constexpr int newer = 3;    // skip when the output is at least as new as its source
} // namespace ExistingOutput

// Which ReplayGain tags a conversion measures and writes.
namespace ReplayGain {
constexpr int off = 0;
constexpr int track = 1;
constexpr int album = 2; // track and album tags
} // namespace ReplayGain

// Which files of a batch make up an album for its album gain.
namespace ReplayGainAlbumScope {
constexpr int albumTags = 0; // the same album and album artist tags in the same folder
constexpr int wholeBatch = 1;
} // namespace ReplayGainAlbumScope

// Whether the gain is applied to the samples instead of written as tags.
namespace Normalize {
constexpr int off = 0;
constexpr int track = 1;
constexpr int album = 2;
} // namespace Normalize

namespace WmaBitrateMode {
constexpr int constant = 0;
constexpr int quality = 1;
} // namespace WmaBitrateMode

namespace WaveOutFmt {
constexpr int pcm16 = 0;
constexpr int pcm24 = 1;
constexpr int pcm32 = 2;
constexpr int float32 = 3;
} // namespace WaveOutFmt

namespace WaveFileFmt {
constexpr int wav = 0;
constexpr int aiff = 1;
constexpr int w64 = 2;
} // namespace WaveFileFmt

namespace AacMpegVer {
constexpr int mpeg2 = 2;
constexpr int mpeg4 = 4;
} // namespace AacMpegVer

namespace AacObjectType {
constexpr int mainProfile = 0;
constexpr int lowComplexity = 1;
constexpr int ltp = 2;
} // namespace AacObjectType

namespace AacBRCmethod {
constexpr int quality = 0;
constexpr int average = 1;
} // namespace AacBRCmethod

// The fixed table, in its search order, ended by a row with a null name.
extern const SettingsVariable theSettingsVariables[];

// The row with this name (case-sensitive), or null. Used by the command line's --set.
const SettingsVariable* findSettingsVariable(const char* name);
