// vornic-convert: the encoding engine on the command line. Runs the same batch as the
// conversion dialog: one job, one file after the other.
#include "CommandLine.h"
#include "JsonText.h"

#include "FilterString.h"
#include "InputFile.h"
#include "ReplayGainScan.h"
#include "ReplayGainTags.h"
#include "SettingsVariable.h"
#include "TagReader.h"
#include "TagSet.h"
#include "tvConversionBatch.h"
#include "tvEncoderInterface.h"
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status the shell sees. 1 means that the run went through but some file failed, was skipped
// or had an error reported; 2 means that it could not start or was stopped before its end.
enum ExitStatus { exitAllConverted = 0, exitSomeSkipped = 1, exitEndedEarly = 2 };

// The only link between the signal handler and the main loop. The handler just sets it, since
// stopping the batch and printing are not things a signal handler may do; runBatch checks it on
// each pass.
std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted = true;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Collects the job's error reports on the worker thread; the main thread prints them.
class ProgressLine {
public:
    // When not enabled, show and clear print nothing, so callers use them without a test of their
    // own.
    explicit ProgressLine(bool enabled) : enabled(enabled) {}
    bool isEnabled() const { return enabled; }

    void show(size_t index, size_t count, const std::string& file, float percent) {
        if (!enabled)
            return;
        constexpr int width = 30;
        const int filled = int(percent * width / 100.0f);
        // Clamped to 0..30 before the conversion to size_t, because a negative number would turn
        // into a huge length. 50 percent gives 15 '#' and 15 dots.
        std::string bar(size_t(filled < 0 ? 0 : filled > width ? width : filled), '#');
        bar.resize(width, '.');
        // The carriage return redraws the line in place. The name is padded and cut to 40 bytes so
        // that a short name covers a longer one drawn before, and index counts from 0, hence the +
        // 1.
        std::fprintf(stderr, "\r[%s] %5.1f%%  %zu/%zu %-40.40s", bar.c_str(), double(percent),
                     index + 1, count, fileNameOf(file).c_str());
        std::fflush(stderr);
        shown = true;
    }

    void clear() {
        // The drawn line takes 82 columns plus the "index/count" text, so 92 blanks cover ten
        // characters of it, such as "9999/10000". The second carriage return leaves the cursor at
        // the start for whatever is printed next.
        if (enabled && shown)
            std::fprintf(stderr, "\r%*s\r", 92, "");
        shown = false;
    }

private:
    bool enabled;
    bool shown = false;
};

// Whether the playlist can take lines, told before anything is converted. A missing file
// is fine (the first line creates it); one that exists must be a file that opens for
// appending. Failures that only show when a line is written are reported then.
bool playlistCanBeAppended(const fs::path& playlist, std::string& problem) {
    std::error_code ec;
    const fs::file_status status = fs::status(playlist, ec);
    if (fs::is_directory(status)) {
        problem = "the playlist name is a folder";
        return false;
    }
    if (!fs::exists(status))
        return true;
    // Opening without creating or truncating changes nothing.
    const int fd = ::open(playlist.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK);
    // On a FIFO that nobody reads, O_NONBLOCK makes the open fail here instead of waiting for a
    // reader, and O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    if (fd < 0) {
        problem =
            std::string("the playlist cannot be opened for appending: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Prints five columns separated by tabs: the kind, the module ID, the name, the version and the
// file patterns.
int listModules(tvModuleManagerImpl& manager) {
    for (int i = 0; i < manager.getInputModuleCount(); ++i) {
        std::string version;
        const int id = manager.getInputModuleID(i);
        manager.getModuleVersionString(version, id, 0);
        const std::string patterns =
            FilterString::allPatterns(manager.getInputModuleFilterString(i));
        std::printf("input\t%d\t%s\t%s\t%s\n", id, manager.getInputModuleName(i), version.c_str(),
                    patterns.c_str());
    }
    for (int i = 0; i < manager.getOutputModuleCount(); ++i) {
        const int id = manager.getOutputModuleID(i);
        std::string version;
        manager.getModuleVersionString(version, id, 0);
        // The pointer is owned here and the module is deleted at the end of each pass. If none is
        // returned, the last column stays empty.
        std::unique_ptr<tvOutputModule> module(manager.getOutputModule(id));
        std::string extension;
        if (module) {
            // The extension is asked for after prepareOutput has seen the settings, so the column
            // shows the one that belongs to untouched default settings.
            tvSettingsManager defaults;
            module->prepareOutput(defaults);
            extension = std::string("*.") + module->getOutputExtension();
        }
        std::printf("output\t%d\t%s\t%s\t%s\n", id, manager.getOutputModuleName(i), version.c_str(),
                    extension.c_str());
    }
    return exitAllConverted;
}

// The tag set's fields as an object of key -> array of texts.
std::string metadataJson(const TagSet& tags) {
    std::string json = "{";
    for (const auto& [key, values] : tags.fields()) {
        // A size above 1 means that something already follows the opening brace, so a comma is
        // due.
        json += std::string(json.size() > 1 ? "," : "") + jsonString(key) + ":[";
        for (size_t i = 0; i < values.size(); ++i)
            json += std::string(i ? "," : "") + jsonString(values[i]);
        json += "]";
    }
    return json + "}";
}

// The pictures without their bytes: type, MIME type, description and size.
std::string picturesJson(const TagSet& tags) {
    std::string json = "[";
    for (const TagPicture& picture : tags.pictures()) {
        json += std::string(json.size() > 1 ? "," : "") +
                "{\"type\":" + std::to_string(picture.type) +
                ",\"mime\":" + jsonString(picture.mime) +
                ",\"description\":" + jsonString(picture.description) +
                ",\"bytes\":" + std::to_string(picture.data.size()) + "}";
    }
    return json + "]";
}

// Prints one JSON line whether or not the file could be read, with the same keys in both cases.
// The result is false when no module was found or the module could not start on the file; tag
// problems do not change it.
bool printInfo(tvModuleManagerImpl& manager, const std::string& file) {
    // Opened once for the module choice, the decoder and the tag reader.
    InputFile opened;
    const bool isOpen = opened.open(file);
    // If the file cannot be opened, the module is chosen by the path alone, and initInput is still
    // tried so that its error text can be reported.
    std::unique_ptr<tvInputModule> module(isOpen ? manager.chooseInputModule(file.c_str(), opened)
                                                 : manager.chooseInputModule(file.c_str()));
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    int channels = 0, bitrate = 0, length = 0, samplerate = 0;
    std::string moduleName, description, error;
    bool ok = false;
    if (!module) {
        error = "no input module reads this type of file";
    } else {
        moduleName = module->getModuleName();
        // A negative result is a failure. closeInput is called only after a successful start, once
        // the information has been read.
        if (module->initInput(file.c_str(), settings, trackInfo, samples) < 0) {
            error = module->getLastError();
        } else {
            ok = true;
            module->getInfo(channels, bitrate, length, samplerate);
            module->getDescription(description);
            module->closeInput();
        }
    }

    std::string tags;
    const std::pair<const char*, TrackTextType> fields[] = {
        {"title", textTitle},     {"artist", textArtist}, {"album", textAlbum}, {"year", textYear},
        {"comment", textComment}, {"track", textTrack},   {"genre", textGenre}};
    // Runs after a failure too, so that the "tags" object has all seven keys, with whatever text
    // trackInfo gives for them.
    for (const auto& [key, type] : fields) {
        std::string value;
        trackInfo.getTextInfo(type, value);
        tags += std::string(tags.empty() ? "" : ",") + "\"" + key + "\":" + jsonString(value);
    }
    // Stays empty when the file could not be read, which prints "metadata" as {} and "pictures" as
    // [].
    TagSet tagSet;
    if (ok) {
        if (isOpen)
            TagReader::read(opened, tagSet);
        else
            TagReader::read(file, tagSet);
        // With no text fields from the tag reader, the texts the input module put into trackInfo
        // are used instead. Pictures do not count here, so a file with only a picture still gets
        // its texts.
        if (tagSet.fields().empty())
            TagReader::addTrackInfo(trackInfo, tagSet);
        // A damaged tag is no failure of the file; it is told only when nothing was left.
        if (tagSet.empty() && !tagSet.droppedText().empty())
            error = "tags dropped: " + tagSet.droppedText();
    }
    // tags already holds finished JSON and goes in as it is, while the other texts pass through
    // jsonString. The temporary strings live until the printf call has ended, so their c_str()
    // pointers are valid.
    std::printf("{\"file\":%s,\"ok\":%s,\"length\":%d,\"bitrate\":%d,\"samplerate\":%d,"
                "\"channels\":%d,\"module\":%s,\"description\":%s,\"tags\":{%s},\"error\":%s,"
                "\"metadata\":%s,\"pictures\":%s}\n",
                jsonString(file).c_str(), ok ? "true" : "false", length, bitrate, samplerate,
                channels, jsonString(moduleName).c_str(), jsonString(description).c_str(),
                tags.c_str(), jsonString(error).c_str(), metadataJson(tagSet).c_str(),
                picturesJson(tagSet).c_str());
    // A dropped tag sets error but leaves ok true, so it shows up in the JSON line and not on
    // stderr.
    if (!ok)
        std::fprintf(stderr, "vornic-convert: %s: %s: %s\n", file.c_str(),
                     moduleName.empty() ? "Encoder" : moduleName.c_str(), error.c_str());
    return ok;
}

// The manager's index of the output module for --to; -1 with a message when there is none.
int outputModuleIndex(tvModuleManagerImpl& manager, const CommandLine& command) {
    int outputIndex = -1;
    // The option table knows modules by ID, while the batch wants the position in the manager's
    // list, so the ID is translated here.
    for (int i = 0; i < manager.getOutputModuleCount(); ++i)
        if (manager.getOutputModuleID(i) == command.outputModuleID)
            outputIndex = i;
    if (outputIndex < 0)
        std::fprintf(stderr, "vornic-convert: %s output is not available on this system\n",
                     command.format.c_str());
    return outputIndex;
}

// The output folder, made when it is missing, and the playlist in it checked; false with a
// message when the batch cannot start.
bool prepareOutputFolder(const CommandLine& command, fs::path& outputDir) {
    std::error_code ec;
    outputDir = fs::absolute(command.outputDir.empty() ? "." : command.outputDir, ec);
    // is_directory comes first because create_directories returns false for a folder that already
    // exists. When it has to create the folder, it sets ec anew, so the message tells why the
    // creation failed and not that the folder was missing.
    if (ec || (!fs::is_directory(outputDir, ec) && !fs::create_directories(outputDir, ec))) {
        std::fprintf(stderr, "vornic-convert: %s: cannot create the output folder: %s\n",
                     command.outputDir.c_str(), ec.message().c_str());
        return false;
    }
    std::string problem;
    // Checked only now because the playlist lies inside the folder that was just found or made.
    if (!command.playlist.empty() &&
        !playlistCanBeAppended(outputDir / command.playlist, problem)) {
        std::fprintf(stderr, "vornic-convert: %s: %s\n", (outputDir / command.playlist).c_str(),
                     problem.c_str());
        return false;
    }
    return true;
}

// Absolute names, so that the job's output and playlist names do not depend on the folder.
// Made in place: a large batch holds its list once.
std::vector<std::string> absoluteNames(std::vector<std::string> names) {
    for (std::string& file : names) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(file, ec);
        // The normal form is made from the text alone, without resolving links: in the folder /m,
        // "a/../b.wav" becomes "/m/b.wav". If the absolute path cannot be formed, the name stays
        // as it was given.
        if (!ec)
            file = absolute.lexically_normal().string();
    }
    return names;
}

// Each file's errors as lines of the command's own report.
void printErrors(const tvConversionBatch::FileResult& result, const std::string& file) {
    for (const tvEncoderInterface::ErrorNote& error : result.errors)
        std::fprintf(stderr, "vornic-convert: %s: %s: %s\n", error.file.c_str(),
                     error.module.c_str(), error.text.c_str());
    // A skip that brings no error note of its own is put down to the existing output file, so that
    // no skipped file goes by without a line.
    if (result.errors.empty() && result.outcome == tvConversionBatch::Outcome::skipped)
        std::fprintf(stderr, "vornic-convert: %s: the output file exists; skipped\n", file.c_str());
}

// What the stopped runs left: each partly written file, kept or removed.
void printPartialFiles(const tvConversionBatch& batch) {
    // Goes only as far as the files that were started; those after them have nothing partly
    // written to tell of.
    for (size_t i = 0; i < batch.startedCount(); ++i) {
        const tvConversionBatch::FileResult& result = batch.result(i);
        if (result.outcome == tvConversionBatch::Outcome::stopped && !result.partialOutput.empty())
            std::fprintf(stderr, "vornic-convert: %s: partly written; %s\n",
                         result.partialOutput.c_str(), result.partialRemoved ? "removed" : "kept");
    }
}

// Runs the batch to its end with a progress line; an interrupt stops it.
int runBatch(tvConversionBatch& batch, bool quiet) {
    // A reference to the batch's own list, used by the callback and the progress line, so the list
    // must not change while the batch runs.
    const std::vector<std::string>& files = batch.fileList();
    // Without a terminal on stderr the line stays off, since redrawing with carriage returns would
    // only fill a log file.
    ProgressLine progress(!quiet && isatty(STDERR_FILENO));
    bool someSkipped = false;
    // The progress line is cleared first, or the report would be printed onto the end of it. The
    // callback refers to locals of this function, so the batch must not report any more files once
    // it has returned.
    batch.setFileEndedCallback([&](size_t index, int result) {
        progress.clear();
        const tvConversionBatch::FileResult& ended = batch.result(index);
        printErrors(ended, files[index]);
        // A converted file with a report (its playlist line was not written) is a failure too.
        if (result != tvEncoderInterface::resultConverted || !ended.errors.empty())
            someSkipped = true;
    });

    // Installed before the first file starts, so that an early Ctrl+C is caught as well. The other
    // modes do not come through here and keep the default handling, which ends the program.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    batch.startFile();
    // Set one second back so that the first pass through the loop draws at once instead of waiting
    // for the interval.
    auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (batch.poll()) {
        // stop comes before printPartialFiles, which looks for the outcomes of stopped runs. This
        // path returns without the line of totals.
        if (interrupted) {
            batch.stop();
            progress.clear();
            printPartialFiles(batch);
            std::fprintf(stderr, "vornic-convert: stopped\n");
            return exitEndedEarly;
        }
        const auto now = std::chrono::steady_clock::now();
        // The wait below can end early when a run ends, so this test is what limits drawing to ten
        // times a second.
        if (now - lastDraw >= std::chrono::milliseconds(100)) {
            // With one job the bar shows the progress of the current file. With several it shows
            // that of the whole batch, next to the name of the last running file; startedCount() -
            // 1 makes up for the + 1 in show, so 5 started of 20 reads "5/20".
            if (batch.jobCount() <= 1)
                progress.show(batch.fileIndex(), batch.fileCount(), files[batch.fileIndex()],
                              batch.job().queryPercentDone());
            else if (const auto running = batch.runningFiles(); !running.empty())
                progress.show(batch.startedCount() - 1, batch.fileCount(),
                              files[running.back().file], batch.totalPercent());
            lastDraw = now;
        }
        // Woken by the end of a run; the interval keeps the progress line and Ctrl+C lively.
        batch.waitForChange(progress.isEnabled() ? 100 : 250);
    }
    progress.clear();
    // quiet drops the progress line and these totals; error reports are still printed.
    if (!quiet) {
        const tvConversionBatch::Totals totals = batch.totals();
        std::fprintf(stderr, "%zu converted, %zu failed, %zu skipped\n", totals.converted,
                     totals.failed, totals.skipped);
    }
    // Tested first, so a batch that ended early returns 2 even if files were skipped as well.
    if (batch.endedEarly())
        return exitEndedEarly;
    return someSkipped ? exitSomeSkipped : exitAllConverted;
}

// One JSON line per file: where it would go and whether it would be skipped.
int printPlan(tvConversionBatch& batch) {
    // Entries marked as skipped do not affect the exit status; the caller has to read them from
    // the lines.
    for (const OutputPlan::Entry& entry : batch.plan())
        std::printf("{\"input\":%s,\"output\":%s,\"skipped\":%s}\n",
                    jsonString(entry.input).c_str(), jsonString(entry.output).c_str(),
                    entry.skip ? "true" : "false");
    return exitAllConverted;
}

// The settings the options stand for; they win over the same variables given with --set.
void applyOptions(const CommandLine& command, tvSettingsManager& settings) {
    for (const auto& [id, value] : command.settings)
        settings.setValue(id, value);
    // -1 means not given, so 0 counts as a real value here and for jobs: "-j 0" stores 0, while
    // leaving out -j keeps what the settings already hold.
    if (command.existing >= 0)
        settings.setValue(SettingsID::existingOutput, command.existing);
    // The switches are only ever turned on here. Without --tree, a value for the same variable
    // from --set stays in force.
    if (command.tree)
        settings.setValue(SettingsID::mirrorSourceTree, 1);
    if (command.copyFiles)
        settings.setValue(SettingsID::copySideFiles, 1);
    if (command.trashSource)
        settings.setValue(SettingsID::trashSource, 1);
    if (command.jobs >= 0)
        settings.setValue(SettingsID::parallelJobs, command.jobs);
}

// Everything that can prevent a start is checked before the batch is built. command is not const
// because its file list is moved out.
int convertFiles(tvModuleManagerImpl& manager, CommandLine& command) {
    const int outputIndex = outputModuleIndex(manager, command);
    fs::path outputDir;
    if (outputIndex < 0)
        return exitEndedEarly;
    // A plan only works out the path: it creates no folder and does not check the playlist, so it
    // leaves the disk as it was.
    if (command.plan) {
        std::error_code ec;
        outputDir = fs::absolute(command.outputDir.empty() ? "." : command.outputDir, ec);
    } else if (!prepareOutputFolder(command, outputDir)) {
        return exitEndedEarly;
    }

    tvSettingsManager settings;
    applyOptions(command, settings);

    // The batch is given pointers to the manager and the settings. Both are declared earlier or
    // belong to the caller, so they outlive it.
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = outputDir.lexically_normal().string();
    options.outputModuleIndex = outputIndex;
    options.overwriteExisting = !command.noOverwrite;
    options.playlistName = command.playlist;
    options.threadPriority = 1;
    options.namePattern = command.namePattern;
    // An empty base is not passed on, because making it absolute would turn "not given" into a
    // real path.
    if (!command.treeBase.empty())
        options.treeBase = absoluteNames({command.treeBase}).front();
    if (command.copyFiles)
        options.sideFilePatterns = command.sideFilePatterns;
    batch.setOptions(options);
    // The list is moved through absoluteNames into the batch instead of being copied.
    // command.files must not be used after this; the batch's fileList takes its place.
    batch.setFiles(absoluteNames(std::move(command.files)));
    if (command.plan)
        return printPlan(batch);
    return runBatch(batch, command.quiet);
}

// A measured value as a JSON number, or null.
std::string jsonNumber(bool measured, const char* format, double value) {
    // null keeps a missing measurement apart from a measured 0. format must be a printf format for
    // one double: "%.2f" turns -14.256 into -14.26.
    if (!measured)
        return "null";
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Tags the files in place and prints one JSON line per file with what was measured.
int scanFiles(tvModuleManagerImpl& manager, const CommandLine& command) {
    // Filled from the command line first, because the album scope and the ID3v2 version below have
    // no option of their own and can be changed only with --set.
    tvSettingsManager settings;
    applyOptions(command, settings);
    ReplayGainScan::Options options;
    options.album = command.album;
    options.wholeBatch =
        settings.getValue(SettingsID::replayGainAlbumScope) == ReplayGainAlbumScope::wholeBatch;
    options.id3v2Version = settings.getValue(SettingsID::id3v2Version);
    bool allOk = true;
    for (const ReplayGainScan::FileResult& result :
         ReplayGainScan::run(manager, command.files, options)) {
        const LoudnessMeter::Result& track = result.track;
        const LoudnessMeter::Result& album = result.album;
        // The gain is worked out even when nothing was measured; jsonNumber then drops it and
        // prints null. The album values have their own measured mark, so they can be null next to
        // valid track values.
        std::printf(
            "{\"file\":%s,\"ok\":%s,\"loudness\":%s,\"track_gain\":%s,"
            "\"track_peak\":%s,\"album_loudness\":%s,\"album_gain\":%s,"
            "\"album_peak\":%s,\"error\":%s}\n",
            jsonString(result.file).c_str(), result.ok ? "true" : "false",
            jsonNumber(track.measured, "%.2f", track.loudness).c_str(),
            jsonNumber(track.measured, "%.2f", ReplayGainTags::gainFor(track.loudness)).c_str(),
            jsonNumber(track.measured, "%.6f", track.truePeak).c_str(),
            jsonNumber(album.measured, "%.2f", album.loudness).c_str(),
            jsonNumber(album.measured, "%.2f", ReplayGainTags::gainFor(album.loudness)).c_str(),
            jsonNumber(album.measured, "%.6f", album.truePeak).c_str(),
            jsonString(result.error).c_str());
        if (!result.error.empty())
            std::fprintf(stderr, "vornic-convert: %s: ReplayGain: %s\n", result.file.c_str(),
                         result.error.c_str());
        // An error text counts as a failure even when ok is true, so the exit status agrees with
        // what was printed on stderr.
        allOk = allOk && result.ok && result.error.empty();
    }
    return allOk ? exitAllConverted : exitSomeSkipped;
}

} // namespace

// Runs exactly one mode, the first that applies in this order: help, module list, file
// information, loudness scan, conversion. With both --info and --replaygain-scan, only the
// information is printed and no tags are written.
int main(int argc, char** argv) {
    CommandLine command;
    std::string error;
    if (!command.parse(argc, argv, error)) {
        // A wrong command line sends the usage to stderr with status 2, while --help prints the
        // same text to stdout with status 0.
        std::fprintf(stderr, "vornic-convert: %s\n%s", error.c_str(), CommandLine::usage());
        return exitEndedEarly;
    }
    if (command.help) {
        std::printf("%s", CommandLine::usage());
        return exitAllConverted;
    }

    tvModuleManagerImpl manager;
    if (command.modules)
        return listModules(manager);
    if (command.info) {
        bool allOk = true;
        // printInfo stands to the left of &&, so it runs for every file. The other way round, the
        // first failure would silence all the files after it.
        for (const std::string& file : command.files)
            allOk = printInfo(manager, file) && allOk;
        return allOk ? exitAllConverted : exitSomeSkipped;
    }
    if (command.replayGainScan)
        return scanFiles(manager, command);
    return convertFiles(manager, command);
}
