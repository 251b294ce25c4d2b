#include "TagReader.h"

#include "Id3FrontFile.h"
#include "Id3v1Genres.h"
#include "InputFile.h"
#include "InputFileStream.h"
#include "TagSet.h"
#include "Utf8Text.h"
#include "tvTrackInfo.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdlib>

using namespace TagLib;

namespace {

// TagLib keeps a text as UTF-16 code units and makes nothing of one that holds a lone
// surrogate (a damaged UTF-16 frame); here such a unit becomes U+FFFD and the rest is kept.
std::string utf8(const String& text) {
    const std::wstring units = text.toWString();
    std::string bytes;
    bytes.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        auto point = char32_t(units[i]);
        const bool pair = point >= 0xD800 && point < 0xDC00 && i + 1 < units.size() &&
                          units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        if (pair)
            point = 0x10000 + ((point - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
        Utf8Text::append(bytes, point);
    }
    return bytes;
}

// Adds the fields of one tag; keys the set already holds (from a tag read before, which
// takes precedence) are left as they are.
void addProperties(const PropertyMap& properties, TagSet& tags) {
    for (const auto& [key, values] : properties) {
        const std::string name = utf8(key);
        if (tags.find(name))
            continue;
        for (const String& value : values)
            tags.add(name, utf8(value));
    }
}

// The MIME type of image bytes, for containers that do not store one.
std::string imageMime(const ByteVector& data) {
    if (data.startsWith(ByteVector("\xFF\xD8\xFF", 3)))
        return "image/jpeg";
    if (data.startsWith("\x89PNG"))
        return "image/png";
    if (data.startsWith("GIF8"))
        return "image/gif";
    if (data.startsWith("BM"))
        return "image/bmp";
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return "image/webp";
    return "";
}

// Whether a picture's bytes can be an image: a damaged picture field (a length or terminator
// missing) makes the reader take other bytes of the field, or text, for the image. Bytes that
// begin like no image format known here pass only under a MIME type of another format.
bool looksLikeImage(int type, const String& mime, const ByteVector& data) {
    if (type < 0 || type > 20)
        return false;
    if (!imageMime(data).empty())
        return true;
    static const char* const knownTypes[] = {"IMAGE/JPEG", "IMAGE/JPG", "IMAGE/PNG",
                                             "IMAGE/GIF",  "IMAGE/BMP", "IMAGE/WEBP"};
    const std::string given = utf8(mime.stripWhiteSpace().upper());
    return !given.empty() && std::none_of(std::begin(knownTypes), std::end(knownTypes),
                                          [&](const char* known) { return given == known; });
}

void addPicture(TagSet& tags, int type, const String& mime, const String& description,
                const ByteVector& data) {
    if (!tags.acceptsPicture(data.size()))
        return;
    if (!looksLikeImage(type, mime, data)) {
        tags.noteDropped("a damaged picture of " + std::to_string(data.size()) + " bytes");
        return;
    }
    TagPicture picture;
    picture.type = type;
    picture.mime = utf8(mime);
    picture.description = utf8(description);
    picture.data.assign(data.begin(), data.end());
    tags.addPicture(std::move(picture));
}

void addId3v2Pictures(ID3v2::Tag* tag, TagSet& tags) {
    if (!tag)
        return;
    for (ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<ID3v2::AttachedPictureFrame*>(frame);
        if (!picture)
            continue;
        String mime = picture->mimeType();
        // ID3v2.2 names the format ("JPG", "PNG") where later versions give a MIME type.
        if (!mime.isEmpty() && mime.find("/") < 0)
            mime = imageMime(picture->picture());
        else if (mime.isEmpty())
            mime = imageMime(picture->picture());
        addPicture(tags, int(picture->type()), mime, picture->description(), picture->picture());
    }
}

void addFlacPictures(const List<FLAC::Picture*>& pictures, TagSet& tags) {
    for (const FLAC::Picture* picture : pictures)
        addPicture(tags, int(picture->type()), picture->mimeType(), picture->description(),
                   picture->data());
}

// APEv2 keeps pictures as binary items "Cover Art (Front)" and so on: a description ended by
// a zero byte, then the image.
void addApePictures(APE::Tag* tag, TagSet& tags) {
    if (!tag)
        return;
    static const struct {
        const char* key;
        int type;
    } coverItems[] = {{"COVER ART (FRONT)", 3}, {"COVER ART (BACK)", 4},
                      {"COVER ART (OTHER)", 0}, {"COVER ART (ICON)", 1},
                      {"COVER ART (MEDIA)", 6}, {"COVER ART (LEAFLET)", 5},
                      {"COVER ART (ARTIST)", 8}};
    const APE::ItemListMap& items = tag->itemListMap();
    for (const auto& cover : coverItems) {
        const auto found = items.find(cover.key);
        if (found == items.end() || found->second.type() != APE::Item::Binary)
            continue;
        const ByteVector value = found->second.binaryData();
        const int end = value.find('\0');
        if (end < 0)
            continue;
        const ByteVector image = value.mid(end + 1);
        addPicture(tags, cover.type, imageMime(image), String(value.mid(0, end), String::UTF8),
                   image);
    }
}

// Text attributes TagLib has no key for, as other taggers write them (replaygain_track_gain,
// ...); the technical WM/ ones are left out.
void addAsfAttributes(ASF::Tag* tag, TagSet& tags) {
    for (const auto& [name, list] : tag->attributeListMap()) {
        if (name.startsWith("WM/") || list.isEmpty() ||
            list.front().type() != ASF::Attribute::UnicodeType)
            continue;
        const std::string key = utf8(name.upper());
        // The content description's own fields TagLib has already read under their keys.
        static const char* const described[] = {"TITLE", "AUTHOR", "COPYRIGHT", "DESCRIPTION",
                                                "RATING"};
        const bool isDescribed = std::any_of(std::begin(described), std::end(described),
                                             [&](const char* field) { return key == field; });
        if (key == "AUTHOR") {
            // Several artists: the first in the content description, the others here.
            for (const ASF::Attribute& attribute : list) {
                const std::string artist = utf8(attribute.toString());
                const TagSet::Values* known = tags.find("ARTIST");
                if (!known || std::find(known->begin(), known->end(), artist) == known->end())
                    tags.add("ARTIST", artist);
            }
            continue;
        }
        if (isDescribed || key.find('/') != std::string::npos || tags.find(key))
            continue;
        for (const ASF::Attribute& attribute : list)
            tags.add(key, utf8(attribute.toString()));
    }
}

void addAsfPictures(ASF::Tag* tag, TagSet& tags) {
    if (!tag || !tag->contains("WM/Picture"))
        return;
    for (const ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const ASF::Picture picture = attribute.toPicture();
        if (picture.isValid())
            addPicture(tags, int(picture.type()), picture.mimeType(), picture.description(),
                       picture.picture());
    }
}

// iTunes freeform items TagLib has no key for (REPLAYGAIN_TRACK_GAIN, a tagger's own fields),
// under their names, as the writer puts such keys there. iTunes' technical ones (iTunSMPB's
// encoder delay, iTunNORM's volume) describe this encoding and are left out.
void addMp4Freeform(MP4::Tag* tag, const PropertyMap& properties, TagSet& tags) {
    static const String freeform = "----:com.apple.iTunes:";
    for (const String& item : properties.unsupportedData()) {
        if (!item.startsWith(freeform) || item.size() == freeform.size())
            continue;
        const std::string key = utf8(item.substr(freeform.size()).upper());
        if (key.rfind("ITUN", 0) == 0 || key == "ENCODING PARAMS" || tags.find(key))
            continue;
        for (const String& value : tag->item(item).toStringList())
            tags.add(key, utf8(value));
    }
}

void addMp4Pictures(MP4::Tag* tag, TagSet& tags) {
    if (!tag || !tag->contains("covr"))
        return;
    for (const MP4::CoverArt& cover : tag->item("covr").toCoverArtList()) {
        const char* mime = cover.format() == MP4::CoverArt::PNG    ? "image/png"
                           : cover.format() == MP4::CoverArt::JPEG ? "image/jpeg"
                           : cover.format() == MP4::CoverArt::GIF  ? "image/gif"
                           : cover.format() == MP4::CoverArt::BMP  ? "image/bmp"
                                                                   : "";
        addPicture(tags, 3, *mime ? String(mime) : String(imageMime(cover.data())), String(),
                   cover.data());
    }
}

// TagLib's chunk walk passes over a chunk that runs past the end of the file; when that is an
// INFO list (cut off, or with a damaged size), the fields before the end are still read.
void addCutInfoList(File& file, TagSet& tags) {
    // INFO texts are short; a damaged list in front of the audio is not read to the end.
    constexpr long maxInfoBytes = 1 << 20;
    const long length = file.length();
    long position = 12;
    while (position + 8 <= length) {
        file.seek(position);
        const ByteVector header = file.readBlock(8);
        if (header.size() < 8)
            return;
        const long size = long(header.toUInt(4, false));
        if (size <= length - position - 8) {
            position += 8 + size + (size & 1);
            continue;
        }
        if (header.startsWith("LIST")) {
            const ByteVector list = file.readBlock(std::min(length - position - 8, maxInfoBytes));
            if (list.startsWith("INFO"))
                addProperties(RIFF::Info::Tag(list).properties(), tags);
        }
        return;
    }
}

// "3" with TRACKTOTAL "12" is "3/12", the form every format's track field can hold.
void joinTotal(TagSet& tags, const char* numberKey, std::initializer_list<const char*> totalKeys) {
    for (const char* totalKey : totalKeys) {
        const std::string total = tags.first(totalKey);
        if (total.empty())
            continue;
        const std::string number = tags.first(numberKey);
        if (!number.empty() && number.find('/') == std::string::npos)
            tags.set(numberKey, {number + "/" + total});
        tags.remove(totalKey);
    }
}

void readMpeg(MPEG::File& mpeg, TagSet& tags) {
    if (ID3v2::Tag* tag = mpeg.ID3v2Tag())
        addProperties(tag->properties(), tags);
    if (APE::Tag* tag = mpeg.APETag())
        addProperties(tag->properties(), tags);
    if (ID3v1::Tag* tag = mpeg.ID3v1Tag())
        addProperties(tag->properties(), tags);
    addId3v2Pictures(mpeg.ID3v2Tag(), tags);
    if (tags.pictures().empty())
        addApePictures(mpeg.APETag(), tags);
}

void readFlac(FLAC::File& flac, TagSet& tags) {
    if (Ogg::XiphComment* comment = flac.xiphComment())
        addProperties(comment->properties(), tags);
    if (ID3v2::Tag* tag = flac.ID3v2Tag())
        addProperties(tag->properties(), tags);
    addFlacPictures(flac.pictureList(), tags);
    if (flac.xiphComment())
        addFlacPictures(flac.xiphComment()->pictureList(), tags);
}

void readWav(RIFF::WAV::File& wav, TagSet& tags) {
    if (wav.hasID3v2Tag())
        addProperties(wav.ID3v2Tag()->properties(), tags);
    if (wav.hasInfoTag())
        addProperties(wav.InfoTag()->properties(), tags);
    else
        addCutInfoList(wav, tags);
    if (wav.hasID3v2Tag())
        addId3v2Pictures(wav.ID3v2Tag(), tags);
}

void readKind(File& file, TagFormat::Kind kind, TagSet& tags) {
    switch (kind) {
    case TagFormat::id3Front: {
        ID3v2::Tag* tag = static_cast<Id3FrontFile&>(file).ID3v2Tag();
        addProperties(tag->properties(), tags);
        addId3v2Pictures(tag, tags);
        break;
    }
    case TagFormat::mpeg:
        readMpeg(static_cast<MPEG::File&>(file), tags);
        break;
    case TagFormat::flac:
        readFlac(static_cast<FLAC::File&>(file), tags);
        break;
    case TagFormat::oggVorbis:
    case TagFormat::oggOpus:
    case TagFormat::oggFlac:
    case TagFormat::oggSpeex:
        if (auto* comment = dynamic_cast<Ogg::XiphComment*>(file.tag())) {
            addProperties(comment->properties(), tags);
            addFlacPictures(comment->pictureList(), tags);
        }
        break;
    case TagFormat::ape: {
        auto& ape = static_cast<APE::File&>(file);
        if (APE::Tag* tag = ape.APETag())
            addProperties(tag->properties(), tags);
        if (ID3v1::Tag* tag = ape.ID3v1Tag())
            addProperties(tag->properties(), tags);
        addApePictures(ape.APETag(), tags);
        break;
    }
    case TagFormat::asf: {
        auto* tag = static_cast<ASF::File&>(file).tag();
        if (tag) {
            addProperties(tag->properties(), tags);
            addAsfAttributes(tag, tags);
        }
        addAsfPictures(tag, tags);
        break;
    }
    case TagFormat::wav:
        readWav(static_cast<RIFF::WAV::File&>(file), tags);
        break;
    case TagFormat::aiff: {
        auto& aiff = static_cast<RIFF::AIFF::File&>(file);
        if (aiff.hasID3v2Tag()) {
            addProperties(aiff.tag()->properties(), tags);
            addId3v2Pictures(aiff.tag(), tags);
        }
        break;
    }
    case TagFormat::mp4: {
        auto* tag = static_cast<MP4::File&>(file).tag();
        if (tag) {
            const PropertyMap properties = tag->properties();
            addProperties(properties, tags);
            addMp4Freeform(tag, properties, tags);
        }
        addMp4Pictures(tag, tags);
        break;
    }
    case TagFormat::wavPack:
    case TagFormat::musepack:
    case TagFormat::trueAudio:
        addProperties(file.properties(), tags);
        break;
    case TagFormat::none:
        break;
    }
}

} // namespace

bool TagReader::read(const std::string& filename, TagSet& tags) {
    InputFile file;
    if (!file.open(filename)) {
        tags.clear();
        return false;
    }
    return read(file, tags);
}

bool TagReader::read(InputFile& file, TagSet& tags) {
    return read(file, TagFormat::detect(file), tags);
}

bool TagReader::read(const std::string& filename, TagFormat::Kind kind, TagSet& tags) {
    InputFile input;
    if (input.open(filename))
        return read(input, kind, tags);
    // Not a plain file that opens: TagLib tells what it makes of it.
    tags.clear();
    const std::unique_ptr<File> file = TagFormat::open(kind, filename);
    return file && readFile(*file, kind, tags);
}

bool TagReader::read(InputFile& input, TagFormat::Kind kind, TagSet& tags) {
    tags.clear();
    InputFileStream stream(input);
    const std::unique_ptr<File> file = TagFormat::open(kind, &stream);
    return file && readFile(*file, kind, tags);
}

bool TagReader::readFile(File& file, TagFormat::Kind kind, TagSet& tags) {
    if (!file.isValid()) {
        tags.noteDropped(std::string("the ") + TagFormat::name(kind) + " tags could not be read");
        return false;
    }
    readKind(file, kind, tags);
    joinTotal(tags, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
    joinTotal(tags, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"});
    return true;
}

void TagReader::addTrackInfo(const tvTrackInfo& info, TagSet& tags) {
    static const struct {
        TrackTextType type;
        const char* key;
    } fields[] = {{textTitle, "TITLE"}, {textArtist, "ARTIST"},   {textAlbum, "ALBUM"},
                  {textYear, "DATE"},   {textComment, "COMMENT"}, {textTrack, "TRACKNUMBER"},
                  {textGenre, "GENRE"}};
    for (const auto& field : fields) {
        std::string text;
        info.getTextInfo(field.type, text);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
            text.pop_back();
        if (text.empty())
            continue;
        if (field.type == textGenre) {
            const char* genre = Id3v1Genres::nameOf(std::atoi(text.c_str()));
            if (!genre)
                continue;
            text = genre;
        } else if ((field.type == textYear || field.type == textTrack) &&
                   std::atoi(text.c_str()) <= 0) {
            continue;
        }
        if (!tags.find(field.key))
            tags.add(field.key, Utf8Text::toUtf8(text));
    }
}
