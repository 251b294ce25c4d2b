// Loudness measured while converting and written as ReplayGain tags. The values are checked
// against loudgain on the same sources and read back from the outputs with mutagen, so the
// test takes neither libebur128's nor TagLib's word through our own code alone.

#include "LoudgainValues.h"
#include "LoudnessMeter.h"
#include "ModuleRuns.h"
#include "ReplayGainScan.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvConversionBatch.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace SettingsID;

namespace {

// The full path keeps a different interpreter found earlier in PATH from being used.
constexpr const char* python = "/usr/bin/python3";

// Prints KEY=VALUE for every gain tag mutagen finds, the key without its container's prefix
// (TXXX:, ----:com.apple.iTunes:) and in capitals.
constexpr const char* gainTagScript = R"PY(
import sys, mutagen
from mutagen.id3 import ID3
path = sys.argv[1]
try:
    audio = mutagen.File(path)
    tags = audio.tags if audio is not None else None
except Exception:
    tags = None
if tags is None:
    tags = ID3(path)  # ADTS AAC: only an ID3v2 tag in front
for key, value in tags.items():
    key = str(key)
    for prefix in ('TXXX:', '----:com.apple.iTunes:'):
        if key.startswith(prefix):
            key = key[len(prefix):]
    key = key.upper()
    if not key.startswith(('REPLAYGAIN_', 'R128_')):
        continue
    if hasattr(value, 'text'):
        value = value.text
    if isinstance(value, list):
        value = value[0]
    if hasattr(value, 'value'):
        value = value.value
    if isinstance(value, bytes):
        value = value.decode()
    print('%s=%s' % (key, value))
)PY";

// Runs the script on one file and splits each line at its first equals sign, so
// REPLAYGAIN_TRACK_GAIN=-4.00 dB becomes a key and the value "-4.00 dB". Error output is merged
// in, so that a Python traceback reaches the failure message; when the command succeeds, lines
// without an equals sign are dropped.
std::map<std::string, std::string> gainTagsOf(const std::string& path, const std::string& script) {
    std::map<std::string, std::string> tags;
    std::string output;
    if (runCommand(std::string(python) + " " + shellQuoted(script) + " " + shellQuoted(path) +
                       " 2>&1",
                   &output) != 0) {
        // The failure is recorded here because the empty map returned next looks just like a file
        // without gain tags, which some tests expect.
        ADD_FAILURE() << "mutagen cannot read " << path << ": " << output;
        return tags;
    }
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            tags[line.substr(0, equals)] = line.substr(equals + 1);
    return tags;
}

using Reference = LoudgainValues;

// loudgain's values of the files; with album, the album's come last.
std::vector<Reference> loudgainOf(const std::vector<std::string>& files, bool album = false) {
    // A bad status is recorded but does not stop the caller, which still gets whatever values came
    // back. The list of files must not be empty, since the message names the first.
    int status = 0;
    std::vector<Reference> values = loudgainValuesOf(files, album, &status);
    EXPECT_EQ(status, 0) << "loudgain of " << files.front();
    return values;
}

// Test-writer sources: a plucked chord with a tremolo, music-like in its changing level.
struct Source {
    // Serves as the file name too, and its extension tells sox which format to write.
    const char* name;
    const char* soxOptions;
    const char* effects;
};

const Source stereoMusic = {
    "stereo.flac", "-r 44100 -c 2 -b 16",
    "synth 6 pluck A2 pluck E3 synth 6 pluck mix C4 pluck mix G4 tremolo 3 60 "
    "fade q 0.1 6 1.5 gain 6"};
const Source monoVoice = {"mono.wav", "-r 48000 -c 1 -b 24",
                          "synth 5 sine 200-900 tremolo 4 80 gain -9"};
// 5.1 in wave order with a loud LFE (left out of the loudness) and a loud left surround
// (weighted up): a wrong channel map shows.
const Source surround = {"surround.wav", "-r 48000 -c 6 -b 16",
                         "synth 4 sine 300 sine 500 sine 700 sine 100 sine 900 sine 1100 "
                         "remix 1v0.1 2v0.1 3v0.1 4v0.9 5v0.5 6v0.1"};

// A conversion target. The extension also names the output folder in several tests, so that each
// format's files stay apart.
struct Output {
    int moduleID;
    const char* extension;
};
const Output mp3 = {moduleLameOutput, "mp3"};
const Output ogg = {moduleOggVorbisOutput, "ogg"};
const Output flac = {moduleFlacOutput, "flac"};
const Output opus = {moduleOpusOutput, "opus"};
const Output m4a = {moduleM4aOutput, "m4a"};
const Output aac = {moduleAacOutput, "aac"};
const Output wav = {moduleWaveOutput, "wav"};
const Output wma = {moduleBassWmaOutput, "wma"};

// Runs a batch to its end and answers each file's result.
std::vector<tvConversionBatch::FileResult> convert(const std::vector<std::string>& files,
                                                   const std::string& outputDir, int moduleID,
                                                   tvSettingsManager& settings) {
    // Declared before the batch, which holds a pointer to it, and so destroyed after it.
    tvModuleManagerImpl manager;
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = outputDir;
    // The batch wants a position in this manager's list of output modules, not the module's id, so
    // the id is looked up first. A negative index means that the module is not there.
    options.outputModuleIndex = outputIndexOf(manager, moduleID);
    EXPECT_GE(options.outputModuleIndex, 0) << "output module " << moduleID;
    batch.setOptions(options);
    batch.setFiles(files);
    batch.startFile();
    // The batch is watched by calling poll until it answers false. The limit of 120 seconds turns
    // a batch that hangs into a failed test.
    EXPECT_TRUE(waitUntil([&] { return !batch.poll(); }, std::chrono::seconds(120)))
        << "the batch does not end";
    std::vector<tvConversionBatch::FileResult> results;
    // The results are copied out in the order of the files given, before the batch goes away on
    // return.
    for (size_t i = 0; i < files.size(); ++i)
        results.push_back(batch.result(i));
    return results;
}

// stod stops at the first character that is not part of the number, so "-4.00 dB" gives -4. Empty
// text becomes NAN, which fails every comparison the tests make with it, where 0 could pass as a
// real gain.
double gainValue(const std::string& text) {
    return text.empty() ? NAN : std::stod(text);
}

// The file's gain tags hold the reference's gain and peak (REPLAYGAIN_* against -18 LUFS, or
// in Opus R128_* in 1/256 dB against -23 LUFS and nothing else).
void expectGainTags(const std::map<std::string, std::string>& tags, const Reference& expected,
                    const char* scope, bool isOpus, const std::string& where) {
    // The scope is TRACK or ALBUM and becomes the middle of the tag's name. The ASSERTs below
    // leave this helper only, so the calling test goes on to its next check.
    const std::string upper = scope;
    if (isOpus) {
        const auto r128 = tags.find("R128_" + upper + "_GAIN");
        ASSERT_NE(r128, tags.end()) << where << ": no R128_" << upper << "_GAIN";
        // For a loudness of -14 LUFS the gain is -23 + 14 = -9 dB, stored as the whole number
        // -2304; dividing by 256 gives -9 again.
        EXPECT_NEAR(std::stod(r128->second) / 256.0, -23.0 - expected.loudness, 0.1) << where;
        EXPECT_EQ(tags.count("REPLAYGAIN_" + upper + "_GAIN"), 0u) << where;
        return;
    }
    const auto gain = tags.find("REPLAYGAIN_" + upper + "_GAIN");
    const auto peak = tags.find("REPLAYGAIN_" + upper + "_PEAK");
    ASSERT_NE(gain, tags.end()) << where << ": no REPLAYGAIN_" << upper << "_GAIN";
    ASSERT_NE(peak, tags.end()) << where;
    EXPECT_NE(gain->second.find(" dB"), std::string::npos) << where << ": " << gain->second;
    // The same -14 LUFS here gives -18 + 14 = -4 dB, written as text with its unit.
    EXPECT_NEAR(gainValue(gain->second), -18.0 - expected.loudness, 0.1) << where;
    // The peak is a plain factor with 1.0 as full scale, not decibels, hence the much smaller
    // tolerance and no check for a unit.
    EXPECT_NEAR(std::stod(peak->second), expected.peak, 0.001) << where;
    EXPECT_EQ(tags.count("REPLAYGAIN_REFERENCE_LOUDNESS"), 1u) << where;
}

class ReplayGainTest : public ::testing::Test {
protected:
    // Must stay above script, whose initialiser asks this folder for a path; members are
    // initialised in the order they are declared.
    TestFolder folder{currentTestName()};
    std::string script = folder.file("gaintags.py");

    void SetUp() override { writeFileBytes(script, gainTagScript); }

    // Generates the source and returns its path. A failure of sox is recorded but the path is
    // returned all the same, so the conversion or measurement that follows will fail as well.
    std::string make(const Source& source, const std::string& subfolder = "") {
        const std::string dir = subfolder.empty() ? folder.path() : folder.file(subfolder);
        fs::create_directories(dir);
        const std::string path = dir + "/" + source.name;
        EXPECT_TRUE(soxGenerate(path, source.soxOptions, source.effects)) << source.name;
        return path;
    }
};

TEST_F(ReplayGainTest, TrackTagsOfEveryFormatMatchLoudgain) {
    struct Case {
        std::string source;
        std::vector<Output> outputs;
    };
    // The stereo source goes through every output format, while the mono and surround ones go
    // through a few, where the number and order of channels matter.
    std::vector<Case> cases = {
        {make(stereoMusic), {mp3, ogg, flac, opus, m4a, aac, wav, wma}},
        {make(monoVoice), {mp3, flac, opus}},
        {make(surround), {flac, ogg, opus}},
    };
    // A sound nobody here made, decoded from Ogg Vorbis.
    const std::string themeSound = "/usr/share/sounds/Yaru/stereo/desktop-login.oga";
    // The sound belongs to a desktop theme that may not be installed, so its rows are added only
    // where the file exists.
    if (fs::exists(themeSound))
        cases.push_back({themeSound, {flac, mp3}});
    for (const Case& row : cases) {
        const std::string& source = row.source;
        // The reference is taken from the source and not from the converted file. The tags are
        // thus expected to describe the audio as it was decoded, before a lossy encoder changes
        // its peaks.
        const std::vector<Reference> reference = loudgainOf({source});
        ASSERT_EQ(reference.size(), 1u) << source;
        for (const Output& output : row.outputs) {
            const std::string where = source + " to " + output.extension;
            const std::string outputDir = folder.file(output.extension);
            tvSettingsManager settings = settingsWith({{replayGain, ReplayGain::track}});
            const auto results = convert({source}, outputDir, output.moduleID, settings);
            ASSERT_EQ(results.front().code, 0) << where;
            EXPECT_TRUE(results.front().errors.empty()) << where;
            // An output keeps the source's stem and takes the new extension: desktop-login.oga
            // becomes flac/desktop-login.flac.
            const std::string converted =
                outputDir + "/" + fs::path(source).stem().string() + "." + output.extension;
            const auto tags = gainTagsOf(converted, script);
            expectGainTags(tags, reference.front(), "TRACK", output.moduleID == moduleOpusOutput,
                           where);
            // In track mode no album was measured, so neither naming of the album gain may appear.
            EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN") + tags.count("R128_ALBUM_GAIN"), 0u)
                << where;
            // Opus also has an output gain in its header, which players apply before the R128
            // tags. It has to stay at 0 dB, or the tags would be off by that amount.
            if (output.moduleID == moduleOpusOutput)
                EXPECT_NE(
                    commandOutput("opusinfo " + shellQuoted(converted)).find("Playback gain: 0 dB"),
                    std::string::npos)
                    << where;
        }
    }
}

// loudgain finds our tags under the names it reads: deleting them with it leaves none. (It
// crashes on every M4A and WMA file, its own included, so those are read by mutagen only.)
TEST_F(ReplayGainTest, LoudgainFindsOurTags) {
    const std::string source = make(stereoMusic);
    for (const Output& output : {mp3, ogg, flac, opus}) {
        const std::string outputDir = folder.file(output.extension);
        // Album mode with a single file makes an album of one, so that both track and album tags
        // are written and loudgain has the full set to delete.
        tvSettingsManager settings = settingsWith({{replayGain, ReplayGain::album}});
        ASSERT_EQ(convert({source}, outputDir, output.moduleID, settings).front().code, 0);
        const std::string converted =
            outputDir + "/" + fs::path(source).stem().string() + "." + output.extension;
        // The five are gain and peak for track and album plus the reference loudness. Opus has
        // just its two R128 gains. Counting them first shows that there was something to delete.
        ASSERT_EQ(gainTagsOf(converted, script).size(),
                  output.moduleID == moduleOpusOutput ? 2u : 5u)
            << converted;
        EXPECT_EQ(runCommand("loudgain -q -s d " + shellQuoted(converted) + " >/dev/null 2>&1"), 0);
        EXPECT_TRUE(gainTagsOf(converted, script).empty()) << converted;
    }
}

TEST_F(ReplayGainTest, SourceGainsAreReplacedAndOffLeavesThemAsTheyWere) {
    const std::string source = make(stereoMusic);
    // The planted gain of +9.99 dB is far from the true one, so a copied tag cannot pass for a
    // measured one. The backslash keeps the blank before dB inside the shell argument.
    ASSERT_EQ(runCommand("metaflac --set-tag=REPLAYGAIN_TRACK_GAIN=+9.99\\ dB "
                         "--set-tag=REPLAYGAIN_ALBUM_GAIN=+9.99\\ dB " +
                         shellQuoted(source)),
              0);
    const Reference reference = loudgainOf({source}).at(0);
    // Each mode writes into its own folder, because both produce a file called stereo.ogg.
    for (const int mode : {ReplayGain::off, ReplayGain::track}) {
        const std::string outputDir = folder.file("mode" + std::to_string(mode));
        tvSettingsManager settings = settingsWith({{replayGain, mode}});
        ASSERT_EQ(convert({source}, outputDir, moduleOggVorbisOutput, settings).front().code, 0);
        const auto tags = gainTagsOf(outputDir + "/stereo.ogg", script);
        if (mode == ReplayGain::off) {
            // Without measuring, the copied tags stay as they are.
            EXPECT_EQ(tags.at("REPLAYGAIN_TRACK_GAIN"), "+9.99 dB");
            continue;
        }
        expectGainTags(tags, reference, "TRACK", false, "track mode");
        // A source's album gain is no longer true of a file measured on its own.
        EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
    }
}

TEST_F(ReplayGainTest, AlbumsOfATreeGetTheirOwnAlbumGainWithParallelJobs) {
    // Two albums in two folders, and a file of another album in the first folder: each a
    // different loudness, so that a file counted in the wrong album shows.
    struct Track {
        const char* path;
        const char* album;
        const char* gain;
    };
    // The gains differ within and between the albums, and the tests below refer to these rows by
    // their index: 0 to 2 are Album A, 3 is Single, 4 and 5 are Album B.
    const std::vector<Track> tracks = {
        {"A/a1.flac", "Album A", "-2"}, {"A/a2.flac", "Album A", "-14"},
        {"A/a3.flac", "Album A", "-6"}, {"A/single.flac", "Single", "-9"},
        {"B/b1.flac", "Album B", "-1"}, {"B/b2.flac", "Album B", "-20"},
    };
    std::vector<std::string> files;
    for (const Track& track : tracks) {
        const std::string path = folder.file(track.path);
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(
            soxGenerate(path, "-r 44100 -c 2 -b 16",
                        std::string("synth 3 pluck A2 pluck E3 tremolo 3 60 gain ") + track.gain));
        // The album artist is the same throughout, which leaves the album's title as the tag that
        // tells the groups apart.
        ASSERT_EQ(runCommand(std::string("metaflac --set-tag=ALBUM=") + shellQuoted(track.album) +
                             " --set-tag=ALBUMARTIST=Band " + shellQuoted(path)),
                  0);
        files.push_back(path);
    }
    // Turns indices into source paths and has loudgain measure them as one album. With the album
    // flag set, the album's value follows those of the files, so back() picks it.
    const auto albumOf = [&](const std::vector<size_t>& members) {
        std::vector<std::string> sources;
        for (size_t member : members)
            sources.push_back(files[member]);
        return loudgainOf(sources, true).back();
    };

    struct Case {
        int scope;
        // The grouping expected, as indices into files: one inner list for each album.
        std::vector<std::vector<size_t>> albums;
    };
    // With album tags, single.flac (index 3) must stand alone although it shares folder A with the
    // first three; grouping by folder would pull it in. With the whole batch, the tags and folders
    // no longer matter.
    for (const Case& row : {Case{ReplayGainAlbumScope::albumTags, {{0, 1, 2}, {3}, {4, 5}}},
                            Case{ReplayGainAlbumScope::wholeBatch, {{0, 1, 2, 3, 4, 5}}}}) {
        const std::string outputDir = folder.file("out" + std::to_string(row.scope));
        // With three jobs the files of different albums are converted at the same time and may
        // finish out of order, while an album's gain is known only once its last file has been
        // measured.
        tvSettingsManager settings = settingsWith({{replayGain, ReplayGain::album},
                                                   {replayGainAlbumScope, row.scope},
                                                   {parallelJobs, 3}});
        for (const auto& result : convert(files, outputDir, moduleLameOutput, settings)) {
            EXPECT_EQ(result.code, 0);
            EXPECT_TRUE(result.errors.empty());
        }
        for (const std::vector<size_t>& members : row.albums) {
            const Reference album = albumOf(members);
            std::string firstGain;
            for (size_t member : members) {
                // Sources from both folders land in one output folder, so their stems have to be
                // unique: a1, b1 and so on.
                const std::string output =
                    outputDir + "/" + fs::path(files[member]).stem().string() + ".mp3";
                const auto tags = gainTagsOf(output, script);
                expectGainTags(tags, album, "ALBUM", false, output);
                // Every file of the album carries the same album values.
                if (firstGain.empty())
                    firstGain = tags.at("REPLAYGAIN_ALBUM_GAIN");
                // Compares the text itself, so the files must agree exactly. The check against
                // loudgain above would let two of them differ by up to 0.2 dB.
                EXPECT_EQ(tags.at("REPLAYGAIN_ALBUM_GAIN"), firstGain) << output;
                // The track tags must still hold the file's own loudness, even with album values
                // written next to them.
                expectGainTags(tags, loudgainOf({files[member]}).front(), "TRACK", false, output);
            }
        }
    }
}

TEST_F(ReplayGainTest, SilentAndTooShortFilesGetANoteAndNoGain) {
    struct Case {
        const char* name;
        const char* effects;
    };
    const std::vector<Case> cases = {
        {"silent.flac", "trim 0 3"},                  // digital silence
        {"hiss.flac", "synth 3 whitenoise gain -85"}, // below the -70 LUFS gate
        {"short.flac", "synth 0.3 sine 440 gain -3"}, // shorter than one 400 ms block
    };
    std::vector<std::string> files;
    for (const Case& row : cases) {
        files.push_back(folder.file(row.name));
        ASSERT_TRUE(soxGenerate(files.back(), "-r 44100 -c 2 -b 16", row.effects)) << row.name;
    }
    // The one measurable file goes last, so that results[i] and files[i] match cases[i] for the
    // others and back() is the file that has a gain.
    files.push_back(make(stereoMusic));

    tvSettingsManager settings = settingsWith({{replayGain, ReplayGain::album}});
    const auto results = convert(files, folder.file("out"), moduleOggVorbisOutput, settings);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Converted, told why there is no gain, and no gain of its own.
        EXPECT_EQ(results[i].code, 0) << cases[i].name;
        // The file counts as converted, with code 0, and the reason for the lack of tags comes as
        // a single note in its list of errors.
        ASSERT_EQ(results[i].errors.size(), 1u) << cases[i].name;
        EXPECT_EQ(results[i].errors.front().text,
                  "no ReplayGain tags: the audio is silent or too short to measure");
        const auto tags =
            gainTagsOf(folder.file("out/" + fs::path(files[i]).stem().string() + ".ogg"), script);
        // Only the track gain is ruled out, as the file may still carry the gain of its album. The
        // loop after this checks whatever gain tags are present: a gain worked out from hiss at
        // -85 LUFS would be about +67 dB, far beyond the limit of 20.
        EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 0u) << cases[i].name;
        // The album's gain comes from the measured file only, never from the silence.
        for (const auto& [key, value] : tags)
            if (key.find("GAIN") != std::string::npos)
                EXPECT_LT(std::fabs(gainValue(value)), 20.0) << cases[i].name << " " << key;
    }
    EXPECT_EQ(results.back().code, 0);
    EXPECT_TRUE(results.back().errors.empty());

    // The scan in place says the same and writes nothing.
    const std::string before = readFileBytes(files.front());
    tvModuleManagerImpl manager;
    ReplayGainScan::Options options;
    options.album = true;
    const auto scanned = ReplayGainScan::run(manager, {files.front()}, options);
    ASSERT_EQ(scanned.size(), 1u);
    // Unlike a conversion, where the same case ends with code 0, a scan that can write no tags has
    // nothing else to show for itself and reports failure.
    EXPECT_FALSE(scanned.front().ok);
    EXPECT_FALSE(scanned.front().track.measured);
    EXPECT_EQ(scanned.front().error,
              "no ReplayGain tags: the audio is silent or too short to measure");
    EXPECT_EQ(readFileBytes(files.front()), before);
}

TEST_F(ReplayGainTest, NormalisedOutputsMeasureAtTheTargetAndNeverClip) {
    struct Case {
        const char* name;
        const char* effects;
    };
    // Louder than the target; far quieter with sharp peaks, where the full gain would clip.
    const std::vector<Case> cases = {
        {"loud.flac", "synth 4 pluck A2 pluck E3 synth 4 sine mix 300 sine mix 500 gain -1"},
        {"peaky.flac", "synth 4 pluck A2 pluck E3 tremolo 2 90 gain -12"},
    };
    std::vector<std::string> files;
    std::vector<Reference> sources;
    for (const Case& row : cases) {
        files.push_back(folder.file(row.name));
        ASSERT_TRUE(soxGenerate(files.back(), "-r 44100 -c 2 -b 16", row.effects)) << row.name;
        // Each source is measured before converting, because the expected result is worked out
        // from the source's loudness and peak.
        sources.push_back(loudgainOf({files.back()}).front());
    }
    const Reference album = loudgainOf(files, true).back();

    // In track mode each file gets a gain of its own. In album mode both share one, based on the
    // album's loudness and peak, so the difference between them is kept.
    for (const int mode : {Normalize::track, Normalize::album}) {
        const std::string outputDir = folder.file("out" + std::to_string(mode));
        // Tags were asked for too, but normalised files are at the target already.
        tvSettingsManager settings =
            settingsWith({{normalize, mode}, {replayGain, ReplayGain::album}, {parallelJobs, 2}});
        for (const auto& result : convert(files, outputDir, moduleFlacOutput, settings))
            EXPECT_EQ(result.code, 0);
        for (size_t i = 0; i < files.size(); ++i) {
            // FLAC to FLAC keeps the whole file name, so the output differs from its source by
            // folder only.
            const std::string output = outputDir + "/" + cases[i].name;
            const std::string where = output;
            const Reference measured = loudgainOf({output}).front();
            const Reference& basis = mode == Normalize::track ? sources[i] : album;
            // The gain the reference asks for, lowered to keep the true peak at full scale.
            double gain = -18.0 - basis.loudness;
            // A true peak of 0.5 leaves room for -20 * log10(0.5), about 6 dB. If the loudness
            // were -30 LUFS, the 12 dB asked for would be lowered to those 6, and the output would
            // end at -24 and not at -18.
            gain = std::min(gain, -20.0 * std::log10(basis.peak));
            EXPECT_NEAR(measured.loudness, sources[i].loudness + gain, 0.2) << where;
            // The margin above full scale is about 0.02 dB, room for rounding in the output and in
            // the measurement.
            EXPECT_LE(measured.peak, 1.002) << where;
            // The replay gain setting was on as well, so tags here would mean that players change
            // the level a second time.
            EXPECT_TRUE(gainTagsOf(output, script).empty()) << where;
            // Only the loud file is sure to reach the target, since it is turned down and its peak
            // sets no limit. The peaky one stops earlier, and in album mode the shared gain need
            // not bring either file to -18.
            if (mode == Normalize::track && i == 0)
                EXPECT_NEAR(measured.loudness, -18.0, 0.2) << where;
        }
    }
}

} // namespace

// A finished meter gives its memory back but keeps its values, alone and in an album.
TEST(LoudnessMeterTest, FinishedMeterKeepsItsValues) {
    const int rate = 44100, channels = 2;
    // Three seconds of interleaved stereo, 264600 samples in all, long enough for many of the 400
    // ms blocks that loudness is measured in.
    std::vector<float> frames(size_t(rate) * 3 * channels);
    for (size_t i = 0; i < frames.size() / channels; ++i) {
        // The two channels differ in level and pitch, so that mixing them up or reading the wrong
        // stride would change the result.
        frames[i * channels] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
        frames[i * channels + 1] = float(0.25 * std::sin(2 * M_PI * 997.0 * double(i) / rate));
    }
    LoudnessMeter running, finished;
    for (LoudnessMeter* meter : {&running, &finished}) {
        ASSERT_TRUE(meter->start(rate, channels));
        // The index counts samples while addFrames counts frames, hence the factor and the
        // division by the number of channels. The 132300 frames make 32 full blocks of 4096 and a
        // last one of 1228.
        for (size_t at = 0; at < frames.size(); at += 4096 * channels)
            meter->addFrames(frames.data() + at,
                             std::min<size_t>(4096, (frames.size() - at) / channels));
    }
    // Only one of the two meters is finished, after both were fed the same audio. The other is the
    // reference for what the values should still be.
    finished.finish();
    finished.addFrames(frames.data(), 4096); // nothing more is measured once finished
    const LoudnessMeter::Result a = running.result(), b = finished.result();
    ASSERT_TRUE(a.measured);
    EXPECT_TRUE(b.measured);
    EXPECT_DOUBLE_EQ(a.loudness, b.loudness);
    EXPECT_DOUBLE_EQ(a.samplePeak, b.samplePeak);
    EXPECT_DOUBLE_EQ(a.truePeak, b.truePeak);
    // The album mixes a running meter with a finished one. Two equal recordings together are as
    // loud as either alone, and the album's peak is the higher of the two, which here are the
    // same.
    const LoudnessMeter::Result album = LoudnessMeter::albumResult({&running, &finished});
    EXPECT_NEAR(album.loudness, a.loudness, 1e-9);
    EXPECT_DOUBLE_EQ(album.truePeak, a.truePeak);
}
