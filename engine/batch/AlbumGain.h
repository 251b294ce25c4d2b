#pragma once

#include "LoudnessMeter.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TagSet;

// The albums of a batch for their album gain, and their tags once each is complete. An album
// is the files that share album and album artist tags and a source folder, or the whole
// batch. Files end in any order (parallel jobs); each album's tags go into its outputs when
// its last file has ended, and only when every file of it was converted and measured: a gain
// over part of an album would be wrong for the whole.
class AlbumGain {
public:
    using TagSource = std::function<void(const std::string& file, TagSet& tags)>;

    AlbumGain(const std::vector<std::string>& files, bool wholeBatch, const TagSource& readTags);

    // The album's index for each file; files of one album have the same.
    size_t albumOf(size_t file) const { return albumIndex[file]; }
    size_t albumCount() const { return albums.size(); }

    // A problem with one file's album tags, for the batch's report.
    struct Problem {
        size_t file;
        std::string text;
    };
    // One file has ended: output is empty when it was not converted, meter null when it was
    // not measured. When this was the album's last file, the album tags are written into each
    // of its outputs (with this ID3v2 version); answers what went wrong.
    std::vector<Problem> fileEnded(size_t file, const std::string& output,
                                   std::unique_ptr<LoudnessMeter> meter, int id3v2Version);
    // The album's values once its tags were written; measured is false before that.
    LoudnessMeter::Result albumResult(size_t file) const;

private:
    struct Album {
        std::vector<size_t> files;
        size_t ended = 0;
        bool complete = true; // every file so far converted and measured
        LoudnessMeter::Result result;
    };
    std::vector<size_t> albumIndex;
    std::vector<Album> albums;
    std::vector<std::string> outputs;
    std::vector<std::unique_ptr<LoudnessMeter>> meters; // held until the album is done
};
