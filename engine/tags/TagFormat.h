#pragma once

#include <memory>
#include <string>

class InputFile;

namespace TagLib {
class File;
class IOStream;
} // namespace TagLib

// The kind of tag container a file is, found from its first bytes (not its name, which may
// be wrong), and the TagLib file object that reads and writes it.
class TagFormat {
public:
    enum Kind {
        none,     // no container TagLib edits (raw PCM, W64, tracker modules, ...)
        mpeg,     // MPEG audio: ID3v2, APEv2, ID3v1
        id3Front, // only an ID3v2 tag in front of other data (ADTS or ADIF AAC)
        flac,
        oggVorbis,
        oggOpus,
        oggFlac,
        oggSpeex,
        ape,
        asf,
        wav,
        aiff,
        mp4,
        wavPack,
        musepack,
        trueAudio,
    };

    static Kind detect(const std::string& filename);
    static Kind detect(InputFile& file);
    // A TagLib file of that kind opened for reading and writing (read-only when the file is
    // not writable), without reading audio properties; null for none.
    static std::unique_ptr<TagLib::File> open(Kind kind, const std::string& filename);
    // The same over a stream the caller keeps until the file is gone.
    static std::unique_ptr<TagLib::File> open(Kind kind, TagLib::IOStream* stream);
    static const char* name(Kind kind);
};
