// The batch with several jobs at once: the same files as one job writes, results and
// playlist lines in the order of the list, Stop and a handler's "stop the batch" ending every
// run, and the batches that must stay with one job.
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvConversionBatch.h"
#include "tvErrorHandler.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"
#include "tvSettingsManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A WAV file that arrives through a pipe: half of it at once, the rest shortly after
// release(), so that a stop told after release() ends the run halfway.
class SlowWave {
public:
    // The whole wave is read into memory before the thread starts, so the writer does not depend
    // on the source file afterwards.
    SlowWave(const std::string& pipePath, const std::string& wavePath)
        : wave(readFileBytes(wavePath)) {
        mkfifo(pipePath.c_str(), 0600);
        // Opening a pipe for writing waits until somebody opens it for reading, so this needs a
        // thread of its own or the test would hang here. The path is captured by value because the
        // parameter is gone once the constructor returns.
        writer = std::thread([this, pipePath] {
            // A reader that stopped early closes its end: the write fails quietly.
            sigset_t pipeSignal;
            // By default SIGPIPE would end the whole test program. It is blocked for this thread
            // alone; the write then returns an error, which the stream keeps to itself.
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            std::ofstream pipe(pipePath, std::ios::binary);
            pipe.write(wave.data(), std::streamsize(wave.size() / 2));
            // Without the flush the tail of the first half could stay in the stream's buffer until
            // release().
            pipe.flush();
            while (!released)
                std::this_thread::sleep_for(10ms);
            // Gives the test time to call stop() after release() before the second half arrives
            // and the run could finish.
            std::this_thread::sleep_for(200ms);
            // The rest is counted as the size less the first half, so an odd size loses no byte.
            pipe.write(wave.data() + wave.size() / 2,
                       std::streamsize(wave.size() - wave.size() / 2));
        });
    }
    // Releases first, or the join would wait forever for a writer that still waits for release().
    // This also covers a test that a failed ASSERT leaves early.
    ~SlowWave() {
        release();
        writer.join();
    }
    void release() { released = true; }

private:
    std::string wave;
    // Atomic because the test's thread sets it while the writer reads it.
    std::atomic<bool> released{false};
    std::thread writer;
};

class CountingHandler : public tvErrorHandler {
public:
    // The answer is fixed and is given to each error.
    explicit CountingHandler(int answer) : answer(answer) {}
    int handleError(const char*, const char*, int, const char*, bool) override {
        // Two calls at once would overlap here.
        if (inside.exchange(true))
            overlapped = true;
        ++calls;
        // Staying inside for a while makes it likely that a second call at the same time would be
        // noticed.
        std::this_thread::sleep_for(20ms);
        inside = false;
        return answer;
    }
    // The counters are atomic so that they stay right even if calls came from several threads at
    // once.
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    int answer;
};

class ParallelBatch : public ::testing::Test {
protected:
    // What one batch run told, in the order told.
    struct Run {
        // endedOrder and results grow together: the same position in both belongs to the same call
        // of the callback.
        std::vector<size_t> endedOrder;
        std::vector<int> results;
        size_t jobs = 0;
        tvConversionBatch::Totals totals;
    };

    // Uses the manager and settings of the fixture, so whatever a test has set before still
    // applies; just the number of jobs is replaced. The batch is gone when this returns, so a test
    // that needs the results of single files or stop() drives a batch by itself.
    Run convert(const std::vector<std::string>& files, const std::string& outputDir, int moduleID,
                int jobs, const std::string& playlist = "", tvErrorHandler* handler = nullptr) {
        settings.setValue(SettingsID::parallelJobs, jobs);
        fs::create_directories(outputDir);
        tvConversionBatch batch(&manager, &settings);
        tvConversionBatch::Options options;
        options.outputPath = outputDir;
        options.outputModuleIndex = outputIndexOf(manager, moduleID);
        options.playlistName = playlist;
        batch.setOptions(options);
        batch.setFiles(files);
        batch.setErrorHandler(handler);
        Run run;
        batch.setFileEndedCallback([&](size_t index, int result) {
            run.endedOrder.push_back(index);
            run.results.push_back(result);
        });
        batch.startFile();
        // Read right after the start, while the batch is still at work, because it tells how many
        // jobs this batch runs with.
        run.jobs = batch.jobCount();
        EXPECT_TRUE(waitUntil(
            [&] {
                batch.waitForChange(50);
                return !batch.poll();
            },
            120s))
            << "the batch does not end";
        // Taken after the loop has ended, when no more files can be added to the counts.
        run.totals = batch.totals();
        return run;
    }

    // The folder is named after the running test. As gtest builds a new fixture for each test, the
    // settings start from their defaults too.
    TestFolder folder{currentTestName()};
    tvModuleManagerImpl manager;
    tvSettingsManager settings;
};

// The order expected when files are told as listed: upTo(4) gives 0, 1, 2, 3.
std::vector<size_t> upTo(size_t count) {
    std::vector<size_t> indexes;
    for (size_t i = 0; i < count; ++i)
        indexes.push_back(i);
    return indexes;
}

} // namespace

TEST_F(ParallelBatch, TwoJobsWriteWhatOneJobWrites) {
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(folder.file("song" + std::to_string(i) + ".wav"));
        // Lengths that differ, so that the jobs finish out of the list's order.
        ASSERT_TRUE(soxGenerate(files.back(), "-r 44100 -c 2 -b 16",
                                "synth " + std::to_string(i % 2 ? 0.5 : 2.5) +
                                    " sine 300 sine 500 vol 0.4"));
    }
    // One output format; samplesOnly chooses between comparing bytes and comparing decoded
    // samples.
    struct Case {
        const char* name;
        int moduleID;
        const char* extension;
        bool samplesOnly; // the format writes a random stream serial number
    };
    for (const Case c :
         {Case{"mp3", moduleLameOutput, "mp3", false}, Case{"aac", moduleAacOutput, "aac", false},
          Case{"ogg", moduleOggVorbisOutput, "ogg", true}}) {
        SCOPED_TRACE(c.name);
        // Two folders, so the second run does not meet the outputs of the first.
        const std::string one = folder.file(std::string(c.name) + "-one");
        const std::string two = folder.file(std::string(c.name) + "-two");
        const Run serial = convert(files, one, c.moduleID, 1, "list.m3u");
        const Run parallel = convert(files, two, c.moduleID, 2, "list.m3u");
        EXPECT_EQ(serial.jobs, 1u);
        EXPECT_EQ(parallel.jobs, 2u);
        // Odd files last 0.5 seconds and even ones 2.5, so with two jobs song1 is likely to be
        // done before song0. It must still be told after it.
        EXPECT_EQ(parallel.endedOrder, upTo(files.size()));
        EXPECT_EQ(parallel.results, std::vector<int>(files.size(), 0));
        EXPECT_EQ(parallel.totals.converted, files.size());
        // The two playlists lie in different folders, so equal lines also mean that no line names
        // its folder.
        EXPECT_EQ(readLines(two + "/list.m3u"), readLines(one + "/list.m3u"));
        EXPECT_EQ(readLines(two + "/list.m3u").size(), files.size());
        for (int i = 0; i < 8; ++i) {
            const std::string name = "/song" + std::to_string(i) + "." + c.extension;
            // Two encodings of the same samples differ in their serial number here, so a
            // comparison of bytes would fail although the sound is the same.
            if (c.samplesOnly)
                EXPECT_TRUE(
                    sameSamples(ffmpegDecodeInt16(two + name), ffmpegDecodeInt16(one + name)))
                    << name;
            else
                EXPECT_EQ(readFileBytes(two + name), readFileBytes(one + name)) << name;
        }
    }
}

// A long first file finishes last; the failed and skipped files between are told in their
// places, with their own errors.
TEST_F(ParallelBatch, ResultsAndPlaylistKeepTheListOrder) {
    // The list holds one file for each way to end: converted, failed, skipped and converted again.
    // The first is 30 times as long as the short ones, so the results after it have to wait until
    // it is told.
    const std::vector<std::string> files = {folder.file("long.wav"), folder.file("garbage.wav"),
                                            folder.file("kept.wav"), folder.file("short.wav")};
    ASSERT_TRUE(makeTone(files[0], "-r 44100 -c 2 -b 16", 6.0));
    writeFileBytes(files[1], std::string(4000, 'g'));
    ASSERT_TRUE(makeTone(files[2], "-r 44100 -c 2 -b 16", 0.2));
    ASSERT_TRUE(makeTone(files[3], "-r 44100 -c 2 -b 16", 0.2));
    const std::string out = folder.file("out");
    fs::create_directories(out);
    // An output that is already there, for the skip rule. Its text shows later that nobody wrote
    // to it.
    writeFileBytes(out + "/kept.mp3", "keep");
    settings.setValue(SettingsID::existingOutput, ExistingOutput::skip);

    const Run run = convert(files, out, moduleLameOutput, 2, "list.m3u");
    EXPECT_EQ(run.jobs, 2u);
    EXPECT_EQ(run.endedOrder, upTo(4));
    // ASSERT, since the next lines read four entries.
    ASSERT_EQ(run.results.size(), 4u);
    EXPECT_EQ(run.results[0], 0);
    EXPECT_EQ(run.results[1], tvEncoderInterface::resultInputSkipped);
    EXPECT_EQ(run.results[2], tvEncoderInterface::resultOutputSkipped);
    EXPECT_EQ(run.results[3], 0);
    // 2 converted, 1 failed and 1 skipped make up the 4 files: none is counted twice or lost.
    EXPECT_EQ(run.totals.converted, 2u);
    EXPECT_EQ(run.totals.failed, 1u);
    EXPECT_EQ(run.totals.skipped, 1u);
    // The playlist lists what this run converted. The skipped file has no line, although its
    // output exists.
    EXPECT_EQ(readLines(out + "/list.m3u"), (std::vector<std::string>{"long.mp3", "short.mp3"}));
    EXPECT_EQ(readFileBytes(out + "/kept.mp3"), "keep");
}

TEST_F(ParallelBatch, ResultsKeepEachFilesErrors) {
    const std::vector<std::string> files = {folder.file("good.wav"), folder.file("garbage.wav")};
    ASSERT_TRUE(makeTone(files[0], "-r 44100 -c 2 -b 16", 0.2));
    writeFileBytes(files[1], std::string(4000, 'g'));
    // The batch is driven here and not through convert(), because result() has to be asked while
    // the batch still lives.
    settings.setValue(SettingsID::parallelJobs, 2);
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = folder.file("out");
    options.outputModuleIndex = outputIndexOf(manager, moduleWaveOutput);
    batch.setOptions(options);
    batch.setFiles(files);
    batch.startFile();
    ASSERT_TRUE(waitUntil([&] { return !batch.poll(); }, 60s));
    EXPECT_EQ(batch.result(0).outcome, tvConversionBatch::Outcome::converted);
    EXPECT_TRUE(batch.result(0).errors.empty());
    // A reference into the batch, valid here because the batch lives until the end of the test.
    const tvConversionBatch::FileResult& failed = batch.result(1);
    EXPECT_EQ(failed.outcome, tvConversionBatch::Outcome::failed);
    ASSERT_EQ(failed.errors.size(), 1u);
    EXPECT_EQ(failed.errors[0].file, files[1]);
    // Module and text just have to be filled; their wording is left open so that it may change.
    EXPECT_FALSE(failed.errors[0].module.empty());
    EXPECT_FALSE(failed.errors[0].text.empty());
}

TEST_F(ParallelBatch, StopEndsEveryRunAndLeavesThePartialFiles) {
    const std::string source = folder.file("source.wav");
    ASSERT_TRUE(makeTone(source, "-r 44100 -c 2 -b 16", 5.0));
    // Both jobs get a source that cannot end before release(), so the third file has no free job
    // and must stay unstarted.
    SlowWave first(folder.file("first.wav"), source);
    SlowWave second(folder.file("second.wav"), source);
    ASSERT_TRUE(makeTone(folder.file("third.wav"), "-r 44100 -c 2 -b 16", 0.2));
    const std::string out = folder.file("out");
    fs::create_directories(out);
    settings.setValue(SettingsID::parallelJobs, 2);
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = out;
    options.outputModuleIndex = outputIndexOf(manager, moduleWaveOutput);
    options.playlistName = "list.m3u";
    batch.setOptions(options);
    batch.setFiles({folder.file("first.wav"), folder.file("second.wav"), folder.file("third.wav")});
    std::vector<size_t> ended;
    batch.setFileEndedCallback([&](size_t index, int) { ended.push_back(index); });
    batch.startFile();
    // Progress above zero in both runs means that both have read from their pipes and are in the
    // middle of a file. Stopping sooner could meet a run that has not written anything yet.
    ASSERT_TRUE(waitUntil(
        [&] {
            batch.poll();
            const auto running = batch.runningFiles();
            return running.size() == 2 && running[0].percent > 0.0f && running[1].percent > 0.0f;
        },
        20s));

    // Released just before stop(), because a run that waits for bytes from a pipe cannot notice
    // the stop. The delay in the writer keeps the runs from finishing in between.
    first.release();
    second.release();
    batch.stop();
    // When stop() returns, the runs have ended and both files have been told through the callback,
    // without another poll().
    EXPECT_TRUE(batch.runningFiles().empty());
    EXPECT_FALSE(batch.poll());
    EXPECT_EQ(ended, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(batch.totals().stopped, 2u);
    EXPECT_EQ(batch.startedCount(), 2u);
    // The setting that removes partial files was not turned on, so both stay.
    EXPECT_TRUE(fs::exists(out + "/first.wav"));
    EXPECT_TRUE(fs::exists(out + "/second.wav"));
    EXPECT_FALSE(fs::exists(out + "/third.wav"));
    // A stopped batch leaves no playlist.
    EXPECT_FALSE(fs::exists(out + "/list.m3u"));
}

// A stopped run names its partial file; the removePartialFiles setting removes it, but only
// when the run created it: a file that was there before was someone's.
TEST_F(ParallelBatch, StoppedRunsNameTheirPartialFileAndRemoveOnlyWhatTheyCreated) {
    // removed is what must happen to the partial file, given the setting and whether a file of
    // that name was there before.
    struct Case {
        const char* name;
        bool removeSetting;
        bool existedBefore;
        bool removed;
    };
    // The last case has the setting on and still keeps the file: it existed before the run, so it
    // is not the run's to delete.
    const Case cases[] = {
        {"kept", false, false, false},
        {"removed", true, false, true},
        {"overwritten", true, true, false},
    };
    const std::string source = folder.file("source.wav");
    ASSERT_TRUE(makeTone(source, "-r 44100 -c 2 -b 16", 5.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = folder.file(std::string(c.name) + ".wav");
        // Created anew in each round; its destructor joins the writer before the next case begins.
        SlowWave slow(input, source);
        const std::string out = folder.file(std::string("out-") + c.name);
        fs::create_directories(out);
        const std::string output = out + "/" + c.name + ".wav";
        // The temporary stream is closed at the end of this statement, so the older file is
        // complete before the batch starts.
        if (c.existedBefore)
            std::ofstream(output) << "an older file";
        settings.setValue(SettingsID::parallelJobs, 1);
        settings.setValue(SettingsID::removePartialFiles, c.removeSetting ? 1 : 0);
        tvConversionBatch batch(&manager, &settings);
        tvConversionBatch::Options options;
        options.outputPath = out;
        options.outputModuleIndex = outputIndexOf(manager, moduleWaveOutput);
        batch.setOptions(options);
        batch.setFiles({input});
        batch.startFile();
        // Waits until the run has really begun, so that there is a partial output to name.
        ASSERT_TRUE(waitUntil(
            [&] {
                batch.poll();
                const auto running = batch.runningFiles();
                return !running.empty() && running[0].percent > 0.0f;
            },
            20s));
        slow.release();
        batch.stop();
        const tvConversionBatch::FileResult& result = batch.result(0);
        EXPECT_EQ(result.outcome, tvConversionBatch::Outcome::stopped);
        // Compared as paths, so a difference in how the separators are written does not matter.
        EXPECT_EQ(fs::path(result.partialOutput), fs::path(output));
        EXPECT_EQ(result.partialRemoved, c.removed);
        EXPECT_EQ(fs::exists(output), !c.removed);
    }
}

// Normalising by album measures every file before the first converts: beside the caller,
// whose loop goes on, and Stop ends the measuring.
TEST_F(ParallelBatch, AlbumMeasuringRunsBesideTheCallerAndStops) {
    // A plain file as second input; the piped copy of the same sound comes first and holds up the
    // measuring.
    const std::string source = folder.file("source.wav");
    ASSERT_TRUE(makeTone(source, "-r 44100 -c 2 -b 16", 5.0));
    const std::string input = folder.file("slow.wav");
    SlowWave slow(input, source);
    const std::string out = folder.file("out");
    fs::create_directories(out);
    settings.setValue(SettingsID::normalize, Normalize::album);
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = out;
    options.outputModuleIndex = outputIndexOf(manager, moduleWaveOutput);
    batch.setOptions(options);
    batch.setFiles({input, source});
    // The pipe holds back half of the file until release(): measuring cannot end before.
    std::thread releaser([&] {
        std::this_thread::sleep_for(2s);
        slow.release();
    });
    // The pipe is held for 2 seconds. If startFile() or poll() did the measuring itself, they
    // could not return within 1 second.
    const auto begin = std::chrono::steady_clock::now();
    batch.startFile();
    EXPECT_TRUE(batch.poll());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    batch.stop();
    // Joined before the test ends, as destroying a thread that was not joined ends the program.
    releaser.join();
    EXPECT_FALSE(batch.poll());
    // Measuring does not count as starting a file, and the output folder stays empty because no
    // conversion began.
    EXPECT_EQ(batch.startedCount(), 0u);
    EXPECT_TRUE(fs::is_empty(out));
}

// The handler hears one file at a time; its "stop the batch" ends the other run too and
// starts nothing more.
TEST_F(ParallelBatch, HandlerStopsTheBatchWhileAnotherJobRuns) {
    const std::string source = folder.file("source.wav");
    ASSERT_TRUE(makeTone(source, "-r 44100 -c 2 -b 16", 5.0));
    SlowWave slow(folder.file("slow.wav"), source);
    // With two jobs the slow file and the first garbage file run side by side. The other two
    // garbage files and "late.wav" must not start after the handler's answer.
    std::vector<std::string> files = {folder.file("slow.wav")};
    for (int i = 0; i < 3; ++i) {
        files.push_back(folder.file("garbage" + std::to_string(i) + ".wav"));
        writeFileBytes(files.back(), std::string(4000, 'g'));
    }
    files.push_back(folder.file("late.wav"));
    ASSERT_TRUE(makeTone(files.back(), "-r 44100 -c 2 -b 16", 0.2));

    CountingHandler handler(tvErrorHandler::stopBatch);
    // convert() does not return before the batch has ended, so another thread has to release the
    // pipe. The 3 seconds leave the garbage file time to fail while the slow one is still running.
    std::thread releaser([&slow] {
        std::this_thread::sleep_for(3s);
        slow.release();
    });
    const Run run = convert(files, folder.file("out"), moduleWaveOutput, 2, "", &handler);
    releaser.join();
    // One call means that no other garbage file was tried after the answer to stop the batch.
    EXPECT_EQ(handler.calls.load(), 1);
    EXPECT_FALSE(handler.overlapped.load());
    // The garbage file failed first but is told second, since the order of the list holds for a
    // stopped batch too.
    EXPECT_EQ(run.endedOrder, (std::vector<size_t>{0, 1}));
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_EQ(run.results[0], 0); // stopped
    // The negative sign marks the file whose error made the handler stop the batch; without that
    // answer the result would be positive.
    EXPECT_EQ(run.results[1], -tvEncoderInterface::resultInputSkipped);
    EXPECT_FALSE(fs::exists(folder.file("out/late.wav")));
}

TEST_F(ParallelBatch, BatchesOfOneStreamOrOneDeviceRunOneJob) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(folder.file("tone" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(makeTone(files.back(), "-r 44100 -c 2 -b 16", 0.2));
    }
    EXPECT_EQ(convert(files, folder.file("two"), moduleWaveOutput, 2).jobs, 2u);
    EXPECT_EQ(convert(files, folder.file("one"), moduleWaveOutput, 1).jobs, 1u);
    // A single file leaves nothing for a second job, so the count drops to 1 although 2 were asked
    // for.
    EXPECT_EQ(convert({files[0]}, folder.file("single"), moduleWaveOutput, 2).jobs, 1u);
    // hardware_concurrency() may return 0 when the number is unknown; at least one job is expected
    // then.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // A setting of 0 means one job per core, but no more jobs than files: with 8 cores and 3 files
    // it is 3.
    EXPECT_EQ(convert(files, folder.file("cores"), moduleWaveOutput, 0).jobs,
              std::min<size_t>(cores, files.size()));
    // A gapless MP3 sequence goes through one encoder.
    settings.setValue(SettingsID::noGap, 1);
    EXPECT_EQ(convert(files, folder.file("gapless"), moduleLameOutput, 2).jobs, 1u);
}
