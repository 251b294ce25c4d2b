/*
 * Checks how a module manager finds audio modules, how filter strings are split, and when a saved
 * record of module availability is accepted. The manager tests build a manager, ask it for modules
 * by file name or ID, and take ownership of what comes back through unique_ptr. The filter and
 * extension tests are tables of strings with expected results. The record test saves a record,
 * confirms that it loads, changes one thing and expects the next load to refuse. Hidden libraries
 * and the executable link are set by guard objects, so their scope decides what the code under
 * test sees.
 */
#include "HiddenLibraries.h"
#include "ModuleRuns.h"
#include "TestFolder.h"

#include "FilterString.h"
#include "ModuleAvailabilityCache.h"
#include "tvDynamicLibrary.h"
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so no test sees a manager that another one
// has used.
class ModuleManager : public ::testing::Test {
protected:
    tvModuleManagerImpl manager;
};

} // namespace

TEST(ModuleManagerWithoutLibraries, DropsModulesWhoseLibraryIsMissing) {
    // Declared outside the block so that the manager outlives the guard: it is constructed while
    // the library is hidden and queried after the guard's destructor has run.
    std::unique_ptr<tvModuleManagerImpl> owner;
    {
        const HiddenLibraries hidden("libsndfile.dll");
        owner = std::make_unique<tvModuleManagerImpl>();
    }
    tvModuleManagerImpl& manager = *owner;
    EXPECT_EQ(outputIndexOf(manager, moduleWaveOutput), -1);
    // The remaining modules depend on what is installed, so only the absence of this one ID is
    // checked; with no input modules left the loop passes too.
    for (int i = 0; i < manager.getInputModuleCount(); ++i)
        EXPECT_NE(manager.getInputModuleID(i), moduleSndFileInput);
    EXPECT_EQ(manager.getOutputModule(moduleWaveOutput), nullptr);
    // With the WAV reader dropped, no other module may claim the extension, so the choice ends in
    // null.
    std::unique_ptr<tvInputModule> none(manager.chooseInputModule("/music/song.wav"));
    EXPECT_EQ(none, nullptr);
}

TEST_F(ModuleManager, ChoosesInputModuleByExtension) {
    struct Case {
        const char* name;
        // The check below turns a null module into 0, which works because the IDs expected here
        // are not 0.
        int expectedID; // 0: none
    };
    // The extension starts at the last dot of the file name and is compared without regard to
    // case. A dot in a folder name does not count, so "/music.wav/song" has no extension and finds
    // nothing.
    for (const Case c :
         {Case{"/music/song.wav", moduleSndFileInput}, Case{"/music/SONG.WAV", moduleSndFileInput},
          Case{"/music/a.b.c.aiff", moduleSndFileInput},
          Case{"/music/song.wa", moduleSndFileInput}, // a substring is enough
          Case{"/music/song", 0}, Case{"/music.wav/song", 0}, Case{"/music/song.xyz", 0},
          Case{"", 0}}) {
        std::unique_ptr<tvInputModule> module(manager.chooseInputModule(c.name));
        EXPECT_EQ(module ? module->getModuleID() : 0, c.expectedID) << c.name;
        // The unique_ptr deletes the module at the end of each turn. Were it the instance the
        // manager hands out at index 0, later turns would work with a deleted object.
        if (module) {
            EXPECT_NE(module.get(), manager.getInputModuleInstance(0)) << "must be a fresh clone";
        }
    }
    EXPECT_EQ(manager.chooseInputModule(nullptr), nullptr);
}

TEST_F(ModuleManager, CreatesOutputModulesByID) {
    std::unique_ptr<tvOutputModule> wave(manager.getOutputModule(moduleWaveOutput));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getModuleID(), moduleWaveOutput);
    EXPECT_EQ(manager.getOutputModule(99), nullptr);
    // An input module's ID finds nothing here: the two kinds of module are looked up separately.
    EXPECT_EQ(manager.getOutputModule(moduleSndFileInput), nullptr);
}

TEST_F(ModuleManager, CombinedFilterListsEveryPatternFirst) {
    std::string combined;
    manager.getCombinedFilterString(combined);
    const std::string prefix = "All Supported Audio Files|";
    ASSERT_EQ(combined.compare(0, prefix.size(), prefix), 0);
    // The combined string opens with one pair, label then patterns, and the prefix already holds
    // the first "|". The next "|" therefore closes the pattern list, and everything after it
    // belongs to the single modules.
    const size_t patternsEnd = combined.find('|', prefix.size());
    const std::string patterns = combined.substr(prefix.size(), patternsEnd - prefix.size());
    EXPECT_NE(patterns.find("*.wav"), std::string::npos);
    // Patterns are joined with ";" between them only: a trailing or doubled separator would add an
    // empty pattern to the list.
    EXPECT_NE(patterns.back(), ';');
    EXPECT_EQ(patterns.find(";;"), std::string::npos);
    // What follows the first pair must be the modules' own filter strings, unchanged and in index
    // order.
    std::string all;
    for (int i = 0; i < manager.getInputModuleCount(); ++i)
        all += manager.getInputModuleFilterString(i);
    EXPECT_EQ(combined.substr(patternsEnd + 1), all);
}

TEST_F(ModuleManager, VersionStringOfKnownAndUnknownIDs) {
    // Starts non-empty to show that an unknown ID clears the string instead of leaving the
    // caller's old text in it.
    std::string version = "stale";
    manager.getModuleVersionString(version, 99, 0);
    EXPECT_EQ(version, "");
    manager.getModuleVersionString(version, moduleSndFileInput, 0);
    EXPECT_NE(version, "");
}

TEST_F(ModuleManager, AudioFileInfo) {
    const TestFolder folder("manager-info");
    const std::string wav = folder.file("tone.wav");
    ASSERT_TRUE(makeTone(wav, "-r 22050 -c 2 -b 16", 3.0));

    // The values start at -1, which no valid file gives, so a result that was never written would
    // be noticed.
    int length = -1, bitrate = -1, samplerate = -1;
    std::string error = "unchanged";
    ASSERT_TRUE(manager.getAudioFileInfo(wav.c_str(), length, bitrate, samplerate, error));
    EXPECT_EQ(length, 3);
    // 22050 * 16 = 352800 is the rate of one channel; the file's second channel does not enter
    // into it.
    EXPECT_EQ(bitrate, 22050 * 16);
    EXPECT_EQ(samplerate, 22050);

    // No module takes ".txt", so the call returns false without touching the error text. The
    // garbage file below does get a module through its extension and fails on its content, which
    // sets the text. A caller can thus tell the two failures apart.
    EXPECT_FALSE(manager.getAudioFileInfo(folder.file("notes.txt").c_str(), length, bitrate,
                                          samplerate, error));
    EXPECT_EQ(error, "unchanged");

    const std::string garbage = folder.file("garbage.wav");
    writeFileBytes(garbage, std::string(1000, 'x'));
    EXPECT_FALSE(manager.getAudioFileInfo(garbage.c_str(), length, bitrate, samplerate, error));
    EXPECT_NE(error, "unchanged");
    EXPECT_FALSE(error.empty());
}

// One row of the splitting table. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct FilterCase {
    const char* name;
    std::string filter;
    std::vector<std::string> fields;
    std::string allPatterns;
};

// A field counts only once a "|" ends it. "A|*.a|B|*.c" therefore gives three fields, of which "A"
// and "*.a" form the one pair; "B" has no partner, and "*.c" is lost from the patterns as well.
const FilterCase filterCases[] = {
    {"Empty", "", {}, ""},
    {"OnePair", "MP3 Files [*.mp3]|*.mp3|", {"MP3 Files [*.mp3]", "*.mp3"}, "*.mp3"},
    {"TwoPairs", "A|*.a;*.b|B|*.c|", {"A", "*.a;*.b", "B", "*.c"}, "*.a;*.b;*.c"},
    // Text after the last "|" is no field, so a pair without its end is left out.
    {"NoTrailingSeparator", "A|*.a|B|*.c", {"A", "*.a", "B"}, "*.a"},
    {"DescriptionOnly", "A|", {"A"}, ""},
    {"NoSeparatorAtAll", "just text", {}, ""},
    {"NoExtension", "Raw||", {"Raw", ""}, ""},
    {"EmptyDescription", "|*.x|", {"", "*.x"}, "*.x"},
    {"PatternsEndingInSeparator", "A|*.a;|", {"A", "*.a;"}, "*.a;"},
    {"EmptyFieldAfterThePairs", "A|*.a||", {"A", "*.a", ""}, "*.a"},
};

class FilterStrings : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterStrings, SplitIntoFieldsAndPairs) {
    const FilterCase& c = GetParam();
    std::vector<std::string> fields;
    for (std::string_view field : FilterString::fields(c.filter))
        fields.emplace_back(field);
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(FilterString::allPatterns(c.filter), c.allPatterns);
    const std::vector<FilterString::Entry> entries = FilterString::entries(c.filter);
    // Integer division leaves out an unpaired last field: 3 fields make 1 entry. The assertion
    // stops the test on a mismatch, since the loop uses the entry index to reach into the expected
    // fields.
    ASSERT_EQ(entries.size(), c.fields.size() / 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].description, c.fields[2 * i]);
        EXPECT_EQ(entries[i].patterns, c.fields[2 * i + 1]);
    }
}

// The prefix makes this suite "Cases/FilterStrings", which keeps it apart from the plain
// FilterStrings test further down.
INSTANTIATE_TEST_SUITE_P(Cases, FilterStrings, ::testing::ValuesIn(filterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterStrings, ListExtensionsInAnyFieldButTheFirst) {
    struct Row {
        const char* filter;
        const char* extension;
        bool listed;
    };
    const Row rows[] = {
        {"A|*.mp3|", ".mp3", true},
        {"A|*.mp3|", ".mp", true}, // a substring is enough
        {"A|*.mp3|", ".ogg", false},
        {"*.mp3|*.x|", ".mp3", false},      // the first field is never searched
        {"A|*.mp3", ".mp3", false},         // nor text after the last "|"
        {"A|*.x|B [*.y]|*.z|", ".y", true}, // later descriptions are
        {"", ".mp3", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FilterString::listsExtension(row.filter, row.extension), row.listed)
            << row.filter << " " << row.extension;
}

namespace {

// The program seems to run from a folder of the test's own while it lives.
class ProgramFolderOfOurOwn {
public:
    // The folder has to exist before the link is made in its parent, but the link's target need
    // not: creating a symbolic link does not require it. The link is registered through a static
    // call, so it holds for the whole process and not just for this object.
    explicit ProgramFolderOfOurOwn(const fs::path& folder) {
        fs::create_directories(folder / "program");
        fs::create_symlink(folder / "program" / "vornic-convert", folder / "exe");
        tvPlatform::setExecutableLink(folder / "exe");
    }
    ~ProgramFolderOfOurOwn() { tvPlatform::setExecutableLink(""); }
};

} // namespace

TEST(ModuleRecord, IsTrustedOnlyWhileNothingItDependsOnHasChanged) {
    // Declared first and so destroyed last: the libraries loaded from this folder are released
    // before the folder object goes.
    TestFolder folder("module-record");
    const ProgramFolderOfOurOwn program(folder.path());
    const fs::path mapped = folder.file("libmapped.so");
    fs::copy_file(programFolder() + "/libnlame.so", mapped);
    // Kept loaded to the end of the test, so that the file is mapped each time a record is written
    // or loaded.
    const tvDynamicLibrary library(mapped.c_str());
    ASSERT_TRUE(library.isLoaded()) << library.errorText();
    // A library elsewhere is watched through its folder, whose time of change is set back so
    // that a replacement within the same clock tick still shows.
    const fs::path elsewhere = folder.file("elsewhere/libelsewhere.so");
    fs::create_directories(elsewhere.parent_path());
    fs::copy_file(programFolder() + "/libnlame.so", elsewhere);
    const tvDynamicLibrary elsewhereLibrary(elsewhere.c_str());
    ASSERT_TRUE(elsewhereLibrary.isLoaded()) << elsewhereLibrary.errorText();
    // Renaming a file into the folder sets the folder's time to now, an hour away from this one.
    // It also serves as the undo step; the time it sets is a new one, which does no harm because
    // the next round writes a new record.
    const auto setBack = [&] {
        fs::last_write_time(elsewhere.parent_path(),
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    setBack();

    const std::string path = folder.file("record");
    // One input and one output module; the empty filter shows that an empty field survives saving
    // and loading.
    const std::vector<ModuleAvailabilityCache::Module> modules = {
        {true, 5, "1.4.2", "FLAC Files [*.flac]|*.flac|"}, {false, 0, "3.100", ""}};
    // Uses a new object and notes the state again on each call, so the record matches the
    // surroundings of that moment, including what earlier changes left behind.
    const auto write = [&] {
        ModuleAvailabilityCache record;
        record.noteStartState();
        record.modules = modules;
        return record.save(path);
    };
    const auto trusted = [&] { return ModuleAvailabilityCache().load(path); };
    // The input is closed before the same file is truncated, and the temporary output stream
    // closes at the end of its statement, so the edited text is on disk before the next load.
    const auto rewrite = [&](const std::function<std::string(std::string)>& edit) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        in.close();
        std::ofstream(path, std::ios::trunc) << edit(text);
    };

    ASSERT_TRUE(write());
    ModuleAvailabilityCache record;
    ASSERT_TRUE(record.load(path));
    ASSERT_EQ(record.modules.size(), modules.size());
    for (size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(record.modules[i].input, modules[i].input);
        EXPECT_EQ(record.modules[i].index, modules[i].index);
        EXPECT_EQ(record.modules[i].version, modules[i].version);
        EXPECT_EQ(record.modules[i].filter, modules[i].filter);
    }

    // Lives outside the lambdas so that the guard created by one change stays in force until its
    // undo step releases it.
    std::unique_ptr<HiddenLibraries> hidden;
    // Undo is empty where nothing has to be put back, because the next write replaces the record
    // and takes the present state as its base. The shortened record loses everything from its last
    // "end" line on; the one of another kind gets a foreign first line.
    const struct Change {
        const char* what;
        std::function<void()> make, undo;
    } changes[] = {
        {"other hidden libraries",
         [&] { hidden = std::make_unique<HiddenLibraries>("libmad.dll"); },
         [&] { hidden.reset(); }},
        {"a library put into the program folder",
         [&] { std::ofstream(folder.file("program/libmad.so.0")) << "new"; },
         [&] { fs::remove(folder.file("program/libmad.so.0")); }},
        {"a mapped library replaced",
         [&] { fs::last_write_time(mapped, fs::last_write_time(mapped) + std::chrono::hours(1)); },
         [] {}},
        {"a library elsewhere replaced as packages do, by renaming the new one over it",
         [&] {
             // The new file is copied beside the old one so that the rename stays within one file
             // system. The library already loaded keeps the old file's contents.
             const fs::path fresh = elsewhere.string() + ".new";
             fs::copy_file(programFolder() + "/libnlame.so", fresh);
             fs::rename(fresh, elsewhere);
         },
         setBack},
        {"a record cut short",
         [&] { rewrite([](std::string text) { return text.substr(0, text.rfind("end\n")); }); },
         [] {}},
        {"a record of another kind",
         [&] { rewrite([](std::string text) { return "other\n" + text; }); }, [] {}},
    };
    // Each round first proves that a new record is accepted, so the refusal that follows can only
    // come from this one change.
    for (const Change& change : changes) {
        ASSERT_TRUE(write()) << change.what;
        EXPECT_TRUE(trusted()) << change.what;
        change.make();
        EXPECT_FALSE(trusted()) << change.what;
        change.undo();
    }
}
