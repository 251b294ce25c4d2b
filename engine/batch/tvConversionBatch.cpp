/*
 * Converts a list of audio files with one or more encoder jobs, each job taking the next file when
 * its run ends. The caller sets files and options, calls startFile once, then calls poll until it
 * answers false, with waitForChange or the wake callback telling it when to look. Runs end on
 * other threads, which only raise a flag under changeMutex; results, callbacks and playlist lines
 * are handled on the thread that polls. A file moves from nextToStart through a worker to endRun,
 * which files its result, and then past nextToTell once the files before it have ended.
 */
#include "tvConversionBatch.h"

#include "AlbumGain.h"
#include "LoudnessMeter.h"
#include "Playlist.h"
#include "ReplayGainScan.h"
#include "ReplayGainTags.h"
#include "SerialErrorHandler.h"
#include "SettingsVariable.h"
#include "SideFiles.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TrashCan.h"
#include "tvCDReadoutModule.h"
#include "tvEncoderImpl.h"
#include "tvErrorHandler.h"
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvPlatform.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Without a settings manager the answer comes from a freshly constructed one, so callers get the
// default value and need no null check of their own.
int settingOf(tvSettingsManager* settings, unsigned short id) {
    if (settings)
        return settings->getValue(id);
    tvSettingsManager defaults;
    return defaults.getValue(id);
}

// A file's tags for its output name: what TagLib reads, else what its input module found
// (tracker modules, ID3v1 behind a WAV file).
void readTags(tvModuleManagerImpl* manager, const std::string& input, TagSet& tags) {
    // The second attempt runs only when the first found no field at all. An input module that
    // fails to open the file leaves the tags empty, and one that opened it is closed again before
    // its findings are added.
    TagReader::read(input, tags);
    if (!tags.fields().empty() || !manager)
        return;
    std::unique_ptr<tvInputModule> module(manager->chooseInputModule(input.c_str()));
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    if (module && module->initInput(input.c_str(), settings, trackInfo, samples) >= 0) {
        module->closeInput();
        TagReader::addTrackInfo(trackInfo, tags);
    }
}

std::string folderOf(const std::string& file) {
    return std::filesystem::path(file).parent_path().string();
}

} // namespace

tvConversionBatch::tvConversionBatch(tvModuleManager* moduleManager,
                                     tvSettingsManager* settingsManager)
    : moduleManager(moduleManager), settingsManager(settingsManager) {
    // One worker exists from construction on, because job() takes the front of the list unchecked
    // and callers may ask for it before the batch starts.
    workers.push_back({newJob()});
}

tvConversionBatch::~tvConversionBatch() {
    // The preparer thread uses members of this object, so it is told to give up and is joined
    // before anything is torn down.
    cancelPreparing = true;
    endPreparing();
    // Only the runs end here: whoever was told of results may be gone already.
    for (Worker& worker : workers) {
        worker.job->stopEncoding();
        // A skipped file has no partial output to mark, and a run with a completed output is left
        // as it is. The check on planned matters because setFiles and setOptions drop the plan,
        // after which the entries need not match the worker's index.
        if (worker.file != noFile && !worker.skipping && planned &&
            worker.job->getCompletedOutput().empty())
            markUnfinished(entries[worker.file]);
    }
}

// The job gets the batch's shared managers and an end callback that runs on the job's thread. That
// callback touches only the change flag, the condition and wake, and leaves results and workers to
// the polling thread.
std::unique_ptr<tvEncoderInterface> tvConversionBatch::newJob() {
    std::unique_ptr<tvEncoderInterface> job(createEncoder());
    job->setModuleManager(moduleManager);
    job->setSettingsManager(settingsManager);
    job->setErrorHandler(serialHandler.get());
    // The factory's job is always a tvEncoderImpl.
    static_cast<tvEncoderImpl*>(job.get())->setRunEndedCallback([this] {
        {
            std::lock_guard<std::mutex> guard(changeMutex);
            changed = true;
        }
        changeCondition.notify_all();
        if (wake)
            wake();
    });
    return job;
}

void tvConversionBatch::setErrorHandler(tvErrorHandler* handler) {
    errorHandler = handler;
    serialHandler = handler ? std::make_unique<SerialErrorHandler>(handler) : nullptr;
    // Jobs hold a plain pointer to the wrapper that the batch owns, so existing ones must be
    // pointed to the new wrapper. Jobs made later pick it up in newJob.
    for (Worker& worker : workers)
        worker.job->setErrorHandler(serialHandler.get());
}

tvEncoderInterface& tvConversionBatch::job() {
    return *workers.front().job;
}

// The plan is kept until setFiles or setOptions clears the planned flag, so repeated calls cost
// nothing. The returned reference shows the new entries once the plan is made again.
const std::vector<OutputPlan::Entry>& tvConversionBatch::plan() {
    if (planned)
        return entries;
    OutputPlan::Settings settings;
    settings.outputFolder = options.outputPath;
    settings.pattern = options.namePattern;
    settings.treeBase = options.treeBase;
    settings.protectedFiles = options.protectedFiles;
    settings.mirrorTree = settingOf(settingsManager, SettingsID::mirrorSourceTree) != 0;
    settings.existingOutput = settingOf(settingsManager, SettingsID::existingOutput);
    // The described overwrite switch, when off, means skip.
    if (!options.overwriteExisting && settings.existingOutput == ExistingOutput::overwrite)
        settings.existingOutput = ExistingOutput::skip;

    // The extension is the output module's for these settings.
    auto* manager = static_cast<tvModuleManagerImpl*>(moduleManager);
    // An output module index outside the manager's range leaves the extension at the default of
    // OutputPlan::Settings.
    if (manager && options.outputModuleIndex >= 0 &&
        options.outputModuleIndex < manager->getOutputModuleCount()) {
        std::unique_ptr<tvOutputModule> module(
            manager->getOutputModule(manager->getOutputModuleID(options.outputModuleIndex)));
        if (module) {
            tvSettingsManager defaults;
            module->prepareOutput(settingsManager ? *settingsManager : defaults);
            settings.extension = module->getOutputExtension();
        }
    }
    // Remembered for markUnfinished, which must judge by the rule this plan used even if the
    // setting changes during the batch.
    existingOutput = settings.existingOutput;
    entries = OutputPlan::make(files, settings, [this](const std::string& input, TagSet& tags) {
        readTags(static_cast<tvModuleManagerImpl*>(moduleManager), input, tags);
    });
    planned = true;
    return entries;
}

// Files the plan skips do not count: with three files of which the third is skipped, the second is
// the last to run.
bool tvConversionBatch::isLastToRun(size_t fileIndex) {
    for (size_t later = fileIndex + 1; later < files.size(); ++later)
        if (!plan()[later].skip)
            return false;
    return true;
}

// Takes the smallest of the setting, maxJobs and the number of files that will really run. With
// the setting at 0, 8 hardware threads and 3 files to run, wanted becomes 8 and the answer 3. The
// answer is at least 1, even when every file is skipped.
size_t tvConversionBatch::jobsWanted() {
    size_t toRun = 0;
    for (const OutputPlan::Entry& entry : plan())
        toRun += entry.skip ? 0 : 1;
    int wanted = settingOf(settingsManager, SettingsID::parallelJobs);
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    if (wanted <= 0)
        wanted = int(std::max(1u, std::thread::hardware_concurrency()));
    wanted = std::min(wanted, maxJobs);
    if (wanted <= 1 || toRun <= 1)
        return 1;

    // One stream or one device: a gapless MP3 sequence goes through one encoder, CD tracks
    // come from one drive, and an input plug-in plays one file at a time.
    auto* manager = static_cast<tvModuleManagerImpl*>(moduleManager);
    if (manager && options.outputModuleIndex >= 0 &&
        options.outputModuleIndex < manager->getOutputModuleCount() &&
        manager->getOutputModuleID(options.outputModuleIndex) == moduleLameOutput &&
        settingOf(settingsManager, SettingsID::noGap) == 1)
        return 1;
    for (const std::string& file : files)
        if (tvCDReadoutModule::isTrackName(file.c_str()))
            return 1;
    // Choosing an input module for each file is worth doing only when the manager has a plug-in
    // module, so that is settled first.
    bool plugins = false;
    for (int i = 0; manager && i < manager->getInputModuleCount(); ++i)
        plugins = plugins || manager->getInputModuleID(i) == moduleWinampPluginInput;
    for (size_t i = 0; plugins && i < files.size(); ++i) {
        std::unique_ptr<tvInputModule> module(manager->chooseInputModule(files[i].c_str()));
        if (module && module->getModuleID() == moduleWinampPluginInput)
            return 1;
    }
    return std::min(size_t(wanted), toRun);
}

void tvConversionBatch::startFile() {
    // Since started is never reset, an object runs one batch and a second call does nothing. With
    // an empty list started stays false, and poll answers false at once.
    if (started || files.empty())
        return;
    started = true;
    // A gapless MP3 sequence of an earlier batch that ended early must not run into this one.
    // The manager, like the job's, is always a tvModuleManagerImpl.
    if (moduleManager)
        static_cast<tvModuleManagerImpl*>(moduleManager)->finishOpenSequences();
    // Sized before any job or preparer starts, because endRun, report and tellEnded index it by
    // file without a range check.
    results.assign(files.size(), FileResult());
    const bool gainTags = settingOf(settingsManager, SettingsID::replayGain) == ReplayGain::album;
    const bool normalizing =
        settingOf(settingsManager, SettingsID::normalize) == Normalize::album && moduleManager;
    if (gainTags || normalizing) {
        // poll() starts the jobs once the albums are known.
        preparing = true;
        albumPreparer =
            std::thread([this, gainTags, normalizing] { prepareAlbums(gainTags, normalizing); });
        return;
    }
    startWorkers();
}

// Runs on the preparer thread and reads the file list and the managers without a lock, so the list
// must stay unchanged until endPreparing has joined it.
void tvConversionBatch::prepareAlbums(bool gainTags, bool normalizing) {
    const bool wholeBatch = settingOf(settingsManager, SettingsID::replayGainAlbumScope) ==
                            ReplayGainAlbumScope::wholeBatch;
    // Both are read by the polling thread only after the join.
    if (gainTags)
        albumGain = std::make_unique<AlbumGain>(
            files, wholeBatch, [this](const std::string& input, TagSet& tags) {
                // After a cancel the remaining files are passed over without being read, so the
                // join in stop or the destructor does not wait for a whole list of tags.
                if (!cancelPreparing)
                    readTags(static_cast<tvModuleManagerImpl*>(moduleManager), input, tags);
            });
    if (normalizing) {
        std::vector<double> factors;
        // One factor is stored per album value, in order, since startOn looks them up by file
        // index. An unmeasured file gets 0.0, the same value startOn passes when there are no
        // factors.
        for (const LoudnessMeter::Result& album :
             ReplayGainScan::albumValues(*static_cast<tvModuleManagerImpl*>(moduleManager), files,
                                         wholeBatch, &cancelPreparing))
            factors.push_back(album.measured ? ReplayGainTags::normalizingFactor(album) : 0.0);
        normalizingFactors = std::move(factors);
    }
    {
        // Set last, after both results are in place: poll takes this flag as leave to join the
        // thread and start the jobs.
        std::lock_guard<std::mutex> guard(changeMutex);
        prepared = true;
        changed = true;
    }
    changeCondition.notify_all();
    if (wake)
        wake();
}

// Can be called again or with no preparer at all, since only a joinable thread is joined. The join
// also makes the preparer's writes to albumGain and normalizingFactors visible to the caller.
void tvConversionBatch::endPreparing() {
    if (albumPreparer.joinable())
        albumPreparer.join();
    preparing = false;
}

void tvConversionBatch::startWorkers() {
    const size_t count = jobsWanted();
    // The pool reaches its full size before the first file starts. startOn decides from
    // workers.size() whether it may change the settings and whether the job writes the playlist,
    // and growing the vector later would invalidate references to its workers.
    while (workers.size() < count)
        workers.push_back({newJob()});
    for (Worker& worker : workers)
        if (nextToStart < files.size())
            startOn(worker, nextToStart++);
}

// Gives the worker the file and sets up its job from the plan entry. A skipped file occupies the
// worker too, without a run, so the next poll ends it through endRun like any other.
void tvConversionBatch::startOn(Worker& worker, size_t fileIndex) {
    const OutputPlan::Entry& entry = plan()[fileIndex];
    worker.file = fileIndex;
    worker.skipping = entry.skip;
    if (!worker.skipping) {
        tvEncoderInterface& job = *worker.job;
        // Jobs read the settings while they run: only a single job's may change between files.
        if (settingsManager && workers.size() == 1)
            settingsManager->setValue(SettingsID::isLastFile, isLastToRun(fileIndex) ? 1 : 0);
        job.setInputFilename(files[fileIndex].c_str());
        job.setOutputPath(options.outputPath.c_str());
        // When the plan gave no name, the job receives an empty one and the batch's plain
        // overwrite option instead of the entry's own decision.
        job.setOutputFilename(entry.nameGiven ? entry.output.c_str() : "");
        job.setOutputModuleIndex(options.outputModuleIndex);
        job.setOverwriteExisting(entry.nameGiven ? entry.overwrite : options.overwriteExisting);
        // The factory's job is always a tvEncoderImpl.
        static_cast<tvEncoderImpl*>(&job)->setNormalizingFactor(
            fileIndex < normalizingFactors.size() ? normalizingFactors[fileIndex] : 0.0);
        // Several jobs finish in any order: the batch writes their lines in the list's.
        if (!options.playlistName.empty() && workers.size() == 1)
            job.setOutputPlaylistFilename(options.playlistName.c_str());
        job.startEncoding();
        job.setThreadPriority(options.threadPriority);
    }
    if (fileStarted)
        fileStarted(fileIndex);
}

bool tvConversionBatch::poll() {
    // After stop, one more poll is still needed: it tells the callbacks about the runs that stop
    // took in, and then marks the batch finished.
    if (finished || !started)
        return false;
    if (preparing) {
        {
            // While the albums are being worked out the answer is true at once, so an event loop
            // is never held up here. Once prepared is set, the preparer has little left to do and
            // the join is short.
            std::lock_guard<std::mutex> guard(changeMutex);
            if (!prepared)
                return true;
        }
        endPreparing();
        startWorkers();
    }
    {
        // Cleared before the jobs are looked at. A run that ends during the look raises the flag
        // again, so the next waitForChange returns immediately; clearing it afterwards could lose
        // that end.
        std::lock_guard<std::mutex> guard(changeMutex);
        changed = false;
    }
    for (Worker& worker : workers)
        if (worker.file != noFile && (worker.skipping || !worker.job->isRunning()))
            endRun(worker);
    if (lastResult < 0 && !halted) {
        // A negative result ends the batch: the other runs stop, nothing new starts.
        halted = true;
        stopRunning();
    }
    // Told before new files start, so the ended callback for a file comes ahead of the started
    // callback for the file that takes its worker.
    tellEnded();
    for (Worker& worker : workers)
        if (!halted && worker.file == noFile && nextToStart < files.size())
            startOn(worker, nextToStart++);
    for (const Worker& worker : workers)
        if (worker.file != noFile)
            return true;
    if (!halted && nextToStart < files.size())
        return true;
    finished = true;
    return false;
}

void tvConversionBatch::endRun(Worker& worker) {
    // The worker is freed first, so it no longer counts as running and poll can give it the next
    // file.
    const size_t fileIndex = std::exchange(worker.file, noFile);
    FileResult& result = results[fileIndex];
    if (std::exchange(worker.skipping, false)) {
        result.code = tvEncoderInterface::resultOutputSkipped;
        result.outcome = Outcome::skipped;
        const OutputPlan::Entry& entry = plan()[fileIndex];
        // This note goes only into the file's result; the error handler is not called for it.
        if (entry.isProtected)
            result.errors.push_back(
                {entry.input, "Encoder", "kept " + entry.output + ": it is a file in the list"});
        albumFileEnded(fileIndex, "", nullptr);
        return;
    }
    tvEncoderInterface& job = *worker.job;
    result.code = job.getError();
    result.errors = job.getRunErrors();
    // Once negative, lastResult can be replaced only by another negative code. After -3 a later 0
    // leaves it at -3, so endedEarly stays true while the other runs are taken in.
    if (result.code < 0 || lastResult >= 0)
        lastResult = result.code;
    const std::string output = job.getCompletedOutput();
    // The sign only decides whether the batch ends. The comparison with resultOutputSkipped below
    // works on the size of the code.
    const int code = result.code < 0 ? -result.code : result.code;
    // A result of resultConverted alone is not enough: without a completed output the run was
    // stopped, and it falls through to the partial output handling. A run that completed before a
    // stop reached it still counts as converted.
    if (result.code == tvEncoderInterface::resultConverted && !output.empty()) {
        result.outcome = Outcome::converted;
        // The loudness meter is taken out of the job here, before the worker can start another
        // file with the same job.
        albumFileEnded(fileIndex, output, &job);
        afterConvertedFile(fileIndex, output);
        // With one worker the job was given the playlist name and writes the line itself. With
        // several, the line waits here until tellEnded reaches the file.
        if (workers.size() > 1 && !options.playlistName.empty())
            pendingOutputs[fileIndex] = output;
        return;
    }
    albumFileEnded(fileIndex, "", nullptr);
    settlePartialOutput(result, job.getPartialOutput(), fileIndex);
    if (result.code == tvEncoderInterface::resultConverted)
        result.outcome = Outcome::stopped;
    else if (code == tvEncoderInterface::resultOutputSkipped && result.errors.empty())
        result.outcome = Outcome::skipped; // the output exists and stays
    else
        result.outcome = Outcome::failed;
}

void tvConversionBatch::tellEnded() {
    // Stops at the first file still pending. If files 0, 1 and 2 run and 2 ends first, nothing is
    // told; when 0 ends only 0 is told, and when 1 ends both 1 and 2 follow.
    while (nextToTell < nextToStart && results[nextToTell].outcome != Outcome::pending) {
        const auto line = pendingOutputs.find(nextToTell);
        if (line != pendingOutputs.end()) {
            addToPlaylist(nextToTell, line->second);
            pendingOutputs.erase(line);
        }
        if (fileEnded)
            fileEnded(nextToTell, results[nextToTell].code);
        ++nextToTell;
    }
}

void tvConversionBatch::addToPlaylist(size_t fileIndex, const std::string& output) {
    std::string folder = options.outputPath;
    // The slash is added only when missing, so "/music" and "/music/" name the same playlist. An
    // empty output path leaves the playlist name as it stands.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string playlist = folder + options.playlistName;
    const std::string line = Playlist::lineFor(folder, output);
    int error = 0;
    if (!Playlist::append(playlist, line, error))
        report(fileIndex, playlist, "Playlist",
               line + " was not added: " + tvPlatform::errorText(error));
}

void tvConversionBatch::waitForChange(int limitMs) {
    std::unique_lock<std::mutex> guard(changeMutex);
    // Checking the flag covers a run that ended before the wait began, as well as spurious
    // wakeups. The flag is left set, for poll to clear.
    changeCondition.wait_for(guard, std::chrono::milliseconds(limitMs), [this] { return changed; });
}

std::vector<tvConversionBatch::Running> tvConversionBatch::runningFiles() {
    std::vector<Running> running;
    for (Worker& worker : workers)
        if (worker.file != noFile)
            running.push_back(
                {worker.file, worker.skipping ? 100.0f : worker.job->queryPercentDone()});
    // Workers take files as they come free, so their own order says nothing about the list's.
    std::sort(running.begin(), running.end(),
              [](const Running& a, const Running& b) { return a.file < b.file; });
    return running;
}

// With 4 files, one ended and one at 50 percent, the sum is 150 and the answer 37.5. No file
// counts twice, because endRun frees the worker when it settles the outcome.
float tvConversionBatch::totalPercent() {
    if (files.empty())
        return 0.0f;
    double done = 0.0;
    for (size_t i = 0; i < nextToStart && i < results.size(); ++i)
        done += results[i].outcome == Outcome::pending ? 0.0 : 100.0;
    for (const Running& running : runningFiles())
        done += double(running.percent);
    return float(done / double(files.size()));
}

// Pending files are in none of the four counts, so their sum stays below the file count until
// every file has ended.
tvConversionBatch::Totals tvConversionBatch::totals() const {
    Totals totals;
    for (const FileResult& result : results) {
        switch (result.outcome) {
        case Outcome::converted:
            ++totals.converted;
            break;
        case Outcome::failed:
            ++totals.failed;
            break;
        case Outcome::skipped:
            ++totals.skipped;
            break;
        case Outcome::stopped:
            ++totals.stopped;
            break;
        case Outcome::pending:
            break;
        }
    }
    return totals;
}

void tvConversionBatch::report(size_t fileIndex, const std::string& filename, const char* what,
                               const std::string& text) {
    // The error is kept in the file's result even when no handler is set. It leaves the outcome
    // alone, so a converted file may carry errors.
    results[fileIndex].errors.push_back({filename, what, text});
    if (serialHandler)
        serialHandler->handleError(filename.c_str(), what, 0, text.c_str(), true);
}

void tvConversionBatch::afterConvertedFile(size_t fileIndex, const std::string& output) {
    const OutputPlan::Entry& entry = plan()[fileIndex];
    if (settingOf(settingsManager, SettingsID::copySideFiles) != 0) {
        // Made at the first converted file that needs it and used for the rest of the batch.
        if (!sideFiles)
            sideFiles = std::make_unique<SideFiles>(options.sideFilePatterns);
        std::string error;
        if (!sideFiles->copy(folderOf(entry.input), folderOf(output), error))
            report(fileIndex, entry.input, "Side files", error);
    }

    // A CD track name does not stand for a source file that could be moved, so it is left out
    // whatever the setting says.
    if (settingOf(settingsManager, SettingsID::trashSource) == 0 ||
        tvCDReadoutModule::isTrackName(entry.input.c_str()))
        return;
    // The source goes only where the output is a file of its own: never the input itself nor
    // any other input of the batch.
    for (const std::string& input : files)
        if (input == output || tvPlatform::isSameFile(input, output)) {
            report(fileIndex, entry.input, "Trash",
                   "kept: the output is a source file of the batch");
            return;
        }
    std::string error;
    if (!TrashCan::moveToTrash(entry.input, error))
        report(fileIndex, entry.input, "Trash", "kept: " + error);
}

// Does nothing unless album gain tags are on. A null job means the file was not converted and
// brings no loudness.
void tvConversionBatch::albumFileEnded(size_t fileIndex, const std::string& output,
                                       tvEncoderInterface* job) {
    if (!albumGain)
        return;
    // The factory's job is always a tvEncoderImpl.
    std::unique_ptr<LoudnessMeter> meter =
        job ? static_cast<tvEncoderImpl*>(job)->takeLoudness() : nullptr;
    // Each problem carries its own file index, so it is reported on that file, which need not be
    // the one that just ended.
    for (const AlbumGain::Problem& problem :
         albumGain->fileEnded(fileIndex, output, std::move(meter),
                              settingOf(settingsManager, SettingsID::id3v2Version)))
        report(problem.file, files[problem.file], "ReplayGain", problem.text);
}

// Matters only under the rule that compares times, and only for an output whose name the plan
// knows. A source dated 12:00:00 gives the partial output 11:59:59, which makes it the older of
// the two. Errors are ignored, leaving the date as it was.
void tvConversionBatch::markUnfinished(const OutputPlan::Entry& entry) {
    if (existingOutput != ExistingOutput::newer || !entry.nameGiven)
        return;
    std::error_code ec;
    const auto sourceTime = std::filesystem::last_write_time(entry.input, ec);
    // symlink_status does not follow links, so an output that is a symbolic link is passed over
    // and its target keeps its date.
    if (!ec && std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.output, ec)))
        std::filesystem::last_write_time(entry.output, sourceTime - std::chrono::seconds(1), ec);
}

void tvConversionBatch::settlePartialOutput(FileResult& result,
                                            const tvEncoderInterface::PartialOutput& partial,
                                            size_t fileIndex) {
    if (partial.file.empty())
        return;
    result.partialOutput = partial.file;
    // A file the run did not create was someone's before: it is never removed.
    if (partial.created && settingOf(settingsManager, SettingsID::removePartialFiles) != 0) {
        std::error_code ec;
        // When nothing could be removed this is false, and the file left behind is marked
        // unfinished below. The name stays in the result either way, with partialRemoved telling
        // the two cases apart.
        result.partialRemoved = std::filesystem::remove(partial.file, ec);
        if (result.partialRemoved)
            return;
    }
    markUnfinished(plan()[fileIndex]);
}

// Blocks until the preparer and the runs have ended. No file-ended callback is made from here; the
// next poll makes them.
void tvConversionBatch::stop() {
    halted = true;
    if (preparing) {
        cancelPreparing = true;
        endPreparing();
    }
    stopRunning();
}

void tvConversionBatch::stopRunning() {
    // Every run is told first: one that went on while another was waited for could finish.
    for (Worker& worker : workers)
        static_cast<tvEncoderImpl*>(worker.job.get())->requestStop();
    for (Worker& worker : workers) {
        // Waits for the run to end, so that endRun reads a final result code and output from the
        // job.
        worker.job->stopEncoding();
        if (worker.file != noFile && started)
            endRun(worker);
    }
}
