/*
 * Tests what the module base classes do by themselves, then one rule that the real modules share.
 * Two bare subclasses implement just the abstract methods, so a call to any other method on them
 * runs the base class's own code. A third one opens up the protected error setter, so that the
 * length limit on error texts can be checked directly. The last test builds real modules, opens no
 * file in them, and sends them through one template that expects the same refusal from each.
 */
#include "Utf8Text.h"
#include "tvAacInputModule.h"
#include "tvAacOutputModule.h"
#include "tvCDReadoutModule.h"
#include "tvFlacInputModule.h"
#include "tvInputModule.h"
#include "tvLameOutputModule.h"
#include "tvMadMpegInputModule.h"
#include "tvOggVorbisInputModule.h"
#include "tvOggVorbisOutputModule.h"
#include "tvOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvSndFileInputModule.h"
#include "tvTrackInfo.h"
#include "tvWaveOutputModule.h"
#include "tvWinampPluginInputModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Overrides only what the base classes leave abstract.
class MinimalInput : public tvInputModule {
public:
    // The base constructor needs a module ID, so a real one is borrowed.
    // DefaultsLeaveThingsAsTheyAre expects it back as 5.
    MinimalInput() : tvInputModule(moduleSndFileInput) {}
    const char* getModuleName() override { return "Minimal"; }
    const char* getLastError() override { return ""; }
    bool isAvailable() override { return true; }
    // Makes a fresh object, not a duplicate: its closeCalls starts at 0 again. The caller owns the
    // result and must delete it.
    tvInputModule* cloneModule() override { return new MinimalInput; }
    const char* getFilterString() override { return ""; }
    int initInput(const char*, tvSettingsManager&, tvTrackInfo&, tvSampleContainer&) override {
        return 0;
    }
    void getInfo(int&, int&, int&, int&) override {}
    int decodeSamples(tvSampleContainer&) override { return 0; }
    float percentDone() override { return 0; }
    // Counts the calls, so that a test can see whether doneInput got here.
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

// Strings that a default should leave alone are filled beforehand, because an empty one would look
// the same whether it was cleared or never touched.
TEST(ModuleBase, DefaultsLeaveThingsAsTheyAre) {
    MinimalInput input;
    EXPECT_EQ(input.getModuleID(), 5);
    EXPECT_FALSE(input.canConfigure());
    // Has no result to compare: the default only has to return, even for a module that says it
    // cannot be configured.
    input.configure();

    std::string desc;
    input.getDescription(desc);
    EXPECT_EQ(desc, "");
    // Filled with old text to show that the default version string is written as empty, unlike the
    // description, which stays as it was.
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

// The flag tells doneInput whether the input was completed. Either value must lead to exactly one
// closeInput, so the counter goes from 0 to 1 to 2.
TEST(ModuleBase, DoneInputClosesWhetherCompletedOrNot) {
    MinimalInput input;
    input.doneInput(false);
    EXPECT_EQ(input.closeCalls, 1);
    input.doneInput(true);
    EXPECT_EQ(input.closeCalls, 2);
    // Deleting the clone through a tvModuleBase pointer needs a virtual destructor in that class.
    tvModuleBase* owned = input.cloneModule();
    EXPECT_EQ(owned->getModuleID(), input.getModuleID());
    delete owned;
}

namespace {

// Sets its error text the way every module does.
class ErrorReporter : public MinimalInput {
public:
    using tvModuleBase::setLastError;
    // MinimalInput answers with an empty string. This override returns the text that setLastError
    // stored in the base class.
    const char* getLastError() override { return lastErrorText(); }
};

// Each module's answer to a call before its file is open: -1 and the same text as the others.
template <typename Module, typename Call>
void expectNotOpen(const std::vector<std::unique_ptr<Module>>& modules, Call call,
                   const char* text) {
    // Each module gets its own new container, so nothing carries over from the one before. The
    // module's name is printed with a failure, since the loop itself would not show which one
    // differed.
    for (const auto& module : modules) {
        tvSampleContainer container;
        EXPECT_EQ(call(*module, container), -1) << module->getModuleName();
        EXPECT_STREQ(module->getLastError(), text) << module->getModuleName();
    }
}

} // namespace

// A stored error text holds at most 255 bytes. The cases differ in what stands at that limit:
// plain ASCII, a two-byte character, and bytes that form no character.
TEST(ModuleBase, LongErrorTextsAreCutWithoutSplittingACharacter) {
    ErrorReporter module;
    module.setLastError(std::string(10000, 'x'));
    EXPECT_EQ(std::string(module.getLastError()), std::string(255, 'x'));

    // Two-byte characters: byte 255 would split one, so the cut falls before it.
    std::string accents;
    // 5000 characters of two bytes give 10000 bytes, the same length as the ASCII case.
    for (int i = 0; i < 5000; ++i)
        accents += "\xC3\xA9";
    module.setLastError(accents);
    const std::string cut = module.getLastError();
    EXPECT_EQ(cut, accents.substr(0, 254));
    // The 254 bytes that remain are 127 characters, so each even position must begin a complete
    // two-byte sequence.
    for (size_t i = 0; i < cut.size(); i += 2)
        EXPECT_EQ(Utf8Text::sequenceLength(cut, i), 2u) << "at byte " << i;

    // Latin-1 bytes are no UTF-8 characters: the cut stays at the byte.
    module.setLastError(std::string(10000, '\xE9'));
    EXPECT_EQ(std::string(module.getLastError()), std::string(255, '\xE9'));

    // A null text counts as an empty one and replaces the long text stored before it.
    module.setLastError(static_cast<const char*>(nullptr));
    EXPECT_STREQ(module.getLastError(), "");
    module.setLastError(tvModuleError::writeOutput);
    EXPECT_STREQ(module.getLastError(), "could not write output file");
}

// The modules are constructed but never opened, so the first call on each has to notice by itself
// that there is no file.
TEST(ModuleBase, EveryModuleSaysAlikeThatNoFileIsOpen) {
    std::vector<std::unique_ptr<tvInputModule>> inputs;
    inputs.push_back(std::make_unique<tvSndFileInputModule>());
    inputs.push_back(std::make_unique<tvCDReadoutModule>());
    inputs.push_back(std::make_unique<tvMadMpegInputModule>());
    inputs.push_back(std::make_unique<tvOggVorbisInputModule>());
    inputs.push_back(std::make_unique<tvFlacInputModule>());
    inputs.push_back(std::make_unique<tvAacInputModule>());
    inputs.push_back(std::make_unique<tvWinampPluginInputModule>());
    expectNotOpen(
        inputs, [](tvInputModule& input, tvSampleContainer& c) { return input.decodeSamples(c); },
        "no input file is open");

    std::vector<std::unique_ptr<tvOutputModule>> outputs;
    outputs.push_back(std::make_unique<tvWaveOutputModule>());
    outputs.push_back(std::make_unique<tvLameOutputModule>());
    outputs.push_back(std::make_unique<tvOggVorbisOutputModule>());
    outputs.push_back(std::make_unique<tvAacOutputModule>());
    expectNotOpen(
        outputs,
        [](tvOutputModule& output, tvSampleContainer& c) { return output.encodeSamples(c); },
        "no output file is open");
}
