#include "tvInputModule.h"
#include "tvOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

namespace {

// Overrides only what the base classes leave abstract.
class MinimalInput : public tvInputModule {
public:
    MinimalInput() : tvInputModule(moduleSndFileInput) {}
    const char* getModuleName() override { return "Minimal"; }
    const char* getLastError() override { return ""; }
    bool isAvailable() override { return true; }
    tvInputModule* cloneModule() override { return new MinimalInput; }
    const char* getFilterString() override { return ""; }
    int initInput(const char*, tvSettingsManager&, tvTrackInfo&, tvSampleContainer&) override {
        return 0;
    }
    void getInfo(int&, int&, int&, int&) override {}
    int decodeSamples(tvSampleContainer&) override { return 0; }
    float percentDone() override { return 0; }
    void closeInput() override { ++closeCalls; }
    int closeCalls = 0;
};

class MinimalOutput : public tvOutputModule {
public:
    MinimalOutput() : tvOutputModule(moduleWaveOutput) {}
    const char* getModuleName() override { return "Minimal"; }
    const char* getLastError() override { return ""; }
    bool isAvailable() override { return true; }
    const char* getOutputExtension() override { return "x"; }
    int initOutput(const char*, tvSettingsManager&, tvTrackInfo&, tvSampleContainer&) override {
        return 0;
    }
    int encodeSamples(tvSampleContainer&) override { return 0; }
    void doneOutput() override {}
};

} // namespace

TEST(ModuleBase, DefaultsLeaveThingsAsTheyAre) {
    MinimalInput input;
    EXPECT_EQ(input.getModuleID(), 5);
    EXPECT_FALSE(input.canConfigure());
    input.configure();

    std::string desc;
    input.getDescription(desc);
    EXPECT_EQ(desc, "");
    std::string version = "stale";
    input.getVersionString(version, 0);
    EXPECT_EQ(version, "");
    std::string name = "/music/song.wav";
    input.resolveRealFilename(name);
    EXPECT_EQ(name, "/music/song.wav");

    MinimalOutput output;
    EXPECT_EQ(output.getModuleID(), 3);
    tvSettingsManager mgr;
    output.prepareOutput(mgr);
    desc = "kept";
    output.getDescription(desc);
    EXPECT_EQ(desc, "kept");
}

TEST(ModuleBase, DoneInputClosesWhetherCompletedOrNot) {
    MinimalInput input;
    input.doneInput(false);
    EXPECT_EQ(input.closeCalls, 1);
    input.doneInput(true);
    EXPECT_EQ(input.closeCalls, 2);
    tvModuleBase* owned = input.cloneModule();
    EXPECT_EQ(owned->getModuleID(), input.getModuleID());
    delete owned;
}
