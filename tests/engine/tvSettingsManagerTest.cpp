/*
 * Fixes the order in which a setting gets its value and the exact content of the settings table. A
 * lookup takes a stored value first, then the default in the table, then -1. The last test checks
 * that new UI settings start with their expected values and read defaults from that same table.
 */
#include "tvSettingsManager.h"
#include "SettingsVariable.h"
#include "tvUISettings.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SettingsManager, LookupsFollowStoredThenTableThenMinusOne) {
    tvSettingsManager mgr;
    EXPECT_EQ(mgr.getValue(SettingsID::lameBitrate), 192);
    mgr.setValue(SettingsID::lameBitrate, 320);
    EXPECT_EQ(mgr.getValue(SettingsID::lameBitrate), 320);
    EXPECT_EQ(mgr.lookupDefault(SettingsID::lameBitrate), 192);
    // An ID that is neither stored nor in the table gives -1.
    EXPECT_EQ(mgr.getValue(99), -1);
    // Storing works for an ID without a table row, but its default stays -1, because stored values
    // do not change what counts as default.
    mgr.setValue(4, 1);
    EXPECT_EQ(mgr.getValue(4), 1);
    EXPECT_EQ(mgr.lookupDefault(4), -1);
    // A stored 0 counts as a value; treating it as absent would bring back -1.
    mgr.setValue(4, 0);
    EXPECT_EQ(mgr.getValue(4), 0);
}

TEST(SettingsManager, TableHasEveryRowInItsOrderWithDefaults) {
    struct Row {
        unsigned short id;
        const char* name;
        int defaultValue;
    };
    // The order is checked along with the content. IDs are not positions: 2 and 4 are missing, and
    // 17 to 20 come after 34. A new setting needs a row here at the same place as in the table.
    const std::vector<Row> expected = {
        {1, "noGap", 0},
        {3, "writeWaveHeader", 0},
        {5, "lameEncodeQuality", 1},
        {6, "lameMono", 0},
        {7, "lameQualityOrBitrate", 0},
        {8, "lameBitrate", 192},
        {9, "lameQuality", 4},
        {10, "lameCBR", 0},
        {11, "lameVBRMode", 0},
        {12, "oggBitrateMode", 0},
        {13, "oggBaseQuality", 400},
        {14, "oggVarMinBitrate", 64},
        {15, "oggVarMaxBitrate", 256},
        {16, "oggVarNominal", 128},
        {21, "bitrate", 128},
        {22, "bandwidth", 16000},
        {23, "mpegVer", 2},
        {24, "objectType", 1},
        {25, "allowMS", 1},
        {26, "useTNS", 1},
        {27, "useLFE", 1},
        {28, "BRCmethod", 0},
        {29, "quality", 100},
        {30, "autoBandwidth", 1},
        {32, "wmaBitrate", 64},
        {33, "wmaQuality", 50},
        {34, "wmaBitrateMode", 0},
        {17, "waveRaw", 0},
        {18, "waveOutFmt", 0},
        {19, "waveFileFmt", 0},
        {20, "waveWavEx", 0},
        {31, "isLastFile", 0},
        // Added after the original table.
        {35, "mpegTrimGapless", 1},
        {36, "copyTags", 1},
        {37, "id3v2Version", 4},
        {38, "embedPictures", 1},
        {39, "flacLevel", 5},
        {40, "flacVerify", 1},
        {41, "opusBitrate", 128},
        {42, "opusBitrateMode", 0},
        {43, "opusComplexity", 10},
        {44, "m4aCodec", 0},
        {45, "m4aAacMode", 0},
        {46, "m4aBitrate", 128},
        {47, "m4aQuality", 100},
        {48, "existingOutput", 0},
        {49, "mirrorSourceTree", 0},
        {50, "copySideFiles", 0},
        {51, "trashSource", 0},
        {52, "parallelJobs", 0},
        {53, "removePartialFiles", 0},
        {54, "replayGain", 0},
        {55, "replayGainAlbumScope", 0},
        {56, "normalize", 0},
    };
    size_t i = 0;
    // The table has no count; a row with a null name ends it.
    for (const SettingsVariable* row = theSettingsVariables; row->name; ++row, ++i) {
        // Stops before reading past the expected rows when the table has more of them; the count
        // check after the loop catches a table with fewer.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(row->id, expected[i].id);
        EXPECT_STREQ(row->name, expected[i].name);
        EXPECT_EQ(row->defaultValue, expected[i].defaultValue);
        EXPECT_NE(row->description, nullptr);
        // The lookup returns a pointer into the table itself, and getting this very row back also
        // proves that no earlier row has the same name.
        EXPECT_EQ(findSettingsVariable(row->name), row);
    }
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(findSettingsVariable("noSuchVariable"), nullptr);
    EXPECT_STREQ(findSettingsVariable("waveWavEx")->description, "Write WavEx Header");
}

TEST(UISettings, StartsWithTheDescribedValues) {
    const tvUISettings settings;
    EXPECT_TRUE(settings.inputFiles.empty());
    EXPECT_TRUE(settings.outputPath.empty());
    EXPECT_TRUE(settings.overwriteExisting);
    EXPECT_EQ(settings.outputModuleIndex, 0);
    EXPECT_EQ(settings.threadPriority, 0);
    EXPECT_EQ(settings.moduleManager, nullptr);
    EXPECT_TRUE(settings.openOutputFolderWhenDone);
    // Nothing is stored yet, so the value comes from the table's default.
    EXPECT_EQ(settings.settingsManager.getValue(SettingsID::oggBaseQuality), 400);
}
