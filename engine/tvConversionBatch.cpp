/*
 * Converts a list of files one at a time with a single encoder job that is set up again for each
 * file. The output plan is made once, on first use, and its entries are matched to the files by
 * position. The caller calls startFile once and then poll until it answers false; poll notices
 * that a run has ended, does the follow-up work, moves the index on and starts the next file
 * itself. Callbacks and follow-up work such as side files and trash happen inside these calls, on
 * the caller's thread.
 */
#include "tvConversionBatch.h"

#include "SettingsVariable.h"
#include "SideFiles.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TrashCan.h"
#include "tvCDReadoutModule.h"
#include "tvEncoderInterface.h"
#include "tvErrorHandler.h"
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvPlatform.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

int settingOf(tvSettingsManager* settings, unsigned short id) {
    // Without a settings manager the values of a freshly built one apply, so callers need no null
    // check of their own.
    if (settings)
        return settings->getValue(id);
    tvSettingsManager defaults;
    return defaults.getValue(id);
}

// A file's tags for its output name: what TagLib reads, else what its input module found
// (tracker modules, ID3v1 behind a WAV file).
void readTags(tvModuleManagerImpl* manager, const std::string& input, TagSet& tags) {
    TagReader::read(input, tags);
    if (!tags.fields().empty() || !manager)
        return;
    std::unique_ptr<tvInputModule> module(manager->chooseInputModule(input.c_str()));
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    // Opening the input is enough to fill trackInfo. A negative result means it did not open, so
    // closeInput is called only after success.
    if (module && module->initInput(input.c_str(), settings, trackInfo, samples) >= 0) {
        module->closeInput();
        TagReader::addTrackInfo(trackInfo, tags);
    }
}

// A bare file name such as "song.wav" has no parent and gives an empty string.
std::string folderOf(const std::string& file) {
    return std::filesystem::path(file).parent_path().string();
}

} // namespace

tvConversionBatch::tvConversionBatch(tvModuleManager* moduleManager,
                                     tvSettingsManager* settingsManager)
    : encoder(createEncoder()), moduleManager(moduleManager), settingsManager(settingsManager) {
    encoder->setModuleManager(moduleManager);
    encoder->setSettingsManager(settingsManager);
}

// Members are destroyed after this body, so waiting here keeps the encoder from being destroyed
// while its worker runs.
tvConversionBatch::~tvConversionBatch() {
    stop();
}

void tvConversionBatch::setErrorHandler(tvErrorHandler* handler) {
    errorHandler = handler;
    encoder->setErrorHandler(handler);
}

// The result is kept until setFiles or setOptions clears planned; a change in the settings manager
// alone does not renew it.
const std::vector<OutputPlan::Entry>& tvConversionBatch::plan() {
    if (planned)
        return entries;
    OutputPlan::Settings settings;
    settings.outputFolder = options.outputPath;
    settings.pattern = options.namePattern;
    settings.treeBase = options.treeBase;
    settings.mirrorTree = settingOf(settingsManager, SettingsID::mirrorSourceTree) != 0;
    settings.existingOutput = settingOf(settingsManager, SettingsID::existingOutput);
    // The described overwrite switch, when off, means skip.
    if (!options.overwriteExisting && settings.existingOutput == ExistingOutput::overwrite)
        settings.existingOutput = ExistingOutput::skip;

    // The extension is the output module's for these settings.
    auto* manager = static_cast<tvModuleManagerImpl*>(moduleManager);
    if (manager && options.outputModuleIndex >= 0 &&
        options.outputModuleIndex < manager->getOutputModuleCount()) {
        std::unique_ptr<tvOutputModule> module(
            manager->getOutputModule(manager->getOutputModuleID(options.outputModuleIndex)));
        // With no module for the index, the extension stays at the default of
        // OutputPlan::Settings.
        if (module) {
            tvSettingsManager defaults;
            module->prepareOutput(settingsManager ? *settingsManager : defaults);
            settings.extension = module->getOutputExtension();
        }
    }
    // Stored after the overwrite switch was applied, so markUnfinished tests the rule the plan
    // really used.
    existingOutput = settings.existingOutput;
    entries = OutputPlan::make(files, settings, [this](const std::string& input, TagSet& tags) {
        readTags(static_cast<tvModuleManagerImpl*>(moduleManager), input, tags);
    });
    planned = true;
    return entries;
}

// The last index alone would not do, as that file may be skipped and no run would then carry the
// flag. With four files of which 2 and 3 are skipped, index 1 is the last to run.
bool tvConversionBatch::isLastToRun(size_t fileIndex) {
    for (size_t later = fileIndex + 1; later < files.size(); ++later)
        if (!plan()[later].skip)
            return false;
    return true;
}

void tvConversionBatch::startFile() {
    if (index >= files.size())
        return;
    // A gapless MP3 sequence of an earlier batch that ended early must not run into this one.
    // The manager, like the job's, is always a tvModuleManagerImpl.
    if (index == 0 && moduleManager)
        static_cast<tvModuleManagerImpl*>(moduleManager)->finishOpenSequences();
    const OutputPlan::Entry& entry = plan()[index];
    // For a skipped file the encoder is left untouched; poll must then not ask it for a result,
    // which would belong to an earlier run.
    skippingCurrent = entry.skip;
    if (!skippingCurrent) {
        if (settingsManager)
            settingsManager->setValue(SettingsID::isLastFile, isLastToRun(index) ? 1 : 0);
        encoder->setInputFilename(files[index].c_str());
        encoder->setOutputPath(options.outputPath.c_str());
        encoder->setOutputFilename(entry.nameGiven ? entry.output.c_str() : "");
        encoder->setOutputModuleIndex(options.outputModuleIndex);
        encoder->setOverwriteExisting(entry.nameGiven ? entry.overwrite
                                                      : options.overwriteExisting);
        if (!options.playlistName.empty())
            encoder->setOutputPlaylistFilename(options.playlistName.c_str());
        encoder->startEncoding();
        encoder->setThreadPriority(options.threadPriority);
    }
    // Skipped files are announced too, so started and ended callbacks stay paired.
    if (fileStarted)
        fileStarted(index);
}

bool tvConversionBatch::poll() {
    if (finished || index >= files.size())
        return false;
    if (skippingCurrent) {
        lastResult = tvEncoderInterface::resultOutputSkipped;
    } else {
        if (encoder->isRunning())
            return true;
        lastResult = encoder->getError();
        const std::string output = encoder->getCompletedOutput();
        // The sign only decides whether the batch goes on; the kind of result is compared without
        // it. A converted result that names no completed output also lands in the unfinished
        // branch.
        const int code = lastResult < 0 ? -lastResult : lastResult;
        if (lastResult == tvEncoderInterface::resultConverted && !output.empty())
            afterConvertedFile(plan()[index], output);
        else if (code == tvEncoderInterface::resultConverted ||
                 code == tvEncoderInterface::resultDecodeSkipped ||
                 code == tvEncoderInterface::resultEncodeSkipped)
            markUnfinished(plan()[index]);
    }
    // Called before the index moves, so fileIndex() still names the file that ended. Its source
    // may already be in the trash.
    if (fileEnded)
        fileEnded(index, lastResult);
    // Counts the file even when its result was negative and ends the batch.
    ++index;
    if (index < files.size() && lastResult >= 0) {
        startFile();
        return true;
    }
    finished = true;
    return false;
}

// Failures told here leave lastResult alone, so they never end the batch.
void tvConversionBatch::report(const std::string& filename, const char* what,
                               const std::string& text) {
    if (errorHandler)
        errorHandler->handleError(filename.c_str(), what, 0, text.c_str(), true);
}

void tvConversionBatch::afterConvertedFile(const OutputPlan::Entry& entry,
                                           const std::string& output) {
    if (settingOf(settingsManager, SettingsID::copySideFiles) != 0) {
        // Built at the first converted file that needs it and reused for the rest of the batch.
        if (!sideFiles)
            sideFiles = std::make_unique<SideFiles>(options.sideFilePatterns);
        std::string error;
        if (!sideFiles->copy(folderOf(entry.input), folderOf(output), error))
            report(entry.input, "Side files", error);
    }

    if (settingOf(settingsManager, SettingsID::trashSource) == 0 ||
        tvCDReadoutModule::isTrackName(entry.input.c_str()))
        return;
    // The source goes only where the output is a file of its own: never the input itself nor
    // any other input of the batch.
    for (const std::string& input : files)
        if (input == output || tvPlatform::isSameFile(input, output)) {
            // If a.wav was converted onto b.wav and b.wav is also an input, trashing a.wav now and
            // b.wav on its own turn could lose both.
            report(entry.input, "Trash", "kept: the output is a source file of the batch");
            return;
        }
    std::string error;
    if (!TrashCan::moveToTrash(entry.input, error))
        report(entry.input, "Trash", "kept: " + error);
}

// Matters only under the "newer" rule, which compares dates, and only when the plan knows the
// output's path.
void tvConversionBatch::markUnfinished(const OutputPlan::Entry& entry) {
    if (existingOutput != ExistingOutput::newer || !entry.nameGiven)
        return;
    std::error_code ec;
    const auto sourceTime = std::filesystem::last_write_time(entry.input, ec);
    // A source dated 12:00:00 gives an output dated 11:59:59. The link status is asked for so that
    // a symbolic link is not followed and its target keeps its date; a missing output is no
    // regular file and is passed over. Errors end in ec and leave the date as it was.
    if (!ec && std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.output, ec)))
        std::filesystem::last_write_time(entry.output, sourceTime - std::chrono::seconds(1), ec);
}

void tvConversionBatch::stop() {
    // Read before stopping, since afterwards an interrupted run looks the same as one that had
    // already ended.
    const bool wasRunning = encoder->isRunning();
    encoder->stopEncoding();
    while (encoder->isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The date is set only after the worker has ended, as later writes would renew it. Using
    // entries directly avoids making a plan, and reading tags, just to stop.
    if (wasRunning && planned && index < entries.size() && !skippingCurrent)
        markUnfinished(entries[index]);
}
