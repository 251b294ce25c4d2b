// The fixed values of every module in one table: where its factory makes it, its ID, its name,
// and the file types it reads or the extension it writes.
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvSettingsManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct ModuleRow {
    int factoryIndex;
    int id;
    const char* name;
    // An input's filter string (nullptr where its library builds the list, tested with the
    // module), or an output's extension with the default settings.
    const char* filterOrExtension;
};

// Registration order; the IDs are stored in settings and named on the command line.
const ModuleRow outputRows[] = {
    {0, 1, "LAME mp3 Encoder", "mp3"},
    {1, 2, "Ogg Vorbis Encoder", "ogg"},
    {2, 3, "Wave Output", "wav"},
    {3, 12, "Windows Media Audio Encoder", "wma"},
    {4, 4, "AAC (faac) Audio File Encoder", "aac"},
    {5, 16, "Opus Encoder", "opus"},
    {6, 15, "FLAC Encoder", "flac"},
    {7, 19, "M4A Encoder", "m4a"},
};

const ModuleRow inputRows[] = {
    {0, 5, "libsndfile Audio File Decoder", nullptr},
    {1, 6, "MAD MPEG Audio File Decoder",
     "MP3 Files [*.mp3]|*.mp3|MPEG Files [*.mp2, *.mpg]|*.mp2;*.mpg|"},
    {2, 7, "Ogg Vorbis Decoder", "Ogg Vorbis Files [*.ogg]|*.ogg|"},
    {3, 8, "libfaad2 (2.0     ) AAC Audio File Decoder", "AAC Files [*.aac]|*.aac|"},
    {4, 14, "Monkey's Audio File Decoder", "Monkey's Audio [*.ape, *.apl] |*.ape;*.apl|"},
    {5, 10, "FLAC Audio File Decoder", "FLAC Files [*.flac]|*.flac|"},
    {6, 11, "BASS Audio File Decoder",
     "Module Files [*.mod, *.s3m, *.xm, *.it, *.mtm, *.mo3, *.umx]|"
     "*.mod;*.s3m;*.xm;*.it;*.mtm;*.mo3;*.umx|"
     "Windows Media Audio Files [*.wma, *.asf]|*.wma;*.asf|"},
    {7, 13, "CD Audio Extraction", ""},
    {8, 17, "Opus Decoder", "Opus Files [*.opus]|*.opus|"},
    {9, 18, "M4A Decoder", "MPEG-4 Audio Files [*.m4a, *.mp4, *.m4b]|*.m4a;*.mp4;*.m4b|"},
};

} // namespace

TEST(ModuleValues, EachOutputFactoryIndexMakesItsModule) {
    for (const ModuleRow& row : outputRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<tvOutputModule> module(newOutputModule(row.factoryIndex));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->getModuleID(), row.id);
        EXPECT_STREQ(module->getModuleName(), row.name);
        // Before and after the settings are read, as callers ask in both places.
        EXPECT_STREQ(module->getOutputExtension(), row.filterOrExtension);
        tvSettingsManager defaults;
        module->prepareOutput(defaults);
        EXPECT_STREQ(module->getOutputExtension(), row.filterOrExtension);
    }
    EXPECT_EQ(newOutputModule(int(std::size(outputRows))), nullptr);
    EXPECT_EQ(newOutputModule(-1), nullptr);
}

TEST(ModuleValues, EachInputFactoryIndexMakesItsModuleAndItsClones) {
    for (const ModuleRow& row : inputRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<tvInputModule> module(newInputModule(row.factoryIndex));
        ASSERT_NE(module, nullptr);
        std::unique_ptr<tvInputModule> clone(module->cloneModule());
        ASSERT_NE(clone, nullptr);
        for (tvInputModule* each : {module.get(), clone.get()}) {
            EXPECT_EQ(each->getModuleID(), row.id);
            EXPECT_STREQ(each->getModuleName(), row.name);
            if (row.filterOrExtension) {
                EXPECT_STREQ(each->getFilterString(), row.filterOrExtension);
            }
        }
    }
    EXPECT_EQ(newInputModule(int(std::size(inputRows))), nullptr);
    EXPECT_EQ(newInputModule(-1), nullptr);
}

// With every library present, the manager lists the modules in factory order.
TEST(ModuleValues, TheManagerListsThemInFactoryOrder) {
    tvModuleManagerImpl manager;
    ASSERT_EQ(manager.getOutputModuleCount(), int(std::size(outputRows)));
    for (const ModuleRow& row : outputRows) {
        EXPECT_EQ(manager.getOutputModuleID(row.factoryIndex), row.id) << row.name;
        EXPECT_STREQ(manager.getOutputModuleName(row.factoryIndex), row.name);
    }
    // Plug-ins from the program's Plugins folder come after the built-in inputs.
    ASSERT_GE(manager.getInputModuleCount(), int(std::size(inputRows)));
    for (const ModuleRow& row : inputRows) {
        const int index = row.factoryIndex;
        EXPECT_EQ(manager.getInputModuleID(index), row.id) << row.name;
        EXPECT_STREQ(manager.getInputModuleName(index), row.name);
        EXPECT_EQ(manager.getInputModuleInstance(index)->getModuleID(), row.id) << row.name;
        EXPECT_STREQ(manager.getInputModuleFilterString(index),
                     manager.getInputModuleInstance(index)->getFilterString());
        if (row.filterOrExtension) {
            EXPECT_STREQ(manager.getInputModuleFilterString(index), row.filterOrExtension);
        }
    }
}
