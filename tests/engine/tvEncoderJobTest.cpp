/*
 * Runs whole conversions through the encoder job and checks the files, result codes and error
 * reports they leave. The fixture connects a job to a module manager and settings; its convert
 * method sets the paths, starts the worker thread, waits until it is idle and returns the code.
 * Code 0 is success, 1 an input that cannot be opened, 2 an output that cannot be started, 3 a
 * failure while decoding and 4 one while finishing the output; a handler's answer of 2 turns codes
 * 1 to 3 negative. Tests that need the worker at a known point hold the job's lock across start
 * and pause. The output path must be set before the playlist name, which is taken relative to it.
 */
#include "FileSizeLimit.h"
#include "ModuleRuns.h"
#include "TestFiles.h"
#include "TestFolder.h"

#include "SettingsVariable.h"
#include "tvEncoderInterface.h"
#include "tvErrorHandler.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"
#include "tvPlatform.h"
#include "tvSettingsManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stands in for the user: notes what is reported and gives the same answer to each report. The
// tests read the calls after the job has become idle, and detach the handler before it goes out of
// scope.
class RecordingHandler : public tvErrorHandler {
public:
    explicit RecordingHandler(int answer) : answer(answer) {}
    int handleError(const char* filename, const char* moduleName, int errorNumber,
                    const char* errorText, bool flag) override {
        // The texts are copied into strings, so the record does not depend on how long the job
        // keeps the pointers valid.
        calls.push_back({filename, moduleName, errorNumber, errorText, flag});
        return answer;
    }
    struct Call {
        std::string filename, moduleName;
        int errorNumber;
        std::string errorText;
        bool flag;
    };
    std::vector<Call> calls;
    int answer;
};

// Writes all of bytes to a blocking descriptor.
void writeAll(int fd, const std::string& bytes) {
    // A pipe may take only part of the bytes, so the next write continues where the last one
    // stopped. An interrupted write is repeated; any other failure ends the function quietly, and
    // the reader then gets a shorter stream.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += size_t(written);
    }
}

// Nice values of this process's threads.
std::vector<int> threadNiceValues() {
    std::vector<int> values;
    // Linux lists one folder per thread here. The tests do not know the worker's thread id, so
    // they look at all threads.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string content((std::istreambuf_iterator<char>(stat)), {});
        // The thread's name stands in parentheses and may itself contain spaces or parentheses, so
        // the search starts from the end. A thread that ended meanwhile can leave no text to read
        // and is skipped.
        const size_t close = content.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping the parenthesis and the space after it puts the stream at field 3.
        std::istringstream fields(content.substr(close + 2));
        std::string field;
        // Fields after the name: state is field 3; nice is field 19.
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19)
                values.push_back(std::stoi(field));
    }
    return values;
}

class EncoderJob : public ::testing::Test {
protected:
    void SetUp() override {
        job.reset(createEncoder());
        job->setModuleManager(&manager);
        job->setSettingsManager(&settings);
        job->setOutputModule(moduleWaveOutput);
        // One second of 16-bit stereo at 44100 Hz is 176400 bytes of audio; the size checks above
        // 100000 rely on it.
        ASSERT_TRUE(makeTone(folder.file("song.wav"), "-r 44100 -c 2 -b 16", 1.0));
        fs::create_directories(folder.file("out"));
    }

    // Starts one run and waits for its end; returns the result code.
    int convert(const std::string& input, const std::string& outputPath) {
        // Only the two paths are set here. Overwriting, playlist, handler and output module keep
        // what the test set before, also from one call to the next.
        job->setInputFilename(input.c_str());
        job->setOutputPath(outputPath.c_str());
        job->startEncoding();
        // Not fatal, because the function has to return a value: a run that does not end is
        // reported and the code is read all the same.
        EXPECT_TRUE(waitUntilIdle(*job));
        return job->getError();
    }

    TestFolder folder{"job"};
    tvModuleManagerImpl manager;
    tvSettingsManager settings;
    // Declared last and so destroyed first, while the manager and settings whose addresses it was
    // given still exist.
    std::unique_ptr<tvEncoderInterface> job;
};

} // namespace

// Covers a folder with and without its final slash, a name with a second dot, where only the last
// extension is replaced, and the extension that goes with each of three file formats.
TEST_F(EncoderJob, NamesTheOutputAfterTheInput) {
    struct Case {
        const char* input;
        const char* outputPath; // relative to the test folder
        int fileFormat;
        const char* expected;
    };
    for (const Case c :
         {Case{"song.wav", "out/", 0, "out/song.wav"}, Case{"song.wav", "out", 0, "out/song.wav"},
          Case{"live.2007.wav", "out/", 0, "out/live.2007.wav"},
          Case{"song.wav", "out/", 1, "out/song.aiff"},
          Case{"song.wav", "out/", 2, "out/song.w64"}}) {
        if (!fs::exists(folder.file(c.input)))
            fs::copy_file(folder.file("song.wav"), folder.file(c.input));
        settings.setValue(SettingsID::waveFileFmt, c.fileFormat);
        EXPECT_EQ(convert(folder.file(c.input), folder.file(c.outputPath)), 0) << c.input;
        EXPECT_TRUE(fs::exists(folder.file(c.expected))) << c.expected;
        // Removed so that the next case cannot pass on this file: the first two cases expect the
        // same name.
        fs::remove(folder.file(c.expected));
    }
    // Describes the latest run, the one with file format 2.
    const std::string description = job->getEncodingDescription();
    EXPECT_EQ(description.rfind("Input: ", 0), 0u) << description;
    EXPECT_NE(description.find("\r\nOutput: SoundForge WAVE 64"), std::string::npos) << description;
}

// The output folder is the input's own, so song.wav would be written over while it is read. The
// job appends the extension again and writes song.wav.wav, whether overwriting is on or off.
TEST_F(EncoderJob, OutputOntoItsOwnInputGetsASecondName) {
    const std::string input = folder.file("song.wav");
    const std::string before = readFileBytes(input);
    for (bool overwrite : {true, false}) {
        job->setOverwriteExisting(overwrite);
        EXPECT_EQ(convert(input, folder.path()), 0);
        EXPECT_EQ(readFileBytes(input), before);
        EXPECT_TRUE(fs::exists(folder.file("song.wav.wav")));
        // Frees the second name for the next round, where overwriting is off.
        fs::remove(folder.file("song.wav.wav"));
    }
    // The second name exists too and must not be replaced.
    writeFileBytes(folder.file("song.wav.wav"), "keep");
    job->setOverwriteExisting(false);
    // There is no third name to fall back on: the run fails with the output code and leaves both
    // files alone.
    EXPECT_EQ(convert(input, folder.path()), 2);
    EXPECT_EQ(readFileBytes(folder.file("song.wav.wav")), "keep");
    EXPECT_EQ(readFileBytes(input), before);
}

TEST_F(EncoderJob, ExistingOutputIsKeptWhenOverwritingIsOff) {
    writeFileBytes(folder.file("out/song.wav"), "existing");
    job->setOverwriteExisting(false);
    EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 2);
    EXPECT_EQ(readFileBytes(folder.file("out/song.wav")), "existing");
    job->setOverwriteExisting(true);
    EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 0);
    // The old content had 8 bytes, so this size shows that the file was really replaced.
    EXPECT_GT(fs::file_size(folder.file("out/song.wav")), 100000u);
}

TEST_F(EncoderJob, FinishedRunsAppendToThePlaylist) {
    // The playlist name is resolved when it is set, so the path has to be there first; that
    // convert sets it again comes too late.
    job->setOutputPath(folder.file("out").c_str());
    job->setOutputPlaylistFilename("list.m3u");
    EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 0);
    // The second run meets the first one's output and still succeeds: a new job overwrites unless
    // told otherwise. The playlist gets the same line again, without a check for duplicates.
    EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 0);
    EXPECT_EQ(readLines(folder.file("out/list.m3u")),
              (std::vector<std::string>{"song.wav", "song.wav"}));
}

TEST_F(EncoderJob, NoOverwriteCountsADanglingLinkAsAnExistingOutput) {
    // The output name is a link to a file that does not exist yet: following it would call the
    // name free and then write the file the link points to.
    fs::create_directories(folder.file("elsewhere"));
    fs::create_symlink(folder.file("elsewhere/target.wav"), folder.file("out/song.wav"));
    job->setOverwriteExisting(false);
    EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 2);
    EXPECT_FALSE(fs::exists(folder.file("elsewhere/target.wav")));
    // The link itself must survive as well, neither replaced by a file nor removed.
    EXPECT_TRUE(fs::is_symlink(folder.file("out/song.wav")));
}

// A playlist failure is reported but does not change the result of the conversion. Each case puts
// something else in the playlist's place so that opening or writing fails with a known system
// error.
TEST_F(EncoderJob, APlaylistLineThatCannotBeWrittenIsReported) {
    struct Case {
        const char* what;
        int error;
    };
    const std::string playlist = folder.file("out/list.m3u");
    for (const Case c : {Case{"folder", EISDIR}, Case{"full disk", ENOSPC},
                         Case{"link into a missing folder", ENOENT}}) {
        // Removes a link itself and not what it points to, so /dev/full is not touched.
        fs::remove_all(playlist);
        if (c.error == EISDIR)
            fs::create_directories(playlist);
        else if (c.error == ENOSPC)
            fs::create_symlink("/dev/full", playlist); // takes the open, refuses the line
        else
            fs::create_symlink(folder.file("missing/list.m3u"), playlist);
        // Whatever the handler answers, the file itself is converted.
        RecordingHandler handler(tvErrorHandler::stopBatch);
        job->setErrorHandler(&handler);
        job->setOutputPath(folder.file("out").c_str());
        job->setOutputPlaylistFilename("list.m3u");
        EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 0) << c.what;
        // The handler lives for one round of the loop, so the job must let go of it first.
        job->setErrorHandler(nullptr);
        EXPECT_GT(fs::file_size(folder.file("out/song.wav")), 100000u) << c.what;
        ASSERT_EQ(handler.calls.size(), 1u) << c.what;
        const RecordingHandler::Call& call = handler.calls[0];
        EXPECT_EQ(call.filename, playlist);
        EXPECT_EQ(call.moduleName, "Playlist");
        EXPECT_EQ(call.errorNumber, c.error) << c.what;
        EXPECT_EQ(call.errorText, "song.wav was not added: " + tvPlatform::errorText(c.error));
        // The flag is set for this report, while the input and output failures tested below pass
        // false.
        EXPECT_TRUE(call.flag);
        fs::remove(folder.file("out/song.wav"));
    }
    // Following the link must not have created its folder.
    EXPECT_FALSE(fs::exists(folder.file("missing")));
}

TEST_F(EncoderJob, StartTwiceStartsOneWorker) {
    job->setOutputPath(folder.file("out").c_str());
    job->setOutputPlaylistFilename("list.m3u");
    job->setInputFilename(folder.file("song.wav").c_str());
    job->lockAccess(); // keeps the worker at its first step
    EXPECT_TRUE(job->startEncoding());
    // The first worker is still held by the lock, so this start surely meets a running job. It
    // returns true as well, but the single playlist line shows that just one run took place.
    EXPECT_TRUE(job->startEncoding());
    job->unlockAccess();
    ASSERT_TRUE(waitUntilIdle(*job));
    EXPECT_EQ(job->getError(), 0);
    EXPECT_EQ(readLines(folder.file("out/list.m3u")).size(), 1u);
}

// A pause set while nothing runs is used up by the next start, which reports success without
// converting; the start after that works normally.
TEST_F(EncoderJob, PauseOnAnIdleJobCancelsTheNextStart) {
    job->setInputFilename(folder.file("song.wav").c_str());
    job->setOutputPath(folder.file("out").c_str());
    job->pauseEncoding();
    EXPECT_TRUE(job->isPaused());
    EXPECT_TRUE(job->startEncoding());
    EXPECT_FALSE(job->isRunning());
    EXPECT_FALSE(job->isPaused());
    EXPECT_FALSE(fs::exists(folder.file("out/song.wav")));
    job->startEncoding();
    ASSERT_TRUE(waitUntilIdle(*job));
    EXPECT_TRUE(fs::exists(folder.file("out/song.wav")));
}

TEST_F(EncoderJob, StopWhilePausedKeepsPartialOutputAndNoPlaylistLine) {
    // Thirty seconds are about 5.3 million bytes, so one block is a small share and the run cannot
    // be over before it is paused.
    ASSERT_TRUE(makeTone(folder.file("long.wav"), "-r 44100 -c 2 -b 16", 30.0));
    job->setInputFilename(folder.file("long.wav").c_str());
    job->setOutputPath(folder.file("out").c_str());
    job->setOutputPlaylistFilename("list.m3u");
    job->lockAccess();
    job->startEncoding();
    job->pauseEncoding(); // before the worker gets the lock: it stops after one block
    job->unlockAccess();

    // The result is not checked here; if no block was done in time, the check for a percentage
    // above 0 fails instead.
    waitUntil([&] { return job->queryPercentDone() != 0.0f; }, 10s);
    std::this_thread::sleep_for(100ms); // a paused worker must not move on meanwhile
    EXPECT_TRUE(job->isRunning());
    EXPECT_TRUE(job->isPaused());
    const float percent = job->queryPercentDone();
    EXPECT_GT(percent, 0.0f);
    EXPECT_LT(percent, 1.0f);

    // By the time this returns the worker is no longer running. It must also wake a paused worker,
    // which would otherwise not reach its end.
    job->stopEncoding();
    EXPECT_FALSE(job->isRunning());
    EXPECT_FALSE(job->isPaused());
    // Stopping on request is not an error, yet the file is incomplete, so it gets no playlist
    // line.
    EXPECT_EQ(job->getError(), 0);
    ASSERT_TRUE(fs::exists(folder.file("out/long.wav")));
    EXPECT_LT(fs::file_size(folder.file("out/long.wav")),
              fs::file_size(folder.file("long.wav")) / 10);
    EXPECT_FALSE(fs::exists(folder.file("out/list.m3u")));
}

// Without a handler the job acts as if told to skip: the codes stay positive. Five bad inputs give
// 1; a good input with a missing output folder gives 2, so the job does not create that folder.
TEST_F(EncoderJob, FailuresWithoutHandlerSkipTheFile) {
    writeFileBytes(folder.file("garbage.wav"), std::string(3000, 'g'));
    writeFileBytes(folder.file("empty.wav"), "");
    writeFileBytes(folder.file("notes.txt"), "text");
    // Thirty bytes end inside the WAV header, before any audio.
    const std::string truncated = readFileBytes(folder.file("song.wav")).substr(0, 30);
    writeFileBytes(folder.file("truncated.wav"), truncated);

    struct Case {
        std::string input, outputPath;
        int expected;
    };
    for (const Case& c : {Case{folder.file("missing.wav"), folder.file("out"), 1},
                          Case{folder.file("garbage.wav"), folder.file("out"), 1},
                          Case{folder.file("empty.wav"), folder.file("out"), 1},
                          Case{folder.file("truncated.wav"), folder.file("out"), 1},
                          Case{folder.file("notes.txt"), folder.file("out"), 1},
                          Case{folder.file("song.wav"), folder.file("no/such/folder"), 2}}) {
        const std::string before = readFileBytes(c.input);
        EXPECT_EQ(convert(c.input, c.outputPath), c.expected) << c.input;
        EXPECT_EQ(readFileBytes(c.input), before) << "input must stay untouched";
    }
    // No output module answers to this number, which counts as an output failure.
    job->setOutputModule(99);
    EXPECT_EQ(convert(folder.file("song.wav"), folder.file("out")), 2);
}

TEST_F(EncoderJob, HandlerAnswersDecideSkipOrStop) {
    writeFileBytes(folder.file("garbage.wav"), std::string(3000, 'g'));
    // Answer 1 skips the file and keeps the code positive; answer 2 stops and makes it negative,
    // so an input failure gives 1 or -1 and an output failure 2 or -2.
    for (int answer : {1, 2}) {
        RecordingHandler handler(answer);
        job->setErrorHandler(&handler);
        EXPECT_EQ(convert(folder.file("garbage.wav"), folder.file("out")), answer == 2 ? -1 : 1);
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].filename, folder.file("garbage.wav"));
        EXPECT_EQ(handler.calls[0].moduleName, "libsndfile Audio File Decoder");
        EXPECT_GT(handler.calls[0].errorNumber, 0);
        EXPECT_FALSE(handler.calls[0].errorText.empty());
        EXPECT_FALSE(handler.calls[0].flag);

        // Emptied so that the count below covers the output failure alone.
        handler.calls.clear();
        EXPECT_EQ(convert(folder.file("song.wav"), folder.file("missing-folder")),
                  answer == 2 ? -2 : 2);
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].moduleName, "Wave Output");
        job->setErrorHandler(nullptr);
    }
}

TEST_F(EncoderJob, ABlockThatDoesNotDecodeEndsTheFileAsTheHandlerSays) {
    // A FLAC file cut in half: its first blocks decode, then the decoder reports lost audio.
    const std::string flac = folder.file("cut.flac");
    ASSERT_EQ(runCommand("flac -s -f -o " + shellQuoted(flac) + " " +
                         shellQuoted(folder.file("song.wav")) + " 2>/dev/null"),
              0);
    const std::string bytes = readFileBytes(flac);
    writeFileBytes(flac, bytes.substr(0, bytes.size() / 2));
    for (int answer : {1, 2}) {
        RecordingHandler handler(answer);
        job->setErrorHandler(&handler);
        // The second round finds the first one's cut.wav and replaces it, since overwriting is
        // left on.
        job->setOutputPath(folder.file("out").c_str());
        job->setOutputPlaylistFilename("list.m3u");
        EXPECT_EQ(convert(flac, folder.file("out")), answer == 2 ? -3 : 3);
        job->setErrorHandler(nullptr);
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].filename, flac);
        EXPECT_EQ(handler.calls[0].moduleName, "FLAC Audio File Decoder");
        EXPECT_GT(handler.calls[0].errorNumber, 0);
        EXPECT_FALSE(handler.calls[0].errorText.empty());
        EXPECT_FALSE(handler.calls[0].flag);
        // What was encoded stays in place; the file is not counted as converted.
        EXPECT_GT(fs::file_size(folder.file("out/cut.wav")), 44u);
        EXPECT_FALSE(fs::exists(folder.file("out/list.m3u")));
    }
}

TEST_F(EncoderJob, IsRunningWaitsUntilTheDescriptionIsPublished) {
    // A pipe makes opening the input wait for its writer.
    const std::string pipe = folder.file("slow.wav");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string wav = readFileBytes(folder.file("song.wav"));
    job->setInputFilename(pipe.c_str());
    job->setOutputPath(folder.file("out").c_str());
    job->startEncoding();
    // The worker holds the lock while it opens its input: once the pipe has a reader, it is
    // there. (A reader waiting in its open already counts.)
    int writeEnd = -1;
    EXPECT_TRUE(
        waitUntil([&] { return (writeEnd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 20s))
        << "the worker does not open its input";
    if (writeEnd >= 0)
        fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) & ~O_NONBLOCK);

    // The second half comes late, so the job is still running when the caller gets the lock.
    std::thread writer([&] {
        std::this_thread::sleep_for(300ms);
        // If the probing open did not succeed, a blocking open takes its place, so that a worker
        // arriving late still gets its data.
        const int out = writeEnd >= 0 ? writeEnd : open(pipe.c_str(), O_WRONLY);
        writeAll(out, wav.substr(0, wav.size() / 2));
        std::this_thread::sleep_for(500ms);
        writeAll(out, wav.substr(wav.size() / 2));
        // Closing the write end is what lets the worker see the end of its input.
        close(out);
    });
    const auto asked = std::chrono::steady_clock::now();
    // This call has to wait for the lock, which the worker holds until its input is open and the
    // description is ready. The description read next is therefore that of the current run.
    const bool running = job->isRunning();
    const std::string description = job->getEncodingDescription();
    const auto answered = std::chrono::steady_clock::now();
    // Joined before the next ASSERT: leaving the test with a thread still joinable would end the
    // whole program.
    writer.join();
    ASSERT_TRUE(waitUntilIdle(*job));

    EXPECT_TRUE(running);
    // The writer sleeps 300 ms before its first byte, but its sleep may begin a little before the
    // clock is read; 200 ms leaves room for that.
    EXPECT_GE(answered - asked, 200ms);
    EXPECT_NE(description.find("Output: Microsoft WAV"), std::string::npos) << description;
}

// Encoders write through buffers: for a short file, only closing it finds the disk full.
TEST_F(EncoderJob, AFileWhoseEndCannotBeWrittenIsNotConverted) {
    // 0.05 seconds are 2205 frames or 8820 bytes of audio, small enough to sit in buffers yet more
    // than the 1000 bytes that the wave output is allowed.
    ASSERT_TRUE(makeTone(folder.file("short.wav"), "-r 44100 -c 2 -b 16", 0.05));
    // The playlist name is taken relative to the output path set before it.
    job->setOutputPath(folder.file("out").c_str());
    job->setOutputPlaylistFilename("list.m3u");
    // Room for what the start writes and flushes (Ogg's header pages), not for the rest.
    for (const auto& [module, room] : {std::pair{moduleLameOutput, 1000},
                                       {moduleOggVorbisOutput, 4400},
                                       {moduleAacOutput, 1000},
                                       {moduleBassWmaOutput, 1000},
                                       {moduleWaveOutput, 1000}}) {
        // The handler says "carry on" each time; an incomplete file still is not converted.
        RecordingHandler handler(0);
        job->setErrorHandler(&handler);
        job->setOutputModule(module);
        int result = 0;
        {
            FileSizeLimit limit(room);
            // Without the limit the conversions would succeed, so going on would test nothing.
            ASSERT_TRUE(limit.isApplied());
            result = convert(folder.file("short.wav"), folder.file("out"));
        }
        job->setErrorHandler(nullptr);
        EXPECT_EQ(result, 4) << "module " << module;
        // The number of reports is left open; what counts is that the last one carries a text.
        ASSERT_FALSE(handler.calls.empty()) << "module " << module;
        EXPECT_FALSE(handler.calls.back().errorText.empty());
        EXPECT_FALSE(fs::exists(folder.file("out/list.m3u"))) << "module " << module;
    }
}

TEST_F(EncoderJob, ThreadPriorityActsOnlyOnARunningWorker) {
    ASSERT_TRUE(makeTone(folder.file("long.wav"), "-r 44100 -c 2 -b 16", 10.0));
    job->setInputFilename(folder.file("long.wav").c_str());
    job->setOutputPath(folder.file("out").c_str());
    // The value is not kept for later either: the check after the start finds no thread at nice
    // 19.
    job->setThreadPriority(0); // idle job: no effect
    job->lockAccess();
    job->startEncoding();
    // Pausing while the worker waits for the lock holds it after one block, so it is alive for as
    // long as the priorities are read.
    job->pauseEncoding();
    job->unlockAccess();
    // Paused after its first block: the worker has started and taken its priority.
    EXPECT_TRUE(waitUntil([&] { return job->queryPercentDone() > 0.0f; }, 20s));
    for (int nice : threadNiceValues())
        EXPECT_NE(nice, 19);

    // On a live worker priority 0 becomes nice 19, the lowest on Linux. The change is polled for,
    // so it need not be visible at once.
    job->setThreadPriority(0);
    EXPECT_TRUE(waitUntil(
        [] {
            const std::vector<int> nices = threadNiceValues();
            return std::find(nices.begin(), nices.end(), 19) != nices.end();
        },
        5s));
    // The worker is still paused here, so the stop that follows also shows that the ignored value
    // did not disturb it.
    job->setThreadPriority(7); // out of range: ignored
    job->stopEncoding();
    EXPECT_FALSE(job->isRunning());
}
