/*
 * Groups the files of a batch into albums, then collects each file's output path and meter until
 * the last file of an album has ended. At that point the album is measured as a whole and the
 * result is written as tags into each of its outputs. albumIndex leads from a file to its album,
 * and Album::files leads back; outputs and meters are indexed by file. The class takes no lock, so
 * callers on several threads have to take turns.
 */
#include "AlbumGain.h"

#include "ReplayGainTags.h"
#include "TagFormat.h"
#include "TagSet.h"
#include "TagWriter.h"

#include <filesystem>
#include <tuple>

AlbumGain::AlbumGain(const std::vector<std::string>& files, bool wholeBatch,
                     const TagSource& readTags)
    : albumIndex(files.size(), 0), outputs(files.size()), meters(files.size()) {
    std::map<std::tuple<std::string, std::string, std::string>, size_t> byKey;
    for (size_t i = 0; i < files.size(); ++i) {
        std::tuple<std::string, std::string, std::string> key;
        // For a whole batch the key stays three empty strings for each file, so all of them fall
        // into one album and no tags are read.
        if (!wholeBatch) {
            TagSet tags;
            readTags(files[i], tags);
            key = {tags.first("ALBUM"), tags.first("ALBUMARTIST"),
                   std::filesystem::path(files[i]).parent_path().string()};
        }
        // The index offered is the one a new album is about to get. If the key is already there,
        // emplace keeps the old index, and added is false.
        const auto [found, added] = byKey.emplace(key, albums.size());
        if (added)
            albums.emplace_back();
        albumIndex[i] = found->second;
        albums[found->second].files.push_back(i);
    }
}

std::vector<AlbumGain::Problem> AlbumGain::fileEnded(size_t file, const std::string& output,
                                                     std::unique_ptr<LoudnessMeter> meter,
                                                     int id3v2Version) {
    std::vector<Problem> problems;
    if (file >= albumIndex.size())
        return problems;
    Album& album = albums[albumIndex[file]];
    // Calls are counted, not distinct files, so a file must be reported exactly once, failed ones
    // included; otherwise the album would end too early or not at all.
    ++album.ended;
    album.complete = album.complete && !output.empty() && meter && meter->isStarted();
    outputs[file] = output;
    meters[file] = std::move(meter);
    if (album.ended < album.files.size())
        return problems;

    std::vector<const LoudnessMeter*> albumMeters;
    for (size_t member : album.files)
        albumMeters.push_back(meters[member].get());
    const LoudnessMeter::Result result =
        album.complete ? LoudnessMeter::albumResult(albumMeters) : LoudnessMeter::Result();
    // The meters are needed no further once the album result is computed, so their memory goes
    // before the tags are written.
    for (size_t member : album.files)
        meters[member].reset();
    if (!album.complete || !result.measured) {
        // Told once, with the file that ended the album.
        if (!output.empty())
            problems.push_back({file, album.complete ? ReplayGainTags::notMeasuredAlbumText
                                                     : ReplayGainTags::partAlbumText});
        return problems;
    }
    album.result = result;
    TagWriter::Options options;
    // Any version other than 3 is written as 4.
    options.id3v2Version = id3v2Version == 3 ? 3 : 4;
    options.pictures = false;
    // A failed write is noted for its file, and the remaining outputs still get their tags.
    for (size_t member : album.files) {
        const TagFormat::Kind kind = TagFormat::detect(outputs[member]);
        TagSet tags;
        ReplayGainTags::addAlbum(tags, kind, result);
        std::string error;
        if (!TagWriter::write(outputs[member], kind, tags, options, error))
            problems.push_back({member, "no album gain: " + error});
    }
    return problems;
}

LoudnessMeter::Result AlbumGain::albumResult(size_t file) const {
    return file < albumIndex.size() ? albums[albumIndex[file]].result : LoudnessMeter::Result();
}
