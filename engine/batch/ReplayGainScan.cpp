/*
 * Decodes audio files through a loudness meter and turns the readings into gain tags or into album
 * values for the caller. Both batch entry points go through the same single-file measurement,
 * which owns the input module for the length of one file. The tagging pass writes a file's track
 * tags at once and then reports the file to the album bookkeeping, which takes over its meter. The
 * values-only pass keeps the meters itself, combines them album by album and writes nothing.
 * Indexes into the file list tie files, meters and results together.
 */
#include "ReplayGainScan.h"

#include "AlbumGain.h"
#include "LoudnessMeter.h"
#include "ReplayGainTags.h"
#include "TagFormat.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TagWriter.h"
#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <memory>

// Once initInput has succeeded, each way out calls doneInput exactly once, with true only when
// decoding reached the end. A file that fails to open returns before that. The meter may hold part
// of a file when this returns false, so its values count only after true.
bool ReplayGainScan::measure(tvModuleManagerImpl& manager, const std::string& file,
                             LoudnessMeter& meter, std::string& error,
                             const std::atomic<bool>* cancel) {
    std::unique_ptr<tvInputModule> input(manager.chooseInputModule(file.c_str()));
    if (!input) {
        error = "no input module reads this type of file";
        return false;
    }
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    const int opened = input->initInput(file.c_str(), settings, trackInfo, samples);
    if (opened < 0) {
        const char* text = input->getLastError();
        error = std::string(input->getModuleName()) + ": " + (text ? text : "cannot be read");
        return false;
    }
    // Full-width words, so that no bit of a 24-bit source is lost to the measurement.
    samples.setOutputFormat(32, tvSampleContainer::layoutInterleaved);
    if (!meter.start(samples.getInputSamplerate(), samples.getInputChannels())) {
        input->doneInput(false);
        error = "its sample rate or channel count cannot be measured";
        return false;
    }
    // Zero means the end of the audio and a negative value a decoding error; the loop stops on
    // both, and the value is looked at again below to tell them apart.
    int decoded = 0;
    while ((decoded = input->decodeSamples(samples)) > 0) {
        meter.add(samples);
        // Looked at after each decoded block, so a long file stops within one block. Returning
        // false keeps a half-measured file from being tagged.
        if (cancel && *cancel) {
            input->doneInput(false);
            meter.finish();
            error = "stopped";
            return false;
        }
    }
    input->doneInput(decoded == 0);
    meter.finish();
    if (decoded < 0) {
        const char* text = input->getLastError();
        error = std::string(input->getModuleName()) + ": " + (text ? text : "decoding failed");
        return false;
    }
    return true;
}

std::vector<ReplayGainScan::FileResult>
ReplayGainScan::run(tvModuleManagerImpl& manager, const std::vector<std::string>& files,
                    const Options& options, const std::function<void(size_t)>& fileMeasured,
                    const std::atomic<bool>* cancel) {
    std::vector<FileResult> results(files.size());
    std::unique_ptr<AlbumGain> albums;
    if (options.album)
        albums = std::make_unique<AlbumGain>(
            files, options.wholeBatch,
            [](const std::string& file, TagSet& tags) { TagReader::read(file, tags); });
    TagWriter::Options writeOptions;
    // Any value other than 3 counts as 4.
    writeOptions.id3v2Version = options.id3v2Version == 3 ? 3 : 4;
    writeOptions.pictures = false;
    for (size_t i = 0; i < files.size(); ++i) {
        FileResult& result = results[i];
        result.file = files[i];
        // Files skipped here still get a result with their name and "stopped", but neither the
        // progress callback nor the album bookkeeping hears of them.
        if (cancel && *cancel) {
            result.error = "stopped";
            continue;
        }
        // On the heap because ownership passes to the album bookkeeping once the file is tagged.
        auto meter = std::make_unique<LoudnessMeter>();
        if (measure(manager, files[i], *meter, result.error, cancel)) {
            result.track = meter->result();
            // Decoding can succeed and still give no loudness, as with silence; the file then
            // stays untagged and ok stays false.
            if (!result.track.measured) {
                result.error = ReplayGainTags::notMeasuredText;
            } else {
                const TagFormat::Kind kind = TagFormat::detect(files[i]);
                TagSet tags;
                ReplayGainTags::addTrack(tags, kind, result.track);
                // A copy for each file, as the keys to remove depend on its format and must not
                // carry over to the next file.
                TagWriter::Options fileOptions = writeOptions;
                fileOptions.removed = ReplayGainTags::replacedKeys(kind);
                result.ok = TagWriter::write(files[i], kind, tags, fileOptions, result.error);
            }
        }
        // Called for failed files too, so progress keeps moving.
        if (fileMeasured)
            fileMeasured(i);
        if (!albums)
            continue;
        // A file that failed is reported as well, with an empty name and no meter, so that its
        // album learns that it has ended.
        const std::string tagged = result.ok ? files[i] : std::string();
        for (const AlbumGain::Problem& problem : albums->fileEnded(
                 i, tagged, result.ok ? std::move(meter) : nullptr, writeOptions.id3v2Version)) {
            // A problem can concern another file than the one just ended, hence its own index. Its
            // text is joined to an earlier error with "; " so that neither is lost.
            FileResult& other = results[problem.file];
            other.error = other.error.empty() ? problem.text : other.error + "; " + problem.text;
        }
    }
    // Read only after the loop, when every file has had its turn.
    for (size_t i = 0; albums && i < files.size(); ++i)
        results[i].album = albums->albumResult(i);
    return results;
}

std::vector<LoudnessMeter::Result>
ReplayGainScan::albumValues(tvModuleManagerImpl& manager, const std::vector<std::string>& files,
                            bool wholeBatch, const std::atomic<bool>* cancel) {
    const AlbumGain albums(files, wholeBatch, [](const std::string& file, TagSet& tags) {
        TagReader::read(file, tags);
    });
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    for (const std::string& file : files) {
        meters.push_back(std::make_unique<LoudnessMeter>());
        std::string error;
        // The empty slot stays in place, so that meters[i] keeps belonging to files[i]; the
        // grouping below passes over it.
        if (!measure(manager, file, *meters.back(), error, cancel))
            meters.back().reset();
        if (cancel && *cancel)
            return {};
    }
    // Each album is computed once and then handed to its files: with files in albums 0, 1 and 0,
    // the result holds the values of albums 0, 1 and 0, in input order.
    std::vector<LoudnessMeter::Result> albumResults(albums.albumCount());
    for (size_t album = 0; album < albums.albumCount(); ++album) {
        std::vector<const LoudnessMeter*> members;
        for (size_t i = 0; i < files.size(); ++i)
            if (albums.albumOf(i) == album && meters[i])
                members.push_back(meters[i].get());
        albumResults[album] = LoudnessMeter::albumResult(members);
    }
    std::vector<LoudnessMeter::Result> results;
    for (size_t i = 0; i < files.size(); ++i)
        results.push_back(albumResults[albums.albumOf(i)]);
    return results;
}
