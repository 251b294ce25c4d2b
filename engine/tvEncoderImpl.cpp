#include "tvEncoderImpl.h"

#include "LoudnessMeter.h"
#include "OutputNaming.h"
#include "Playlist.h"
#include "ReplayGainScan.h"
#include "ReplayGainTags.h"
#include "SettingsVariable.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TagWriter.h"
#include "tvErrorHandler.h"
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvPlatform.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

constexpr auto stopWaitLimit = std::chrono::milliseconds(5000);
constexpr auto pausePollInterval = std::chrono::milliseconds(50);

// Any directory entry of that name counts, a dangling symbolic link too: following it would
// call the name free and then write the file the link points to.
bool fileExists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

// Folders a pattern or a mirrored tree asks for are made as the files come.
std::error_code makeOutputFolder(const std::string& outputName) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(outputName).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        std::filesystem::create_directories(folder, ec);
    return ec;
}

// CD ripping marks its temporary files with a part in braces that the output must not carry.
void removeBracedPart(std::string& name) {
    const size_t open = name.rfind('{');
    const size_t close = name.rfind('}');
    if (open != std::string::npos && close != std::string::npos && close > open)
        name.erase(open, close - open + 1);
}

} // namespace

// Everything one run owns; destroyed at the end of the run.
struct tvEncoderImpl::Run {
    std::unique_lock<std::recursive_mutex> jobLock;
    tvTrackInfo trackInfo;
    TagSet tags; // read when tags are copied
    tvSampleContainer samples;
    std::unique_ptr<tvInputModule> input;
    std::unique_ptr<tvOutputModule> output;
    std::unique_ptr<LoudnessMeter> meter; // with ReplayGain on
    bool normalize = false;
    double gain = 1.0; // applied to the samples when normalising
    std::string outputName;
    bool outputInitialized = false;
    bool completed = false;
};

tvEncoderImpl::tvEncoderImpl() = default;

tvEncoderImpl::~tvEncoderImpl() {
    // Callers stop and wait before deleting; a worker still running is ended here rather than
    // left with a dangling job.
    running = false;
    paused = false;
    joinWorker();
}

void tvEncoderImpl::lockAccess() {
    lock.lock();
}

void tvEncoderImpl::unlockAccess() {
    lock.unlock();
}

void tvEncoderImpl::setInputFilename(const char* filename) {
    inputFilename = filename ? filename : "";
}

void tvEncoderImpl::setOutputPath(const char* path) {
    outputPath = path ? path : "";
    // Folders from the settings come without a final separator; the path is a name prefix.
    if (!outputPath.empty() && outputPath.back() != '/')
        outputPath += '/';
}

void tvEncoderImpl::setSettingsManager(tvSettingsManager* mgr) {
    settingsManager = mgr;
}

void tvEncoderImpl::setModuleManager(tvModuleManager* mgr) {
    moduleManager = mgr;
}

void tvEncoderImpl::setOutputModule(int moduleID) {
    outputModuleID = moduleID;
}

int tvEncoderImpl::setOutputModuleIndex(int index) {
    if (!moduleManager || index < 0 || index >= moduleManager->getOutputModuleCount())
        outputModuleID = 0;
    else
        outputModuleID = moduleManager->getOutputModuleID(index);
    return outputModuleID;
}

void tvEncoderImpl::setErrorHandler(tvErrorHandler* handler) {
    errorHandler = handler;
}

void tvEncoderImpl::setOverwriteExisting(bool overwrite) {
    overwriteExisting = overwrite;
}

void tvEncoderImpl::setOutputPlaylistFilename(const char* name) {
    playlistFilename = outputPath + (name ? name : "");
}

void tvEncoderImpl::setThreadPriority(int level) {
    if (level < 0 || level > 3 || !running || !worker.joinable())
        return;
    // The worker applies the request itself if it has not published its thread id yet.
    requestedPriority = level;
    const int threadId = workerThreadId;
    if (threadId > 0)
        tvPlatform::setThreadPriority(threadId, level);
}

bool tvEncoderImpl::startEncoding() {
    if (running)
        return true;
    if (paused) {
        paused = false;
        return true;
    }
    joinWorker();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        description.clear();
    }
    running = true;
    paused = false;
    workerThreadId = 0;
    requestedPriority = -1;
    {
        std::lock_guard<std::mutex> done(doneMutex);
        workerDone = false;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    worker = std::thread(&tvEncoderImpl::workerMain, this);
    return true;
}

bool tvEncoderImpl::isRunning() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return running;
}

void tvEncoderImpl::pauseEncoding() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    paused = !paused;
}

bool tvEncoderImpl::isPaused() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return paused;
}

void tvEncoderImpl::requestStop() {
    running = false;
    paused = false;
}

void tvEncoderImpl::stopEncoding() {
    requestStop();
    if (!worker.joinable())
        return;
    std::unique_lock<std::mutex> done(doneMutex);
    if (doneCondition.wait_for(done, stopWaitLimit, [this] { return workerDone; })) {
        done.unlock();
        worker.join();
    }
    // A worker that overran the wait is joined before the next start or on destruction.
}

int tvEncoderImpl::getError() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return resultCode;
}

float tvEncoderImpl::queryPercentDone() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return percentDone;
}

std::string tvEncoderImpl::getEncodingDescription() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return description;
}

void tvEncoderImpl::setOutputFilename(const char* filename) {
    givenOutputName = filename ? filename : "";
}

std::string tvEncoderImpl::getCompletedOutput() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return completedOutput;
}

void tvEncoderImpl::joinWorker() {
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

int tvEncoderImpl::askHandler(const std::string& filename, const char* moduleName, int errorNumber,
                              const char* errorText, bool flag) {
    {
        // Kept for whoever reads the run's errors afterwards, handler or not.
        std::lock_guard<std::recursive_mutex> guard(lock);
        runErrors.push_back({filename, moduleName ? moduleName : "", errorText ? errorText : ""});
    }
    // Without a handler a failed step skips the file: it never reports success and never
    // calls the failed module again.
    if (!errorHandler)
        return tvErrorHandler::skipFile;
    return errorHandler->handleError(filename.c_str(), moduleName, errorNumber,
                                     errorText ? errorText : "", flag);
}

void tvEncoderImpl::workerMain() {
    workerThreadId = tvPlatform::currentThreadId();
    const int priority = requestedPriority;
    if (priority >= 0)
        tvPlatform::setThreadPriority(workerThreadId, priority);

    {
        Run run;
        run.jobLock = std::unique_lock<std::recursive_mutex>(lock);
        percentDone = 0.0f;
        resultCode = resultConverted;
        completedOutput.clear();
        partialOutput = {};
        runErrors.clear();
        loudness.reset();

        convertFile(run);

        if (run.input)
            run.input->doneInput(run.completed);
        if (run.output && run.outputInitialized)
            run.output->doneOutput();
        run.input.reset();
        run.output.reset();
        running = false;
        paused = false;
    }
    {
        std::lock_guard<std::mutex> done(doneMutex);
        workerDone = true;
        doneCondition.notify_all();
    }
    if (runEnded)
        runEnded();
}

void tvEncoderImpl::endFile(int skipCode, int answer) {
    resultCode = answer == tvErrorHandler::stopBatch ? -skipCode : skipCode;
}

bool tvEncoderImpl::blockEndsFile(int skipCode, int answer) {
    if (answer != tvErrorHandler::skipFile && answer != tvErrorHandler::stopBatch)
        return false;
    endFile(skipCode, answer);
    return true;
}

void tvEncoderImpl::convertFile(Run& run) {
    tvSettingsManager fallbackSettings;
    tvSettingsManager& settings = settingsManager ? *settingsManager : fallbackSettings;
    if (!openModules(run, settings) || !chooseOutputName(run))
        return;
    if (cdTrackIsWanted16BitWav(run, settings)) {
        if (!moveCDTrackIntoPlace(run))
            return;
    } else if (!openOutput(run, settings) || !encodeAllBlocks(run)) {
        return;
    }
    if (!finishOutput(run) || !running || !writeTags(run, settings))
        return;
    run.completed = true;
    addToPlaylist(run.outputName);
    std::lock_guard<std::recursive_mutex> guard(lock);
    completedOutput = run.outputName;
    partialOutput = {};
    loudness = std::move(run.meter);
}

bool tvEncoderImpl::openModules(Run& run, tvSettingsManager& settings) {
    auto* manager = static_cast<tvModuleManagerImpl*>(moduleManager);
    if (manager) {
        run.input.reset(manager->chooseInputModule(inputFilename.c_str()));
        run.output.reset(manager->getOutputModule(outputModuleID));
    }
    if (!run.input) {
        endFile(resultInputSkipped, askHandler(inputFilename, "Encoder", resultInputSkipped,
                                               "No input module reads this type of file", false));
        return false;
    }

    const int opened =
        run.input->initInput(inputFilename.c_str(), settings, run.trackInfo, run.samples);
    run.input->resolveRealFilename(inputFilename);
    if (opened < 0) {
        // An input that did not open cannot be decoded, whatever the answer.
        endFile(resultInputSkipped, askHandler(inputFilename, run.input->getModuleName(), -opened,
                                               run.input->getLastError(), false));
        return false;
    }

    if (settings.getValue(SettingsID::copyTags) != 0) {
        // Tracker modules, CD tracks and containers TagLib does not read have only what the
        // input module found.
        TagReader::read(inputFilename, run.tags);
        if (run.tags.fields().empty())
            TagReader::addTrackInfo(run.trackInfo, run.tags);
        // The software that encoded the source did not make the new file.
        run.tags.remove("ENCODING");
        run.tags.remove("ENCODER");
    }
    // The source's gains describe the source; this conversion measures its own, or brings the
    // audio to the reference, which leaves no gain to tag.
    run.normalize = settings.getValue(SettingsID::normalize) != Normalize::off;
    if (run.normalize || settings.getValue(SettingsID::replayGain) != ReplayGain::off)
        ReplayGainTags::removeAll(run.tags);
    if (!run.normalize && settings.getValue(SettingsID::replayGain) != ReplayGain::off)
        run.meter = std::make_unique<LoudnessMeter>();

    if (!run.output) {
        endFile(resultOutputSkipped, askHandler(inputFilename, "Encoder", resultOutputSkipped,
                                                "The output format is not available", false));
        return false;
    }
    run.output->prepareOutput(settings);
    return true;
}

bool tvEncoderImpl::chooseOutputName(Run& run) {
    const std::string extension = run.output->getOutputExtension();
    std::string& outputName = run.outputName;
    if (!givenOutputName.empty()) {
        // The batch chose the name and its rule for an existing file.
        outputName = givenOutputName;
        if (fileExists(outputName) &&
            (!overwriteExisting || tvPlatform::isSameFile(inputFilename, outputName))) {
            resultCode = resultOutputSkipped;
            return false;
        }
        const std::error_code made = makeOutputFolder(outputName);
        if (!made)
            return true;
        const std::string text = "cannot make the output folder: " + made.message();
        endFile(resultOutputSkipped,
                askHandler(inputFilename, "Encoder", made.value(), text.c_str(), false));
        return false;
    }
    outputName = OutputNaming::plainName(outputPath, inputFilename, extension);
    if (run.input->getModuleID() == moduleCDReadout)
        removeBracedPart(outputName);

    for (int round = 0; round < 2 && fileExists(outputName); ++round) {
        if (!tvPlatform::isSameFile(inputFilename, outputName))
            continue;
        if (round == 0) {
            outputName = inputFilename + "." + extension;
        } else {
            resultCode = resultOutputSkipped;
            return false;
        }
    }
    if (!overwriteExisting && fileExists(outputName)) {
        resultCode = resultOutputSkipped;
        return false;
    }
    return true;
}

bool tvEncoderImpl::cdTrackIsWanted16BitWav(const Run& run,
                                            const tvSettingsManager& settings) const {
    // A track that is moved into place is never decoded, so it could not be measured.
    return !run.meter && !run.normalize && run.input->getModuleID() == moduleCDReadout &&
           run.output->getModuleID() == moduleWaveOutput &&
           settings.getValue(SettingsID::waveRaw) == 0 &&
           settings.getValue(SettingsID::waveWavEx) == 0 &&
           settings.getValue(SettingsID::waveOutFmt) == WaveOutFmt::pcm16 &&
           settings.getValue(SettingsID::waveFileFmt) == WaveFileFmt::wav;
}

bool tvEncoderImpl::moveCDTrackIntoPlace(Run& run) {
    run.input->doneInput(false);
    run.input.reset();
    int error = 0;
    if (tvPlatform::moveFile(inputFilename, run.outputName, error))
        return true;
    const std::string text = tvPlatform::errorText(error);
    // The file is not where it should be: never report it as converted.
    endFile(resultOutputSkipped,
            askHandler(run.outputName, "CD Extraction", error, text.c_str(), true));
    return false;
}

bool tvEncoderImpl::openOutput(Run& run, tvSettingsManager& settings) {
    const bool outputExisted = fileExists(run.outputName);
    if (settings.getValue(SettingsID::copyTags) != 0)
        run.output->setSourceTags(&run.tags, settings.getValue(SettingsID::embedPictures) != 0);
    const int initialized =
        run.output->initOutput(run.outputName.c_str(), settings, run.trackInfo, run.samples);
    run.outputInitialized = true;
    if (initialized < 0) {
        // A start that failed after making the file must not leave an empty or partial
        // file behind: the module lets it go, and a file that was not there before goes.
        const char* text = run.output->getLastError();
        const std::string error = text ? text : "";
        run.output->doneOutput();
        run.outputInitialized = false;
        if (!outputExisted) {
            std::error_code ignored;
            std::filesystem::remove(run.outputName, ignored);
        }
        endFile(resultOutputSkipped, askHandler(inputFilename, run.output->getModuleName(),
                                                -initialized, error.c_str(), false));
        return false;
    }
    partialOutput = {run.outputName, !outputExisted}; // until the run completes

    std::string inputDescription, outputDescription;
    run.input->getDescription(inputDescription);
    run.output->getDescription(outputDescription);
    description = "Input: " + inputDescription + "\r\nOutput: " + outputDescription;
    if (run.meter)
        run.meter->start(run.samples.getInputSamplerate(), run.samples.getInputChannels());
    run.jobLock.unlock();
    return true;
}

bool tvEncoderImpl::encodeAllBlocks(Run& run) {
    if (run.normalize)
        run.gain = givenFactor > 0.0 ? givenFactor : measureNormalizingFactor();
    int decoded = run.input->decodeSamples(run.samples);
    while (decoded != 0) {
        if (decoded < 0) {
            if (blockEndsFile(resultDecodeSkipped,
                              askHandler(inputFilename, run.input->getModuleName(), -decoded,
                                         run.input->getLastError(), false)))
                return false;
        } else {
            percentDone = run.input->percentDone();
            // Measured before the encoder sees the block: some reorder it in place.
            if (run.meter)
                run.meter->add(run.samples);
            run.samples.applyGain(run.gain);
            const int encoded = run.output->encodeSamples(run.samples);
            if (encoded < 0 &&
                blockEndsFile(resultEncodeSkipped,
                              askHandler(inputFilename, run.output->getModuleName(), -encoded,
                                         run.output->getLastError(), false)))
                return false;
        }
        if (!running)
            return false;
        while (paused)
            std::this_thread::sleep_for(pausePollInterval);
        if (!running)
            return false;
        decoded = run.input->decodeSamples(run.samples);
    }
    return true;
}

bool tvEncoderImpl::finishOutput(Run& run) {
    // The end of the file is written now, so that a failure there keeps it from counting as
    // converted (the file is incomplete, whatever the handler answers).
    if (!run.outputInitialized)
        return true;
    run.output->doneOutput();
    run.outputInitialized = false;
    if (!run.output->finishFailed())
        return true;
    endFile(resultEncodeSkipped,
            askHandler(inputFilename, run.output->getModuleName(), resultEncodeSkipped,
                       run.output->getLastError(), false));
    return false;
}

bool tvEncoderImpl::writeTags(Run& run, tvSettingsManager& settings) {
    TagFormat::Kind kind = run.output->getTagFormat();
    TagSet tags;
    if (settings.getValue(SettingsID::copyTags) != 0 && kind != TagFormat::none)
        tags = std::move(run.tags);
    if (run.meter) {
        // Encoders that write the source's tags themselves did so before the gain was known:
        // it goes into the finished file's own container.
        const TagFormat::Kind container = TagFormat::detect(run.outputName);
        if (kind == TagFormat::none)
            kind = container;
        addTrackGain(run, container, tags);
    }
    if (tags.empty())
        return true;
    TagWriter::Options options;
    options.id3v2Version = settings.getValue(SettingsID::id3v2Version) == 3 ? 3 : 4;
    options.pictures = settings.getValue(SettingsID::embedPictures) != 0;
    std::string error;
    if (TagWriter::write(run.outputName, kind, tags, options, error))
        return true;
    // Audio without the tags it should carry is not a finished conversion.
    endFile(resultEncodeSkipped,
            askHandler(inputFilename, "Tags", resultEncodeSkipped, error.c_str(), false));
    return false;
}

double tvEncoderImpl::measureNormalizingFactor() {
    LoudnessMeter meter;
    std::string error;
    auto* manager = static_cast<tvModuleManagerImpl*>(moduleManager);
    if (manager && ReplayGainScan::measure(*manager, inputFilename, meter, error) &&
        meter.result().measured)
        return ReplayGainTags::normalizingFactor(meter.result());
    // Converted as it is: a gain from silence would be huge.
    askHandler(inputFilename, "ReplayGain", 0,
               error.empty() ? "not normalised: the audio is silent or too short to measure"
                             : ("not normalised: " + error).c_str(),
               true);
    return 1.0;
}

void tvEncoderImpl::addTrackGain(Run& run, TagFormat::Kind container, TagSet& tags) {
    run.meter->finish();
    const LoudnessMeter::Result track = run.meter->result();
    if (track.measured) {
        ReplayGainTags::addTrack(tags, container, track);
        return;
    }
    // A gain from silence would be huge; the file is converted, only without its gain.
    askHandler(inputFilename, "ReplayGain", 0, ReplayGainTags::notMeasuredText, true);
}

void tvEncoderImpl::addToPlaylist(const std::string& outputName) {
    if (playlistFilename.empty())
        return;
    const std::string line = Playlist::lineFor(outputPath, outputName);
    int error = 0;
    if (Playlist::append(playlistFilename, line, error))
        return;
    // The file itself is converted and keeps result 0; the missing playlist line is told to
    // the handler, whose answer changes nothing.
    const std::string text = line + " was not added: " + tvPlatform::errorText(error);
    askHandler(playlistFilename, "Playlist", error, text.c_str(), true);
}

tvEncoderInterface::PartialOutput tvEncoderImpl::getPartialOutput() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return partialOutput;
}

std::vector<tvEncoderInterface::ErrorNote> tvEncoderImpl::getRunErrors() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return runErrors;
}

std::unique_ptr<LoudnessMeter> tvEncoderImpl::takeLoudness() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return std::move(loudness);
}

void tvEncoderImpl::setRunEndedCallback(std::function<void()> callback) {
    runEnded = std::move(callback);
}

tvEncoderInterface* createEncoder() {
    return new tvEncoderImpl;
}
