// Output names from tags, the mirrored source tree, numbered names within a batch, the rules
// for existing outputs, side files and the source's trash, on real files.
#include "OutputNaming.h"
#include "ModuleRuns.h"
#include "OutputPlan.h"
#include "SettingsVariable.h"
#include "TagSet.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "TrashCan.h"
#include "tvConversionBatch.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the tags in memory, in the order given, so that a pattern can be tried without an audio
// file on disk.
TagSet tagsOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    TagSet tags;
    for (const auto& [key, value] : fields)
        tags.add(key, value);
    return tags;
}

// A short FLAC file with these tags (none when fields is empty).
void makeTaggedFlac(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& fields) {
    fs::create_directories(fs::path(path).parent_path());
    // A failed ASSERT leaves just this helper, not the test or suite setup that called it; the
    // caller goes on without this file.
    ASSERT_TRUE(soxGenerate(path, "-r 8000 -c 1 -b 16", "synth 0.05 sine 440")) << path;
    std::string arguments;
    // Key and value are quoted together as one shell word, so spaces and other characters with a
    // meaning to the shell reach metaflac unchanged.
    for (const auto& [key, value] : fields)
        arguments += " --set-tag=" + shellQuoted(key + "=" + value);
    // The removal stands before the new tags: it clears whatever the generator wrote by itself,
    // and then the given fields are set. With no fields the command ends after the removal, which
    // leaves the file without tags.
    ASSERT_EQ(runCommand("metaflac --remove-all-tags" + arguments + " " + shellQuoted(path)), 0)
        << path;
}

// What one run gave: the result codes in the order the callback told them, and the plan as it
// stood before the start. The tests index the plan with the position of the file in the input
// list.
struct BatchResult {
    std::vector<int> results;
    std::vector<OutputPlan::Entry> plan;
};

// Each call builds its own module manager and batch, so a second call with the same files knows of
// the first through the files on disk and the settings alone. The output path and module in the
// given options are replaced; the name pattern and the other options pass through.
BatchResult convert(const std::vector<std::string>& files, const std::string& outputDir,
                    const tvConversionBatch::Options& given, tvSettingsManager& settings) {
    tvModuleManagerImpl manager;
    BatchResult run;
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options = given;
    options.outputPath = outputDir;
    options.outputModuleIndex = outputIndexOf(manager, moduleWaveOutput);
    batch.setOptions(options);
    batch.setFiles(files);
    // The plan is taken before startFile(), while the output folder still looks as it did before
    // the run. Whether an entry is skipped depends on the files found there.
    run.plan = batch.plan();
    // The callback holds a reference to run, which is declared before the batch and therefore
    // outlives it.
    batch.setFileEndedCallback([&](size_t, int result) { run.results.push_back(result); });
    batch.startFile();
    // poll() has to be called again and again until it returns false, which marks the end of the
    // batch. EXPECT is used because ASSERT cannot return from a function that gives back a value.
    EXPECT_TRUE(waitUntil([&] { return !batch.poll(); }, std::chrono::seconds(120)));
    return run;
}

// XDG_DATA_HOME pointed at a test folder while it lives, so the user's trash is never used.
class TestTrash {
public:
    // The old value is copied into a string before setenv(), since the pointer from getenv() may
    // no longer hold after the environment changes. The last argument, 1, makes setenv() replace a
    // value that is already there.
    explicit TestTrash(const std::string& folder) {
        const char* old = std::getenv("XDG_DATA_HOME");
        had = old != nullptr;
        if (had)
            previous = old;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    // A variable that was not set before is removed again rather than set to an empty string, so
    // that later tests see the environment they started with.
    ~TestTrash() {
        if (had)
            setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    // Tells an unset variable from one that was set but empty; the string alone could not.
    bool had = false;
    std::string previous;
};

} // namespace

TEST(OutputNaming, PatternsFromTags) {
    const std::string ue = "\xC3\x9C"; // Ü, two bytes
    // 200 characters of two bytes each make 400 bytes. Any cut at an odd byte count would split a
    // character, which the last case relies on.
    std::string longUmlauts;
    for (int i = 0; i < 200; ++i)
        longUmlauts += ue;
    // One pattern with its tags and input path; the expected path is relative, since no output
    // folder takes part here.
    struct Case {
        const char* pattern;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* input;
        std::string expected; // with the extension "mp3"
    };
    // The fallbacks and clean-ups, traced: without ALBUMARTIST the ARTIST is used; track "3/12"
    // gives 03 and "007" gives 07, while "A1" stays as it is; a missing disc is 1 and a missing
    // track 00; a missing title becomes the input's base name, so "a.b.flac" gives "a.b". Slashes
    // inside a tag become "_" and so open no folder. Spaces and dots at the ends are trimmed, and
    // a title of "..." trims to nothing, as does the base name of "...flac", which leaves "Unknown
    // Title". Empty path parts vanish.
    const Case cases[] = {
        {"<albumartist>/<album>/<track> <title>",
         {{"ARTIST", "Band"}, {"ALBUM", "Live"}, {"TITLE", "Song"}, {"TRACKNUMBER", "3/12"}},
         "/m/x.flac",
         "Band/Live/03 Song.mp3"},
        {"<albumartist>/<album>/<track> <title>",
         {{"ARTIST", "Band"}, {"ALBUMARTIST", "Various"}, {"TRACKNUMBER", "007"}},
         "/m/take 1.flac",
         "Various/Unknown Album/07 take 1.mp3"},
        {"<artist>/<album>/<disc>-<track> <title> (<year>, <genre>)",
         {},
         "/m/a.b.flac",
         "Unknown Artist/Unknown Album/1-00 a.b (Unknown Year, Unknown Genre).mp3"},
        {"<artist> - <title>",
         {{"ARTIST", "AC/DC"}, {"TITLE", "Live: \"Why?\" <1|2> *\\"}},
         "/m/a.flac",
         "AC_DC - Live_ _Why__ _1_2_ __.mp3"},
        {"<artist>/<title>",
         {{"ARTIST", " ..Dots. "}, {"TITLE", "tab\there\x7F"}, {"DATE", "1999-04-01"}},
         "/m/a.flac",
         "Dots/tab_here_.mp3"},
        {"<year>/<disc>/<track>",
         {{"DATE", "1999-04-01"}, {"DISCNUMBER", "2/3"}, {"TRACKNUMBER", "A1"}},
         "/m/a.flac",
         "1999/2/A1.mp3"},
        {"<folder>/<filename>", {}, "/m/Jazz/Solo/b.flac", "Jazz/Solo/b.mp3"},
        {"//<folder>//<title>/", {}, "/m/../b.flac", "b.mp3"},
        {"<title>", {{"TITLE", "..."}}, "/m/...flac", "Unknown Title.mp3"},
        // 400 bytes of title: cut on a character boundary so that name and extension fit 255.
        {"<artist>/<title>",
         {{"ARTIST", longUmlauts}, {"TITLE", longUmlauts}},
         "/m/a.flac",
         longUmlauts.substr(0, 254) + "/" + longUmlauts.substr(0, 250) + ".mp3"},
    };
    for (const Case& c : cases) {
        // One input has a source folder to hand on; for the others <folder> is empty and its path
        // part drops out.
        const std::string folder =
            std::string(c.input).find("Jazz") != std::string::npos ? "Jazz/Solo" : "";
        const std::string path =
            OutputNaming::fromPattern(c.pattern, tagsOf(c.fields), c.input, folder);
        // The extension is added in a second step. In the long case the folder is cut to 254
        // bytes, as 255 would split a character; the file name has 255 - 4 = 251 bytes beside
        // ".mp3" and is cut to 250.
        EXPECT_EQ(OutputNaming::withExtension(path, "", "mp3"), c.expected) << c.pattern;
    }
    // The number goes before the extension.
    EXPECT_EQ(OutputPlan::numbered("/o/Band/Song.mp3", 2), "/o/Band/Song (2).mp3");
    // The dot in the folder "a.b" must not be taken for the start of an extension, so the number
    // goes to the very end.
    EXPECT_EQ(OutputPlan::numbered("/o/a.b/noext", 3), "/o/a.b/noext (3)");
    // A number still fits a name that was cut to the limit.
    const std::string full = OutputNaming::withExtension("/o/" + longUmlauts, "", "mp3");
    // " (12)" takes 5 bytes and ".mp3" takes 4, so 255 - 9 = 246 bytes are left for the name,
    // which is 123 whole characters.
    EXPECT_EQ(OutputPlan::numbered(full, 12), "/o/" + longUmlauts.substr(0, 246) + " (12).mp3");
    // The first two files share "/m/a" and part ways at the next folder; the third lies deeper and
    // does not change that.
    EXPECT_EQ(OutputPlan::commonFolder({"/m/a/b/1.flac", "/m/a/c/2.flac", "/m/a/b/d/3.flac"}),
              "/m/a");
    // Bytes outside ASCII are escaped one by one, so "ö" becomes two escapes. The percent sign is
    // escaped as well, or it could not be told from an escape, while the slashes stay.
    EXPECT_EQ(TrashCan::escapedPath("/m/Björk 100%/a#b.flac"), "/m/Bj%C3%B6rk%20100%25/a%23b.flac");
}

class OutputTree : public ::testing::Test {
protected:
    // The sources are generated once for the whole suite, because each of them costs a run of sox
    // and of metaflac. Tests share them and therefore write into output folders of their own.
    static void SetUpTestSuite() {
        folder = new TestFolder("naming-tree");
        for (const Source& source : sources())
            makeTaggedFlac(folder->file("src/" + source.path), source.fields);
    }
    // The pointer is static and no fixture object owns it, so it is deleted by hand here.
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    struct Source {
        std::string path;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // The order of this list matters: inputs() keeps it, one test touches the file at index 3, and
    // "same.flac" comes last so that it meets the name already taken by the first file. Their
    // tracks "01" and "1" are both written as 01.
    static std::vector<Source> sources() {
        std::string longTitle;
        for (int i = 0; i < 150; ++i)
            longTitle += "\xC3\xA9"; // é: 300 bytes
        return {
            {"Rock/One/Album/01.flac",
             {{"ARTIST", "Band One"},
              {"ALBUM", "Songs"},
              {"TITLE", "Intro"},
              {"TRACKNUMBER", "1"}}},
            {"Rock/Two/Album/01.flac",
             {{"ARTIST", "Band Two"},
              {"ALBUM", "Songs"},
              {"TITLE", "Intro"},
              {"TRACKNUMBER", "1"}}},
            {"Misc/untagged.flac", {}},
            {"Misc/Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga.flac",
             {{"ARTIST", "Bj\xC3\xB6rk"},
              {"ALBUM", "Homogenic"},
              {"TITLE", "J\xC3\xB3ga"},
              {"TRACKNUMBER", "3/10"}}},
            {"Misc/long.flac", {{"ARTIST", "Long"}, {"TITLE", longTitle}}},
            {"Misc/slash.flac",
             {{"ARTIST", "AC/DC"}, {"ALBUM", "Live: 1991"}, {"TITLE", "T.N.T."}}},
            {"Misc/same.flac",
             {{"ARTIST", "Band One"},
              {"ALBUM", "Songs"},
              {"TITLE", "Intro"},
              {"TRACKNUMBER", "01"}}},
        };
    }
    // The paths come in the order of sources(), so an index means the same file in both lists.
    static std::vector<std::string> inputs() {
        std::vector<std::string> files;
        for (const Source& source : sources())
            files.push_back(folder->file("src/" + source.path));
        return files;
    }
    // Static because SetUpTestSuite() runs before any fixture object exists.
    static TestFolder* folder;
};

TestFolder* OutputTree::folder = nullptr;

TEST_F(OutputTree, PatternAndMirroredTreeGiveTheExpectedTree) {
    // The longest prefix of the title that the cases below need. With "00 " before it and ".wav"
    // after it, 255 - 3 - 4 = 248 bytes remain; with "Long - " it is 255 - 7 - 4 = 244. Both are
    // even, so no character is split.
    std::string longName;
    for (int i = 0; i < 125; ++i)
        longName += "\xC3\xA9"; // 250 bytes, then ".wav"
    struct Case {
        const char* name;
        const char* pattern;
        bool tree;
        std::set<std::string> expected;
    };
    // In the pattern case "same.flac" gives the same path as the first file and gets " (2)", being
    // later in the list. With the tree and a pattern together the two lie in different folders and
    // need no number. "T.N.T." loses its last dot to the trimming, so the dot before "wav" belongs
    // to the extension.
    const Case cases[] = {
        {"pattern",
         "<albumartist>/<album>/<track> <title>",
         false,
         {"Band One/Songs/01 Intro.wav", "Band Two/Songs/01 Intro.wav",
          "Unknown Artist/Unknown Album/00 untagged.wav",
          "Bj\xC3\xB6rk/Homogenic/03 J\xC3\xB3ga.wav",
          "Long/Unknown Album/00 " + longName.substr(0, 248) + ".wav",
          "AC_DC/Live_ 1991/00 T.N.T.wav", "Band One/Songs/01 Intro (2).wav"}},
        {"tree",
         "",
         true,
         {"Rock/One/Album/01.wav", "Rock/Two/Album/01.wav", "Misc/untagged.wav",
          "Misc/Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga.wav", "Misc/long.wav", "Misc/slash.wav",
          "Misc/same.wav"}},
        {"tree and pattern",
         "<artist> - <title>",
         true,
         {"Rock/One/Album/Band One - Intro.wav", "Rock/Two/Album/Band Two - Intro.wav",
          "Misc/Unknown Artist - untagged.wav", "Misc/Bj\xC3\xB6rk - J\xC3\xB3ga.wav",
          "Misc/Long - " + longName.substr(0, 244) + ".wav", "Misc/AC_DC - T.N.T.wav",
          "Misc/Band One - Intro.wav"}},
        // Without a pattern or tree, equal base names are numbered instead of overwritten.
        {"plain",
         "",
         false,
         {"01.wav", "01 (2).wav", "untagged.wav", "Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga.wav",
          "long.wav", "slash.wav", "same.wav"}},
    };
    for (const Case& c : cases) {
        const std::string out = folder->file(std::string("out-") + c.name);
        // Settings and output folder are new for each case, so no case finds the files of another.
        tvSettingsManager settings = settingsWith({{SettingsID::mirrorSourceTree, c.tree}});
        tvConversionBatch::Options options;
        options.namePattern = c.pattern;
        const BatchResult run = convert(inputs(), out, options, settings);
        EXPECT_EQ(run.results, std::vector<int>(inputs().size(), 0)) << c.name;
        // The whole set is compared, so an extra file fails the test just as a missing one does.
        EXPECT_EQ(filesBelow(out), c.expected) << c.name;
        // The plan was made before the run; this checks that the names it promised are the names
        // that were written.
        for (const OutputPlan::Entry& entry : run.plan)
            EXPECT_TRUE(fs::exists(entry.output)) << c.name << ": the plan says " << entry.output;
    }
}

TEST_F(OutputTree, NewerConvertsOnlyTheTouchedSource) {
    const std::string out = folder->file("out-newer");
    tvSettingsManager settings =
        settingsWith({{SettingsID::existingOutput, ExistingOutput::newer}});
    tvConversionBatch::Options options;
    options.namePattern = "<albumartist>/<album>/<track> <title>";
    const std::vector<std::string> files = inputs();
    const BatchResult first = convert(files, out, options, settings);
    // ASSERT, because the lines below read the times of these outputs and mean nothing if one is
    // missing.
    ASSERT_EQ(first.results, std::vector<int>(files.size(), 0));

    // The time of each output after the first run, the base for telling a rewritten file from one
    // left alone.
    std::map<std::string, fs::file_time_type> written;
    for (const OutputPlan::Entry& entry : first.plan)
        written[entry.output] = fs::last_write_time(entry.output);
    // The source changed after its output was written.
    const std::string touched = files[3];
    // The new time is counted from the output's own time, not from the clock, so the source is 10
    // seconds newer however coarse the file system's time stamps are.
    fs::last_write_time(touched, written[first.plan[3].output] + std::chrono::seconds(10));

    const BatchResult second = convert(files, out, options, settings);
    // A file whose existing output is left alone reports 2; the touched one at index 3 converts
    // and reports 0.
    std::vector<int> expected(files.size(), 2);
    expected[3] = 0;
    EXPECT_EQ(second.results, expected);
    for (size_t i = 0; i < files.size(); ++i) {
        // The second run must aim at the names of the first. If it numbered them, it would find no
        // older output to compare with and convert everything again.
        EXPECT_EQ(second.plan[i].output, first.plan[i].output);
        EXPECT_EQ(second.plan[i].skip, i != 3);
        if (i != 3) {
            // The result code says the file was skipped; the unchanged time shows that nothing
            // wrote to it.
            EXPECT_EQ(fs::last_write_time(second.plan[i].output), written[second.plan[i].output]);
        }
    }
    EXPECT_NE(fs::last_write_time(first.plan[3].output), written[first.plan[3].output]);
    // The touched file was written over its old output, not beside it.
    EXPECT_EQ(filesBelow(out).size(), files.size());
}

TEST(OutputNamingBatch, ThirtyThreeFilesWithoutTagsGiveThirtyThreeOutputs) {
    TestFolder folder("naming-33");
    std::vector<std::string> files;
    fs::create_directories(folder.file("src"));
    // One tone is generated and then copied 33 times, which is faster than 33 runs of sox. This
    // first file is not in the list of inputs.
    ASSERT_TRUE(makeTone(folder.file("src/0.wav"), "-r 8000 -c 1 -b 16", 0.02));
    for (int i = 0; i < 33; ++i) {
        // Same base name in different folders, no tags at all.
        files.push_back(folder.file("src/" + std::to_string(i) + "/track.wav"));
        fs::create_directories(fs::path(files.back()).parent_path());
        fs::copy_file(folder.file("src/0.wav"), files.back());
    }
    // The first file keeps the plain name and the numbers start at 2, so 33 inputs end at " (33)".
    // The pattern names neither title nor track, so nothing in it tells the inputs apart.
    std::set<std::string> expected = {"Unknown Artist - Unknown Album.wav"};
    for (int i = 2; i <= 33; ++i)
        expected.insert("Unknown Artist - Unknown Album (" + std::to_string(i) + ").wav");

    tvSettingsManager settings;
    tvConversionBatch::Options options;
    options.namePattern = "<artist> - <album>";
    const BatchResult named = convert(files, folder.file("named"), options, settings);
    EXPECT_EQ(named.results, std::vector<int>(33, 0));
    EXPECT_EQ(filesBelow(folder.file("named")), expected);

    // The plain names meet too: each input keeps an output of its own.
    const BatchResult plain = convert(files, folder.file("plain"), {}, settings);
    EXPECT_EQ(plain.results, std::vector<int>(33, 0));
    EXPECT_EQ(filesBelow(folder.file("plain")).size(), 33u);
}

TEST(OutputNamingBatch, ExistingOutputRules) {
    TestFolder folder("naming-existing");
    const std::string input = folder.file("a.wav");
    ASSERT_TRUE(makeTone(input, "-r 8000 -c 1 -b 16", 0.02));
    // The rule, the result code it must give, the files that must be there afterwards, and whether
    // "a.wav" still holds the bytes put there before the run.
    struct Case {
        int rule;
        int result;
        std::set<std::string> outputs;
        bool mineKept;
    };
    // The existing output is made newer than the source, so the newer rule ends like skip: result
    // 2 and the old file kept. Keeping both also leaves the old file alone but converts, into "a
    // (2).wav".
    for (const Case& c : {Case{ExistingOutput::overwrite, 0, {"a.wav"}, false},
                          Case{ExistingOutput::skip, 2, {"a.wav"}, true},
                          Case{ExistingOutput::keepBoth, 0, {"a.wav", "a (2).wav"}, true},
                          Case{ExistingOutput::newer, 2, {"a.wav"}, true}}) {
        // The number of the rule makes the folder name, so each rule starts with one existing
        // file.
        const std::string out = folder.file("out" + std::to_string(c.rule));
        fs::create_directories(out);
        // Four bytes that no WAV file consists of, so a plain comparison shows whether the file
        // was replaced.
        writeFileBytes(out + "/a.wav", "mine");
        // The existing file is newer than the source.
        fs::last_write_time(out + "/a.wav", fs::last_write_time(input) + std::chrono::seconds(5));
        tvSettingsManager settings = settingsWith({{SettingsID::existingOutput, c.rule}});
        const BatchResult run = convert({input}, out, {}, settings);
        EXPECT_EQ(run.results, std::vector<int>{c.result}) << c.rule;
        EXPECT_EQ(filesBelow(out), c.outputs) << c.rule;
        EXPECT_EQ(readFileBytes(out + "/a.wav") == "mine", c.mineKept) << c.rule;
    }
}

TEST(OutputNamingBatch, SourceGoesToTheTrashOnlyAfterSuccess) {
    TestFolder folder("naming-trash");
    // Must exist before the first conversion. It is declared after the folder, so the environment
    // is restored before the folder object goes.
    TestTrash trash(folder.file("data"));
    const std::string good = folder.file("src/good song.wav");
    const std::string same = folder.file("src/same.wav");
    const std::string broken = folder.file("src/broken.wav");
    fs::create_directories(folder.file("src"));
    ASSERT_TRUE(makeTone(good, "-r 8000 -c 1 -b 16", 0.02));
    ASSERT_TRUE(makeTone(same, "-r 8000 -c 1 -b 16", 0.02));
    // The bytes have no WAV header, so this input cannot be decoded and its conversion fails.
    writeFileBytes(broken, std::string(3000, 'z'));
    // Read now, since the conversion below moves this file away from its path.
    const std::string sameBytes = readFileBytes(same);

    tvSettingsManager settings = settingsWith({{SettingsID::trashSource, 1}});
    // The good and the failing file share one batch, which shows that the decision about the trash
    // is made for each file by itself.
    const BatchResult out = convert({good, broken}, folder.file("out"), {}, settings);
    EXPECT_EQ(out.results, (std::vector<int>{0, 1}));
    EXPECT_TRUE(fs::exists(folder.file("out/good song.wav")));
    EXPECT_FALSE(fs::exists(good));
    const std::string trashFolder = folder.file("data/Trash");
    EXPECT_TRUE(fs::exists(trashFolder + "/files/good song.wav"));
    // The info file has a deletion date that changes from run to run, so just its beginning is
    // compared. rfind() with position 0 can match at the start alone and gives 0 when it does.
    const std::string info = readFileBytes(trashFolder + "/info/good song.wav.trashinfo");
    EXPECT_EQ(
        info.rfind("[Trash Info]\nPath=" + TrashCan::escapedPath(good) + "\nDeletionDate=", 0), 0u)
        << info;
    // The failed conversion keeps its source where it was.
    EXPECT_TRUE(fs::exists(broken));
    EXPECT_FALSE(fs::exists(trashFolder + "/files/broken.wav"));

    // Into its own folder and format: the output takes another name, the source goes to the
    // trash, and both are still there to be seen.
    const BatchResult beside = convert({same}, folder.file("src"), {}, settings);
    // The plain output name would be the source itself, "same.wav", so the output is called
    // "same.wav.wav".
    EXPECT_EQ(beside.results, std::vector<int>{0});
    EXPECT_TRUE(fs::exists(folder.file("src/same.wav.wav")));
    // Equal bytes show that the source was moved to the trash, not the freshly written output.
    EXPECT_EQ(readFileBytes(trashFolder + "/files/same.wav"), sameBytes);
    EXPECT_EQ(soxDecodeInt32(folder.file("src/same.wav.wav")),
              soxDecodeInt32(trashFolder + "/files/same.wav"));
}

TEST(OutputNamingBatch, SideFilesAreCopiedOncePerFolder) {
    TestFolder folder("naming-side");
    // Folder A comes up twice; create_directories() accepts a folder that is already there.
    for (const char* name : {"A/1.wav", "A/2.wav", "B/3.wav"}) {
        fs::create_directories(fs::path(folder.file(std::string("src/") + name)).parent_path());
        ASSERT_TRUE(makeTone(folder.file(std::string("src/") + name), "-r 8000 -c 1 -b 16", 0.02));
    }
    // The upper-case extension must be recognised as an image too.
    writeFileBytes(folder.file("src/A/Cover.JPG"), "cover A");
    writeFileBytes(folder.file("src/A/notes.txt"), "not copied");
    writeFileBytes(folder.file("src/B/scan.png"), "scan B");
    // This folder already holds a file with the name of a side file, which must survive the run.
    fs::create_directories(folder.file("out/B"));
    writeFileBytes(folder.file("out/B/scan.png"), "mine");

    tvSettingsManager settings =
        settingsWith({{SettingsID::mirrorSourceTree, 1}, {SettingsID::copySideFiles, 1}});
    const BatchResult run = convert(
        {folder.file("src/A/1.wav"), folder.file("src/A/2.wav"), folder.file("src/B/3.wav")},
        folder.file("out"), {}, settings);
    EXPECT_EQ(run.results, (std::vector<int>{0, 0, 0}));
    // Two files come from folder A, yet one cover stands there without a numbered twin. The text
    // file is missing from the set because it must not be copied.
    EXPECT_EQ(
        filesBelow(folder.file("out")),
        (std::set<std::string>{"A/1.wav", "A/2.wav", "A/Cover.JPG", "B/3.wav", "B/scan.png"}));
    EXPECT_EQ(readFileBytes(folder.file("out/A/Cover.JPG")), "cover A");
    EXPECT_EQ(readFileBytes(folder.file("out/B/scan.png")), "mine");
}

TEST(OutputNamingBatch, NewerConvertsAPartialOutputAgain) {
    TestFolder folder("naming-partial");
    // A FLAC file whose middle is overwritten: decoding fails after part of the output was
    // written.
    const std::string source = folder.file("damaged.flac");
    ASSERT_TRUE(soxGenerate(source, "-r 44100 -c 2 -b 16", "synth 3 sine 440"));
    std::string bytes = readFileBytes(source);
    // The start of the file stays intact, so decoding begins normally and fails later. The bytes
    // follow from the index, which damages the file in the same way in each run.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 10240; ++i)
        bytes[i] = char(i * 7);
    writeFileBytes(source, bytes);
    // An hour back, so that an output written now would count as newer than its source and be
    // skipped if its time were left alone.
    fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(1));

    tvSettingsManager settings =
        settingsWith({{SettingsID::existingOutput, ExistingOutput::newer}});
    const BatchResult first = convert({source}, folder.file("out"), {}, settings);
    // 3 is the result for an input that failed after part of the output had been written.
    ASSERT_EQ(first.results, std::vector<int>{3});
    ASSERT_TRUE(fs::exists(folder.file("out/damaged.wav")));
    // The output was written just now, yet its time lies before that of the hour-old source. That
    // is what lets the newer rule see a partial output as out of date.
    EXPECT_LT(fs::last_write_time(folder.file("out/damaged.wav")), fs::last_write_time(source));

    const BatchResult second = convert({source}, folder.file("out"), {}, settings);
    // The partial file does not count as done. The source is still damaged, so the second attempt
    // ends with 3 again.
    EXPECT_FALSE(second.plan[0].skip);
    EXPECT_EQ(second.results, std::vector<int>{3});
}
