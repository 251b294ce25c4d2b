#include "ChildRun.h"
#include "HiddenLibraries.h"
#include "InputFile.h"
#include "TestFolder.h"
#include "tvDynamicLibrary.h"
#include "tvInputModule.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"
#include "tvPlatform.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id keeps two runs at the same time apart. Anything left under the same name by an
// earlier run is removed first, so a test starts from an empty folder. Deleting it afterwards is
// left to the caller.
fs::path scratchFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / ("vornic-platform-" + std::string(name) +
                                                         "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Runs the rest of a test as on a system without /proc, started in workingFolder.
class UnknownProgramFolder {
public:
    // The working folder is saved in the initialiser list, before the body changes it. The link
    // named here does not exist, so reading it fails just as /proc/self/exe would on a system
    // without /proc.
    explicit UnknownProgramFolder(const fs::path& workingFolder) : saved(fs::current_path()) {
        tvPlatform::setExecutableLink((workingFolder / "no-such-link").string());
        fs::current_path(workingFolder);
    }
    // Later tests in the same process rely on both settings, so they are put back even when an
    // ASSERT leaves the test early.
    ~UnknownProgramFolder() {
        fs::current_path(saved);
        tvPlatform::setExecutableLink("");
    }
    // A copy would restore the working folder and the link a second time, possibly while another
    // guard is still in force.
    UnknownProgramFolder(const UnknownProgramFolder&) = delete;
    UnknownProgramFolder& operator=(const UnknownProgramFolder&) = delete;

private:
    fs::path saved;
};

} // namespace

// The lookup ignores case (LIBMAD.DLL), may change the base name as well as the ending
// (libfaad2.dll becomes libfaad.so.2), and passes on a name that is already this platform's,
// version included.
TEST(DynamicLibrary, MapsDescribedNamesToThisPlatformsFiles) {
    EXPECT_EQ(tvDynamicLibrary::platformFileName("libsndfile.dll"), "libsndfile.so.1");
    EXPECT_EQ(tvDynamicLibrary::platformFileName("LIBMAD.DLL"), "libmad.so.0");
    EXPECT_EQ(tvDynamicLibrary::platformFileName("libFLAC.dll"), "libFLAC.so.12");
    EXPECT_EQ(tvDynamicLibrary::platformFileName("libfaad2.dll"), "libfaad.so.2");
    EXPECT_EQ(tvDynamicLibrary::platformFileName("nlame.dll"), "libnlame.so");
    EXPECT_EQ(tvDynamicLibrary::platformFileName("libfaac.dll"), "libaacenc.so");
    EXPECT_EQ(tvDynamicLibrary::platformFileName("libother.so.3"), "libother.so.3");
}

TEST(DynamicLibrary, LoadsResolvesAndUnloads) {
    tvDynamicLibrary lib("libsndfile.dll");
    ASSERT_TRUE(lib.isLoaded()) << lib.errorText();
    EXPECT_NE(lib.symbol("sf_open"), nullptr);
    EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
    // After unloading, a lookup must answer null instead of an address inside a library that may
    // no longer be mapped.
    lib.unload();
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_EQ(lib.symbol("sf_open"), nullptr);
}

// A table binds all of its functions or none, so a caller cannot use a half-bound library.
TEST(DynamicLibrary, BindsAWholeTableOrNothing) {
    // Taking the types from sndfile.h gives each pointer the signature of the real function, so
    // the call through strerror below is well formed.
    decltype(&sf_open) open = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    tvDynamicLibrary lib;
    // Each table entry pairs a symbol's name with the caller's own pointer variable, which load
    // fills in.
    ASSERT_TRUE(lib.load("libsndfile.dll",
                         {{"sf_open", open}, {"sf_close", close}, {"sf_strerror", strerror}}))
        << lib.errorText();
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_EQ(reinterpret_cast<void*>(open), lib.symbol("sf_open"));
    EXPECT_EQ(reinterpret_cast<void*>(close), lib.symbol("sf_close"));
    // Calling through the pointer shows that it leads to the right function. Given null,
    // sf_strerror reports the library's general error state, which is clear here.
    EXPECT_STREQ(strerror(nullptr), "No Error.");

    // One missing name, in the middle of the table, undoes the pointers bound before it.
    for (const bool loadAndBind : {true, false}) {
        tvDynamicLibrary other;
        decltype(&sf_error) error = nullptr;
        // On the first pass open, close and strerror still hold good addresses from the load
        // above, so finding them null afterwards shows that they were cleared, not merely left
        // alone. The missing name stands third, with entries on both sides of it.
        const tvDynamicLibrary::Symbol table[] = {{"sf_open", open},
                                                  {"sf_close", close},
                                                  {"sf_no_such_function", error},
                                                  {"sf_strerror", strerror}};
        // Loading with a table in one call and loading first, then binding, must fail alike:
        // library unloaded, pointers null, and the missing function named in the error text.
        const bool bound = loadAndBind ? other.load("libsndfile.dll", table)
                                       : other.load("libsndfile.dll") && other.bind(table);
        EXPECT_FALSE(bound);
        EXPECT_FALSE(other.isLoaded());
        EXPECT_EQ(open, nullptr);
        EXPECT_EQ(close, nullptr);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(strerror, nullptr);
        EXPECT_NE(other.errorText().find("sf_no_such_function"), std::string::npos)
            << other.errorText();
    }

    // A library that does not load leaves the table null too.
    open = reinterpret_cast<decltype(open)>(lib.symbol("sf_open"));
    tvDynamicLibrary missing;
    EXPECT_FALSE(missing.load("libdoesnotexist.dll", {{"sf_open", open}}));
    EXPECT_EQ(open, nullptr);
    // Binding without a loaded library is an ordinary failure, reported by the return value.
    EXPECT_FALSE(missing.bind({{"sf_open", open}}));
    EXPECT_FALSE(missing.errorText().empty());

    // Optional symbols: those present are bound, the others stay null, the library stays.
    decltype(&sf_error) optionalError = nullptr;
    // Starts as a non-null address, borrowed from another function and not called, so that null
    // afterwards proves bindOptional clears entries it cannot find.
    auto absent = reinterpret_cast<decltype(&sf_error)>(lib.symbol("sf_open"));
    lib.bindOptional({{"sf_error", optionalError}, {"sf_no_such_function", absent}});
    EXPECT_EQ(reinterpret_cast<void*>(optionalError), lib.symbol("sf_error"));
    EXPECT_EQ(absent, nullptr);
    EXPECT_TRUE(lib.isLoaded());

    // A check after binding that refuses the library undoes the bind the same way.
    const tvDynamicLibrary::Symbol checked[] = {{"sf_open", open}};
    // The library is still loaded here, because the missing optional symbol did not unload it.
    // Unbinding then has both a pointer to clear and a library to release.
    ASSERT_TRUE(lib.bind(checked));
    lib.unbind(checked);
    EXPECT_EQ(open, nullptr);
    EXPECT_FALSE(lib.isLoaded());
}

TEST(DynamicLibrary, MissingOrHiddenLibraryFailsWithText) {
    tvDynamicLibrary missing("libdoesnotexist.dll");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_FALSE(missing.errorText().empty());

    // The list is separated by commas, and an entry matches in any case, with blanks around it,
    // and under either the described name or this platform's file name.
    for (const char* list : {"nlame.dll,libsndfile.dll", "LIBSNDFILE.SO.1", " libsndfile.dll "}) {
        HiddenLibraries hide(list);
        tvDynamicLibrary hidden("libsndfile.dll");
        EXPECT_FALSE(hidden.isLoaded()) << list;
        EXPECT_NE(hidden.errorText().find("hidden"), std::string::npos);
    }
    // Hiding one library must not affect another. It also shows that the lists from the loop ended
    // with their guards, since each of them named libsndfile.
    HiddenLibraries other("libmad.dll");
    EXPECT_TRUE(tvDynamicLibrary("libsndfile.dll").isLoaded());
}

TEST(Platform, ProgramFolderHoldsThisTest) {
    const std::string folder = tvPlatform::getProgramFolder();
    EXPECT_TRUE(fs::path(folder).is_absolute());
    EXPECT_TRUE(fs::exists(fs::path(folder) / "engine_tests"));
}

TEST(Platform, SameFileMeansSameInode) {
    const fs::path folder = scratchFolder("same");
    std::ofstream(folder / "a.wav") << "x";
    // A hard link gives one inode a second name, while b.wav has the same content in an inode of
    // its own. Comparing names or contents would get one of the two wrong.
    fs::create_hard_link(folder / "a.wav", folder / "link.wav");
    std::ofstream(folder / "b.wav") << "x";
    // The system resolves sub/.. by walking through sub, so the folder has to exist for that path
    // to reach a.wav.
    fs::create_directories(folder / "sub");

    EXPECT_TRUE(tvPlatform::isSameFile(folder / "a.wav", folder / "sub/../a.wav"));
    EXPECT_TRUE(tvPlatform::isSameFile(folder / "a.wav", folder / "link.wav"));
    EXPECT_FALSE(tvPlatform::isSameFile(folder / "a.wav", folder / "b.wav"));
    EXPECT_FALSE(tvPlatform::isSameFile(folder / "a.wav", folder / "missing.wav"));
    // Equal paths are not enough: a file that does not exist is not the same as anything, itself
    // included.
    EXPECT_FALSE(tvPlatform::isSameFile(folder / "missing.wav", folder / "missing.wav"));
    fs::remove_all(folder);
}

TEST(Platform, MoveFileReportsFailure) {
    const fs::path folder = scratchFolder("move");
    std::ofstream(folder / "from.wav") << "data";
    int error = -1;
    EXPECT_TRUE(tvPlatform::moveFile(folder / "from.wav", folder / "to.wav", error));
    EXPECT_TRUE(fs::exists(folder / "to.wav"));
    EXPECT_FALSE(fs::exists(folder / "from.wav"));

    // The first move took from.wav away, so the second has no source and must pass on the system's
    // ENOENT.
    EXPECT_FALSE(tvPlatform::moveFile(folder / "from.wav", folder / "again.wav", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(tvPlatform::errorText(error), "No such file or directory");
    fs::remove_all(folder);
}

TEST(Platform, ProgramFolderComesOnlyFromAnAbsoluteLink) {
    const fs::path folder = scratchFolder("link");
    // The link's target need not exist, as only its text is used: /opt/vornic/vornic-convert gives
    // /opt/vornic. A relative target would depend on the working folder, so it yields no folder.
    fs::create_symlink("/opt/vornic/vornic-convert", folder / "absolute");
    fs::create_symlink("bin/vornic-convert", folder / "relative");
    fs::create_symlink("vornic-convert", folder / "bare");
    std::ofstream(folder / "plain") << "not a link";

    EXPECT_EQ(tvPlatform::programFolderFromLink(folder / "absolute"), "/opt/vornic");
    for (const char* name : {"relative", "bare", "plain", "missing"})
        EXPECT_EQ(tvPlatform::programFolderFromLink(folder / name), "") << name;

    tvPlatform::setExecutableLink(folder / "absolute");
    EXPECT_EQ(tvPlatform::getProgramFolder(), "/opt/vornic");
    // The second link takes effect at once, so getProgramFolder must not keep the answer it gave
    // for the first.
    tvPlatform::setExecutableLink(folder / "missing");
    EXPECT_EQ(tvPlatform::getProgramFolder(), "");
    tvPlatform::setExecutableLink("");
    EXPECT_EQ(tvPlatform::getProgramFolder(), programFolder());
    fs::remove_all(folder);
}

// Without /proc the program's folder is unknown; the folder it was started in (a folder of
// downloads, say) must not stand in for it.
TEST(Platform, UnknownProgramFolderLoadsNothingFromTheWorkingFolder) {
    const fs::path work = scratchFolder("work");
    fs::create_directories(work / "Plugins");
    fs::copy_file(programFolder() + "/Plugins/in_tone.so", work / "Plugins" / "in_tone.so");
    // Renamed so that no library of the system can answer to the name; a successful load later
    // could then only come from the working folder.
    fs::copy_file(programFolder() + "/libnlame.so", work / "libvornic-probe.so");
    {
        // The copies are loadable where they are.
        tvDynamicLibrary probe((work / "libvornic-probe.so").c_str());
        // Without this check, a copy that was broken would make the failures below pass for the
        // wrong reason.
        ASSERT_TRUE(probe.isLoaded()) << probe.errorText();
    }

    // Stays in force to the end of the test, so the module manager below is also created with the
    // program's folder unknown.
    UnknownProgramFolder unknown(work);
    EXPECT_EQ(tvPlatform::getProgramFolder(), "");
    for (const char* name : {"libvornic-probe.so", "./libvornic-probe.so", "Plugins/in_tone.so",
                             "../work/Plugins/in_tone.so"}) {
        tvDynamicLibrary library(name);
        EXPECT_FALSE(library.isLoaded()) << name;
        EXPECT_FALSE(library.errorText().empty()) << name;
    }
    // Libraries of the system still load by name.
    EXPECT_TRUE(tvDynamicLibrary("libsndfile.dll").isLoaded());

    tvModuleManagerImpl manager;
    // A Plugins folder with a real plugin lies in the working folder, yet no plugin input module
    // may turn up in the list.
    for (int i = 0; i < manager.getInputModuleCount(); ++i)
        EXPECT_NE(manager.getInputModuleID(i), moduleWinampPluginInput)
            << manager.getInputModuleName(i);
    // The unique_ptr takes over whatever module is returned. Without the plugin, nothing here
    // accepts a .tone file.
    std::unique_ptr<tvInputModule> none(manager.chooseInputModule("/music/a.tone"));
    EXPECT_EQ(none, nullptr);
    EXPECT_GT(manager.getOutputModuleCount(), 0);
}

// Levels count from the process's nice value and never rise above it; as root, level 1 once
// reset a worker of a batch started under nice 10 to nice 0.
TEST(Platform, ThreadPriorityStaysWithinTheProcessNiceValue) {
    // The nice value is raised in a child, so the rest of the tests keep theirs. The child's only
    // way to report is the text it returns.
    const std::optional<std::string> seen = runInChild(
        [] {
            if (setpriority(PRIO_PROCESS, 0, 10) != 0)
                return std::string("cannot renice");
            std::string text;
            std::thread worker([&] {
                for (int level : {1, 2, 3, 0, 1}) {
                    tvPlatform::setThreadPriority(tvPlatform::currentThreadId(), level);
                    // On Linux a zero id means the calling thread here, so this reads the worker's
                    // nice value and not that of the main thread.
                    text += std::to_string(getpriority(PRIO_PROCESS, 0)) + " ";
                }
            });
            worker.join();
            return text;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(seen.has_value());
    // Under nice 10, levels 1, 2 and 3 stay at 10 and level 0 drops to 19. The last level 1 must
    // come back to 10, the value the process started with, and not to 0.
    EXPECT_EQ(*seen, "10 10 10 19 10 ");
}

// Reads of every size and place give the file's bytes: within a kept block, across blocks,
// short at the end, none past it, and large ones read straight through, in any order.
TEST(InputFile, ReadsWhatTheFileHolds) {
    const fs::path folder = scratchFolder("input-file");
    std::string bytes(40000, '\0');
    // The fixed seed makes a failure repeatable, and varied bytes make a read from the wrong
    // offset show where a uniform file would hide it.
    std::mt19937 random(7);
    for (char& byte : bytes)
        byte = char(random());
    std::ofstream(folder / "data.bin", std::ios::binary) << bytes;

    InputFile file;
    ASSERT_TRUE(file.open((folder / "data.bin").string()));
    EXPECT_EQ(file.size(), 40000);
    // Some reads straddle a multiple of 8192: 8186+10 ends at 8196. Others meet the end: 39990+100
    // gives 10 bytes, while 40000+5 and 50000+4 give none.
    const struct {
        int64_t offset;
        size_t count;
    } reads[] = {{0, 12},    {8186, 10},   {16383, 2},     {39990, 100}, {40000, 5},
                 {50000, 4}, {100, 20000}, {0, 40000},     {12, 32},     {24000, 9000},
                 {8192, 1},  {39999, 1},   {30000, 16384}, {1, 8191}};
    // The second round runs the table backwards, so each read meets different data kept from the
    // one before.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(reads); ++i) {
            const auto& read = reads[round == 0 ? i : std::size(reads) - 1 - i];
            std::string got(read.count, 'x');
            const int64_t count = file.read(read.offset, got.data(), read.count);
            // The offset is tested first, because 40000 minus a larger offset is negative and
            // would turn into a huge size_t.
            const size_t expected =
                read.offset >= 40000 ? 0 : std::min<size_t>(read.count, 40000 - read.offset);
            ASSERT_EQ(count, int64_t(expected)) << read.offset << "+" << read.count;
            // substr throws for a start beyond the string's end, so 50000 is brought down to
            // 40000, where an empty piece is allowed.
            EXPECT_EQ(got.substr(0, expected),
                      bytes.substr(size_t(std::min<int64_t>(read.offset, 40000)), expected))
                << read.offset << "+" << read.count;
        }
    // The file read is the one opened, whatever its name names later.
    std::ofstream(folder / "other.bin", std::ios::binary) << "other";
    // The rename gives the name to a new file of five bytes, while the open file keeps the old
    // content. Reading six bytes at 20000 can only succeed from the old one.
    fs::rename(folder / "other.bin", folder / "data.bin");
    std::string start(6, 'x');
    EXPECT_EQ(file.read(20000, start.data(), start.size()), 6);
    EXPECT_EQ(start, bytes.substr(20000, 6));
    fs::remove_all(folder);
}

// Folders, pipes and missing files are left to be opened by name, and a pipe without a
// writer does not hold the program up.
TEST(InputFile, OpensOnlyPlainFiles) {
    const fs::path folder = scratchFolder("input-kinds");
    fs::create_directories(folder / "folder.wav");
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so an open
    // that waits would hang the test.
    ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    std::ofstream(folder / "empty.wav");

    InputFile file;
    EXPECT_FALSE(file.open((folder / "folder.wav").string()));
    EXPECT_FALSE(file.open((folder / "pipe.wav").string()));
    EXPECT_FALSE(file.open((folder / "missing.wav").string()));
    EXPECT_FALSE(file.isOpen());
    char byte = 0;
    // With nothing open a read answers -1, whereas the end of an open file, such as the empty one
    // below, answers 0.
    EXPECT_EQ(file.read(0, &byte, 1), -1);
    ASSERT_TRUE(file.open((folder / "empty.wav").string()));
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.read(0, &byte, 1), 0);
    fs::remove_all(folder);
}
