/*
 * Holds the table of settings variables, with their ids, names and default values, and finds a row
 * by its name. The table is constant and shared by the whole program, so a row pointer handed out
 * stays valid throughout the run and needs no freeing. Searches stop at the closing row with the
 * null name, as the header declares the array without a length.
 */
#include "SettingsVariable.h"

#include <cstring>

using namespace SettingsID;

// Rows do not stand in the order of their ids (bitrate, 21, comes before waveRaw, 17), so a row
// must be identified by its id and not by its position. Defaults of mode variables are plain
// numbers that must agree with the constants in the header: the 1 of lameEncodeQuality is
// LameEncodeQuality::standard, and the 2 of mpegVer is AacMpegVer::mpeg2. New rows belong before
// the null row, since a search would not reach them after it.
const SettingsVariable theSettingsVariables[] = {
    {noGap, "noGap", "nogap Encoding", 0},
    {writeWaveHeader, "writeWaveHeader", "write Wave Header", 0},
    {lameEncodeQuality, "lameEncodeQuality", "LAME encode quality", 1},
    {lameMono, "lameMono", "LAME mono", 0},
    {lameQualityOrBitrate, "lameQualityOrBitrate", "LAME bitrate/quality selection", 0},
    {lameBitrate, "lameBitrate", "LAME CBR/ABR bitrate", 192},
    {lameQuality, "lameQuality", "LAME quality", 4},
    {lameCBR, "lameCBR", "LAME CBR option", 0},
    {lameVBRMode, "lameVBRMode", "LAME VBR mode", 0},
    {oggBitrateMode, "oggBitrateMode", "Bitrate Mode", 0},
    {oggBaseQuality, "oggBaseQuality", "Base Quality", 400},
    {oggVarMinBitrate, "oggVarMinBitrate", "min. Bitrate", 64},
    {oggVarMaxBitrate, "oggVarMaxBitrate", "max. Bitrate", 256},
    {oggVarNominal, "oggVarNominal", "nominal Bitrate", 128},
    {bitrate, "bitrate", "Bitrate", 128},
    {bandwidth, "bandwidth", "Bandwidth", 16000},
    {mpegVer, "mpegVer", "MPEG Version", 2},
    {objectType, "objectType", "AAC Object Type", 1},
    {allowMS, "allowMS", "allow Mid/Side", 1},
    {useTNS, "useTNS", "use TNS", 1},
    {useLFE, "useLFE", "use LFE channel", 1},
    {BRCmethod, "BRCmethod", "Bitrate Control Method", 0},
    {quality, "quality", "Quantizer Quality", 100},
    {autoBandwidth, "autoBandwidth", "set automatic bandwidth", 1},
    {wmaBitrate, "wmaBitrate", "Wma Output Bitrate", 64},
    {wmaQuality, "wmaQuality", "Wma VBR Quality", 50},
    {wmaBitrateMode, "wmaBitrateMode", "Bitrate Control Mode", 0},
    {waveRaw, "waveRaw", "Write RAW file", 0},
    {waveOutFmt, "waveOutFmt", "Output Format", 0},
    {waveFileFmt, "waveFileFmt", "File Format", 0},
    {waveWavEx, "waveWavEx", "Write WavEx Header", 0},
    {isLastFile, "isLastFile", "is last file", 0},
    {mpegTrimGapless, "mpegTrimGapless", "MPEG decoder trims encoder delay and padding", 1},
    {copyTags, "copyTags", "copy tags and pictures", 1},
    {id3v2Version, "id3v2Version", "ID3v2 version", 4},
    {embedPictures, "embedPictures", "embed pictures", 1},
    {flacLevel, "flacLevel", "FLAC compression level", 5},
    {flacVerify, "flacVerify", "FLAC verify", 1},
    {opusBitrate, "opusBitrate", "Opus bit rate (kbps)", 128},
    {opusBitrateMode, "opusBitrateMode", "Opus bit rate mode", 0},
    {opusComplexity, "opusComplexity", "Opus complexity", 10},
    {m4aCodec, "m4aCodec", "M4A codec", 0},
    {m4aAacMode, "m4aAacMode", "M4A AAC bit rate or quality", 0},
    {m4aBitrate, "m4aBitrate", "M4A AAC bit rate (kbps)", 128},
    {m4aQuality, "m4aQuality", "M4A AAC quality", 100},
    {existingOutput, "existingOutput", "existing output files", 0},
    {mirrorSourceTree, "mirrorSourceTree", "mirror the source folder tree", 0},
    {copySideFiles, "copySideFiles", "copy files beside the audio", 0},
    {trashSource, "trashSource", "move the source to the trash after success", 0},
    {parallelJobs, "parallelJobs", "files converted at once (0: one per core)", 0},
    {removePartialFiles, "removePartialFiles",
     "remove the partly written files of stopped and failed runs", 0},
    {replayGain, "replayGain", "ReplayGain tags (0: off, 1: track, 2: track and album)", 0},
    {replayGainAlbumScope, "replayGainAlbumScope",
     "ReplayGain album (0: album tags and folder, 1: whole batch)", 0},
    {normalize, "normalize", "normalise loudness (0: off, 1: track, 2: album)", 0},
    {0, nullptr, nullptr, 0},
};

const SettingsVariable* findSettingsVariable(const char* name) {
    // strcmp must not be given a null pointer, so a missing name counts as not found.
    if (!name)
        return nullptr;
    // The name is tested before each comparison, so the closing row ends the loop and never
    // reaches strcmp. The first match wins, and a second row with the same name could not be
    // found. For example, "writeWaveHeader" is returned at the second row.
    for (const SettingsVariable* row = theSettingsVariables; row->name; ++row)
        if (std::strcmp(row->name, name) == 0)
            return row;
    return nullptr;
}
