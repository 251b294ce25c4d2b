/*
 * Recognises an audio file's tag format from its leading bytes and creates the TagLib file object
 * that handles it. detect steps over ID3v2 tags at the front, then compares the 64 bytes behind
 * them with known signatures; whether a tag was skipped decides some of the results. The kind it
 * returns is passed to open, which works from a file name or from a stream and gives null for
 * none.
 */
#include "TagFormat.h"

#include "Id3FrontFile.h"
#include "InputFile.h"

#include <taglib/id3v2framefactory.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Bytes 0-63 of the data after any ID3v2 tags at the start, and whether there was one.
struct FileStart {
    std::array<unsigned char, 64> bytes{};
    // Bytes actually read; the rest of the array stays zero and must not be taken for file data.
    size_t size = 0;
    bool hasId3v2 = false;
};

// The comparison is refused when the text would run past the bytes read, so a short file simply
// does not match.
bool startsWith(const FileStart& start, size_t offset, const char* text) {
    const size_t length = std::strlen(text);
    return offset + length <= start.size &&
           std::memcmp(start.bytes.data() + offset, text, length) == 0;
}

FileStart readStart(InputFile& file) {
    FileStart start;
    int64_t offset = 0;
    // Several tags may follow each other; a few rounds are enough for real files.
    for (int round = 0; round < 4; ++round) {
        unsigned char header[10];
        // Each size byte carries 7 bits, so a set top bit means this is not a valid tag header and
        // the skipping stops.
        if (file.read(offset, header, 10) != 10 || std::memcmp(header, "ID3", 3) != 0 ||
            ((header[6] | header[7] | header[8] | header[9]) & 0x80))
            break;
        // Size bytes 0, 0, 2, 1 give 2 x 128 + 1 = 257. The size leaves out the 10-byte header and
        // the optional 10-byte footer flagged by 0x10, so the next data starts 267 bytes further
        // on, or 277 with a footer.
        const int64_t size = (int64_t(header[6]) << 21) | (int64_t(header[7]) << 14) |
                             (int64_t(header[8]) << 7) | int64_t(header[9]);
        offset += 10 + size + ((header[5] & 0x10) ? 10 : 0);
        start.hasId3v2 = true;
    }
    const int64_t got = file.read(offset, start.bytes.data(), start.bytes.size());
    start.size = got > 0 ? size_t(got) : 0;
    return start;
}

// Eleven set bits alone are easily met by chance, so the reserved values of the four header fields
// are rejected too. FF FB 90 passes with layer bits 1, version bits 3, bitrate index 9 and rate
// index 0. ADTS AAC such as FF F1 has layer bits 0 and fails here, which leaves it to isAac.
bool isMpegAudioSync(const FileStart& start) {
    if (start.size < 4 || start.bytes[0] != 0xFF || (start.bytes[1] & 0xE0) != 0xE0)
        return false;
    const int layer = (start.bytes[1] >> 1) & 3;
    const int version = (start.bytes[1] >> 3) & 3;
    const int bitrate = start.bytes[2] >> 4;
    const int rate = (start.bytes[2] >> 2) & 3;
    return layer != 0 && version != 1 && bitrate != 15 && rate != 3;
}

// The mask ignores the MPEG version bit and the checksum bit but demands layer bits 0, so the
// second byte may be F0, F1, F8 or F9.
bool isAac(const FileStart& start) {
    return startsWith(start, 0, "ADIF") ||
           (start.size >= 2 && start.bytes[0] == 0xFF && (start.bytes[1] & 0xF6) == 0xF0);
}

TagFormat::Kind oggKind(const FileStart& start) {
    // The first page's header is 27 bytes plus one byte per segment; its first packet follows.
    if (start.size < 27)
        return TagFormat::none;
    // Byte 26 is the segment count. With one segment the packet starts at 28; if a long segment
    // table pushes the signature beyond the 64 bytes read, the result is none.
    const size_t packet = 27 + start.bytes[26];
    if (startsWith(start, packet, "\x01vorbis"))
        return TagFormat::oggVorbis;
    if (startsWith(start, packet, "OpusHead"))
        return TagFormat::oggOpus;
    // The literal is split because the F of FLAC would otherwise be read as another hex digit of
    // the escape.
    if (startsWith(start, packet,
                   "\x7F"
                   "FLAC"))
        return TagFormat::oggFlac;
    if (startsWith(start, packet, "Speex   "))
        return TagFormat::oggSpeex;
    return TagFormat::none;
}

constexpr unsigned char asfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

} // namespace

TagFormat::Kind TagFormat::detect(const std::string& filename) {
    InputFile file;
    return file.open(filename) ? detect(file) : none;
}

TagFormat::Kind TagFormat::detect(InputFile& file) {
    const FileStart start = readStart(file);
    if (startsWith(start, 0, "fLaC"))
        return flac;
    if (startsWith(start, 0, "OggS"))
        return oggKind(start);
    if (startsWith(start, 0, "MAC "))
        return ape;
    // Behind an ID3v2 tag, WAV and AIFF give none and not id3Front, so no tag file is opened for
    // them. The other signatures ignore the skipped tag.
    if (startsWith(start, 0, "RIFF") && startsWith(start, 8, "WAVE"))
        return start.hasId3v2 ? none : wav;
    if (startsWith(start, 0, "FORM") &&
        (startsWith(start, 8, "AIFF") || startsWith(start, 8, "AIFC")))
        return start.hasId3v2 ? none : aiff;
    if (start.size >= 16 && std::memcmp(start.bytes.data(), asfHeaderGuid, 16) == 0)
        return asf;
    // An MP4 file begins with the 4-byte size of its first box, so the box type stands at offset
    // 4.
    if (startsWith(start, 4, "ftyp"))
        return mp4;
    if (startsWith(start, 0, "wvpk"))
        return wavPack;
    if (startsWith(start, 0, "MPCK") || startsWith(start, 0, "MP+"))
        return musepack;
    if (startsWith(start, 0, "TTA1"))
        return trueAudio;
    if (isMpegAudioSync(start))
        return mpeg;
    // AAC without a tag in front gives none, so open creates nothing for it.
    if (isAac(start))
        return start.hasId3v2 ? id3Front : none;
    // An ID3v2 tag in front of something else: the tag is all that can be read or kept.
    return start.hasId3v2 ? id3Front : none;
}

// The false arguments turn off reading of the audio properties, which saves scanning the audio
// when only tags are wanted. The caller owns the result. A non-null pointer does not show that the
// file could be opened or parsed; TagLib reports that through the object.
std::unique_ptr<TagLib::File> TagFormat::open(Kind kind, const std::string& filename) {
    const char* name = filename.c_str();
    switch (kind) {
    case mpeg:
        return std::make_unique<TagLib::MPEG::File>(name, false);
    case id3Front:
        return std::make_unique<Id3FrontFile>(name);
    case flac:
        return std::make_unique<TagLib::FLAC::File>(name, false);
    case oggVorbis:
        return std::make_unique<TagLib::Ogg::Vorbis::File>(name, false);
    case oggOpus:
        return std::make_unique<TagLib::Ogg::Opus::File>(name, false);
    case oggFlac:
        return std::make_unique<TagLib::Ogg::FLAC::File>(name, false);
    case oggSpeex:
        return std::make_unique<TagLib::Ogg::Speex::File>(name, false);
    case ape:
        return std::make_unique<TagLib::APE::File>(name, false);
    case asf:
        return std::make_unique<TagLib::ASF::File>(name, false);
    case wav:
        return std::make_unique<TagLib::RIFF::WAV::File>(name, false);
    case aiff:
        return std::make_unique<TagLib::RIFF::AIFF::File>(name, false);
    case mp4:
        return std::make_unique<TagLib::MP4::File>(name, false);
    case wavPack:
        return std::make_unique<TagLib::WavPack::File>(name, false);
    case musepack:
        return std::make_unique<TagLib::MPC::File>(name, false);
    case trueAudio:
        return std::make_unique<TagLib::TrueAudio::File>(name, false);
    case none:
        break;
    }
    return nullptr;
}

// Same mapping as the overload above, so a new kind needs a case in both. TagLib does not take
// ownership of the stream, which must outlive the returned file.
std::unique_ptr<TagLib::File> TagFormat::open(Kind kind, TagLib::IOStream* stream) {
    using TagLib::ID3v2::FrameFactory;
    switch (kind) {
    case mpeg:
        return std::make_unique<TagLib::MPEG::File>(stream, FrameFactory::instance(), false);
    case id3Front:
        return std::make_unique<Id3FrontFile>(stream);
    case flac:
        return std::make_unique<TagLib::FLAC::File>(stream, FrameFactory::instance(), false);
    case oggVorbis:
        return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
    case oggOpus:
        return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
    case oggFlac:
        return std::make_unique<TagLib::Ogg::FLAC::File>(stream, false);
    case oggSpeex:
        return std::make_unique<TagLib::Ogg::Speex::File>(stream, false);
    case ape:
        return std::make_unique<TagLib::APE::File>(stream, false);
    case asf:
        return std::make_unique<TagLib::ASF::File>(stream, false);
    case wav:
        return std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
    case aiff:
        return std::make_unique<TagLib::RIFF::AIFF::File>(stream, false);
    case mp4:
        return std::make_unique<TagLib::MP4::File>(stream, false);
    case wavPack:
        return std::make_unique<TagLib::WavPack::File>(stream, false);
    case musepack:
        return std::make_unique<TagLib::MPC::File>(stream, false);
    case trueAudio:
        return std::make_unique<TagLib::TrueAudio::File>(stream, false);
    case none:
        break;
    }
    return nullptr;
}

// The kind is used directly as an index with no range check, so the names must stay in the order
// of the enum's values, and a new kind needs its name at the matching place.
const char* TagFormat::name(Kind kind) {
    static constexpr const char* names[] = {
        "none",     "MPEG",    "ID3v2",          "FLAC",      "Ogg Vorbis", "Opus",
        "Ogg FLAC", "Speex",   "Monkey's Audio", "ASF",       "WAV",        "AIFF",
        "MP4",      "WavPack", "Musepack",       "True Audio"};
    return names[kind];
}
