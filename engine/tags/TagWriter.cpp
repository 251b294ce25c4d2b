/*
 * Puts a tag set into an existing audio file through TagLib. The write method opens the file as
 * the given kind, and save hands its tag to the routine for that container. Those routines lay the
 * set's fields over what the tag already holds, then add the pictures if the options ask for them,
 * all in memory until TagLib's own save call changes the file. The last three methods need no
 * file: they turn the set, or one picture, into comment pairs, an ID3v2 block or a base64 text,
 * with the same helpers where these fit.
 */
#include "TagWriter.h"

#include "Id3FrontFile.h"
#include "TagSet.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

using namespace TagLib;

namespace {

// The encoding has to be named: TagLib takes a std::string as Latin-1 by default, which would turn
// the two bytes of "é" into two characters.
String text(const std::string& utf8) {
    return String(utf8, String::UTF8);
}

std::string utf8Lower(std::string key) {
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// The length is narrowed to TagLib's unsigned int, which holds it for any picture from a TagSet,
// as those end at 16,000,000 bytes.
ByteVector bytes(const std::vector<unsigned char>& data) {
    return ByteVector(reinterpret_cast<const char*>(data.data()),
                      static_cast<unsigned int>(data.size()));
}

// "3/12" split for Vorbis comments, which name the total on its own (TRACKTOTAL).
void splitTotal(PropertyMap& map, const char* numberKey, const char* totalKey) {
    // Only the first value counts: "3/12" leaves TRACKNUMBER "3" and puts TRACKTOTAL "12" over any
    // total already there.
    if (!map.contains(numberKey) || map[numberKey].isEmpty())
        return;
    const String number = map[numberKey].front();
    // Both a missing slash (-1) and a leading one (0, as in "/12") leave the field as it is. "3/"
    // becomes "3", and a total already in the map stays.
    const int slash = number.find("/");
    if (slash <= 0)
        return;
    const String total = number.substr(slash + 1);
    map.replace(numberKey, StringList(number.substr(0, slash)));
    if (!total.isEmpty())
        map.replace(totalKey, StringList(total));
}

// The set's fields over the ones a tag already holds: a key of the set replaces the values
// the output module wrote under it; every other key in the tag stays, unless the options
// remove it.
PropertyMap merged(PropertyMap existing, const TagSet& tags, bool xiph,
                   const TagWriter::Options& options) {
    // Taken out first, so that a key of the set stays.
    for (const std::string& key : options.removed)
        existing.erase(text(key));
    // The whole list of a key is exchanged, not extended: ARTIST {A} in the tag and {B, C} in the
    // set give {B, C}.
    for (const auto& [key, values] : tags.fields()) {
        StringList list;
        for (const std::string& value : values)
            list.append(text(value));
        existing.replace(text(key), list);
    }
    // Splitting waits for the merge, so that a "3/12" is split whether it came from the tag or the
    // set, and its total wins over an older TRACKTOTAL.
    if (xiph) {
        splitTotal(existing, "TRACKNUMBER", "TRACKTOTAL");
        splitTotal(existing, "DISCNUMBER", "DISCTOTAL");
    }
    return existing;
}

// The caller owns the result. A FLAC file or Xiph comment takes it over in addPicture; anyone else
// must delete it.
FLAC::Picture* flacPicture(const TagPicture& source) {
    auto* picture = new FLAC::Picture;
    picture->setType(FLAC::Picture::Type(source.type));
    picture->setMimeType(text(source.mime));
    picture->setDescription(text(source.description));
    picture->setData(bytes(source.data));
    return picture;
}

// TagLib names these TXXX frames in capitals; MusicBrainz Picard, mutagen and the players
// that look them up by name use this spelling.
void spellUserTextNames(ID3v2::Tag* tag) {
    static const char* const names[] = {
        "MusicBrainz Album Id",         "MusicBrainz Artist Id",
        "MusicBrainz Album Artist Id",  "MusicBrainz Album Release Country",
        "MusicBrainz Album Status",     "MusicBrainz Album Type",
        "MusicBrainz Release Group Id", "MusicBrainz Release Track Id",
        "MusicBrainz Work Id",          "Acoustid Id",
        "Acoustid Fingerprint",         "MusicIP PUID"};
    for (ID3v2::Frame* frame : tag->frameList("TXXX")) {
        auto* userText = dynamic_cast<ID3v2::UserTextIdentificationFrame*>(frame);
        if (!userText)
            continue;
        // Both sides are compared in capitals, so any spelling of a listed name is brought to the
        // one above. Other TXXX frames, such as those for ReplayGain, keep their description.
        const String upper = userText->description().upper();
        for (const char* name : names)
            if (upper == String(name).upper())
                userText->setDescription(name);
    }
}

// Serves every container that holds an ID3v2 tag, and renderId3v2 with a tag that starts empty.
void writeId3v2(ID3v2::Tag* tag, const TagSet& tags, const TagWriter::Options& options) {
    const bool pictures = options.pictures;
    tag->setProperties(merged(tag->properties(), tags, false, options));
    // Has to follow setProperties, which creates the frames with the names in capitals.
    spellUserTextNames(tag);
    // TagLib names plain lyrics "LYRICS"; players and taggers expect no description there.
    for (ID3v2::Frame* frame : tag->frameList("USLT")) {
        auto* lyrics = dynamic_cast<ID3v2::UnsynchronizedLyricsFrame*>(frame);
        if (lyrics && lyrics->description() == "LYRICS")
            lyrics->setDescription(String());
    }
    // Without pictures in the set, the ones already in the tag are kept; they are removed only
    // when there are others to take their place.
    if (!pictures || tags.pictures().empty())
        return;
    tag->removeFrames("APIC");
    for (const TagPicture& source : tags.pictures()) {
        auto* frame = new ID3v2::AttachedPictureFrame;
        // This is the encoding of the description, which may hold characters Latin-1 lacks.
        frame->setTextEncoding(String::UTF8);
        frame->setType(ID3v2::AttachedPictureFrame::Type(source.type));
        frame->setMimeType(text(source.mime));
        frame->setDescription(text(source.description));
        frame->setPicture(bytes(source.data));
        // The tag owns the frame from here on and deletes it.
        tag->addFrame(frame);
    }
}

void writeXiph(Ogg::XiphComment* comment, const TagSet& tags, const TagWriter::Options& options) {
    const bool pictures = options.pictures;
    comment->setProperties(merged(comment->properties(), tags, true, options));
    if (!pictures || tags.pictures().empty())
        return;
    // addPicture appends, so the old pictures would otherwise stay beside the new ones.
    comment->removeAllPictures();
    for (const TagPicture& source : tags.pictures())
        comment->addPicture(flacPicture(source));
}

void writeAsf(ASF::Tag* tag, const TagSet& tags, const TagWriter::Options& options) {
    const bool pictures = options.pictures;
    PropertyMap map = merged(tag->properties(), tags, false, options);
    // The content description holds one text per field: several artists are joined as
    // Windows Media Player shows them.
    for (const char* key : {"TITLE", "ARTIST", "COPYRIGHT", "COMMENT"})
        if (map.contains(key) && map[key].size() > 1)
            map.replace(key, StringList(map[key].toString("; ")));
    // The result holds the fields TagLib has no ASF attribute for; they are written further down.
    const PropertyMap unsupported = tag->setProperties(map);
    // The content description holds these; the encoder also wrote them as attributes (one
    // spelled "title"), which readers would show as second, shortened values.
    for (const char* name : {"TITLE", "AUTHOR", "COPYRIGHT", "DESCRIPTION", "RATING"}) {
        // The names are gathered first because removeItem changes the map the loop walks through.
        // Comparing in capitals finds every spelling, "title" as well as "Title".
        StringList spellings;
        for (const auto& [attribute, unused] : tag->attributeListMap())
            if (attribute.upper() == name)
                spellings.append(attribute);
        for (const String& attribute : spellings)
            tag->removeItem(attribute);
    }
    // Attributes of their own (below) are outside the property map.
    for (const std::string& key : options.removed) {
        StringList spellings;
        for (const auto& [attribute, unused] : tag->attributeListMap())
            if (attribute.upper() == text(key).upper())
                spellings.append(attribute);
        for (const String& attribute : spellings)
            tag->removeItem(attribute);
    }
    // Keys without a Windows Media name (REPLAYGAIN_*, ...) go in as attributes of their own.
    for (const auto& [key, values] : unsupported) {
        ASF::AttributeList list;
        for (const String& value : values)
            list.append(ASF::Attribute(value));
        String name = key;
        // REPLAYGAIN_TRACK_GAIN is stored as "replaygain_track_gain". TagReader puts attribute
        // names back into capitals, so the key survives a round trip.
        if (key.startsWith("REPLAYGAIN_"))
            name = String(text(utf8Lower(key.to8Bit(true))));
        tag->setAttribute(name, list);
    }
    if (!pictures || tags.pictures().empty())
        return;
    ASF::AttributeList list;
    for (const TagPicture& source : tags.pictures()) {
        ASF::Picture picture;
        picture.setType(ASF::Picture::Type(source.type));
        picture.setMimeType(text(source.mime));
        picture.setDescription(text(source.description));
        picture.setPicture(bytes(source.data));
        list.append(ASF::Attribute(picture));
    }
    // Setting the attribute replaces its whole list, and with it the pictures that were there.
    tag->setAttribute("WM/Picture", list);
}

void writeMp4(MP4::Tag* tag, const TagSet& tags, const TagWriter::Options& options) {
    const bool pictures = options.pictures;
    // As in writeAsf, what TagLib cannot map comes back and is stored by name below.
    const PropertyMap unsupported =
        tag->setProperties(merged(tag->properties(), tags, false, options));
    // Freeform items (below) are outside the property map.
    for (const std::string& key : options.removed)
        tag->removeItem("----:com.apple.iTunes:" + text(key));
    // Keys without an atom of their own are iTunes freeform items, as other taggers write them.
    for (const auto& [key, values] : unsupported)
        tag->setItem("----:com.apple.iTunes:" + key, MP4::Item(values));
    if (!pictures || tags.pictures().empty())
        return;
    MP4::CoverArtList covers;
    for (const TagPicture& source : tags.pictures()) {
        // The cover's format comes from the MIME type alone, without a look at the bytes. Any type
        // not listed, WebP or an empty one included, is labelled JPEG.
        const MP4::CoverArt::Format format = source.mime == "image/png"   ? MP4::CoverArt::PNG
                                             : source.mime == "image/gif" ? MP4::CoverArt::GIF
                                             : source.mime == "image/bmp" ? MP4::CoverArt::BMP
                                                                          : MP4::CoverArt::JPEG;
        covers.append(MP4::CoverArt(format, bytes(source.data)));
    }
    // A cover item has no room for a picture type or description, so these are lost; TagReader
    // gives each cover type 3.
    tag->setItem("covr", MP4::Item(covers));
}

void writeApe(APE::Tag* tag, const TagSet& tags, const TagWriter::Options& options) {
    const bool pictures = options.pictures;
    tag->setProperties(merged(tag->properties(), tags, false, options));
    if (!pictures)
        return;
    // Pictures other than front and back covers are skipped. Items are keyed by name, so of two
    // front covers the later one remains, and an old cover stays unless one of its own kind
    // replaces it.
    for (const TagPicture& source : tags.pictures()) {
        const char* key = source.type == 3   ? "Cover Art (Front)"
                          : source.type == 4 ? "Cover Art (Back)"
                                             : nullptr;
        if (!key)
            continue;
        // The layout addApePictures reads back: the description, a zero byte, the image. "Front"
        // takes 5 bytes, so its image starts at offset 6; with no description the zero byte comes
        // first.
        ByteVector value = text(source.description).data(String::UTF8);
        value.append('\0');
        value.append(bytes(source.data));
        // The last argument marks the item as binary; TagReader passes over cover items of another
        // type.
        APE::Item item(key, value, true);
        tag->setItem(key, item);
    }
}

// Only 3 selects ID3v2.3; any other number gives ID3v2.4.
ID3v2::Version id3Version(const TagWriter::Options& options) {
    return options.id3v2Version == 3 ? ID3v2::v3 : ID3v2::v4;
}

// The static casts rely on the file having been opened by TagFormat::open with this same kind; a
// different kind would make them undefined behaviour.
bool save(File& file, TagFormat::Kind kind, const TagSet& tags, const TagWriter::Options& options) {
    const bool pictures = options.pictures;
    switch (kind) {
    case TagFormat::id3Front: {
        auto& front = static_cast<Id3FrontFile&>(file);
        writeId3v2(front.ID3v2Tag(), tags, options);
        return front.save(id3Version(options));
    }
    case TagFormat::mpeg: {
        auto& mpeg = static_cast<MPEG::File&>(file);
        // The true argument creates the tag when the file has none, so the pointer can be used
        // unchecked.
        writeId3v2(mpeg.ID3v2Tag(true), tags, options);
        // Only the ID3v2 tag: an ID3v1 tag the encoder wrote at the end stays as it is.
        return mpeg.save(MPEG::File::ID3v2, File::StripNone, id3Version(options),
                         File::DoNotDuplicate);
    }
    case TagFormat::flac: {
        auto& flac = static_cast<FLAC::File&>(file);
        Ogg::XiphComment* comment = flac.xiphComment(true);
        // Not left to writeXiph, because that puts pictures inside the comment, while a FLAC file
        // keeps them in metadata blocks of its own.
        comment->setProperties(merged(comment->properties(), tags, true, options));
        if (pictures && !tags.pictures().empty()) {
            flac.removePictures();
            for (const TagPicture& source : tags.pictures())
                flac.addPicture(flacPicture(source));
        }
        return flac.save();
    }
    case TagFormat::oggVorbis:
    case TagFormat::oggOpus:
    case TagFormat::oggFlac:
    case TagFormat::oggSpeex: {
        // The file offers its tag only as the base class. If it is no Xiph comment, false makes
        // write report a failure.
        auto* comment = dynamic_cast<Ogg::XiphComment*>(file.tag());
        if (!comment)
            return false;
        writeXiph(comment, tags, options);
        return file.save();
    }
    case TagFormat::asf:
        writeAsf(static_cast<ASF::File&>(file).tag(), tags, options);
        return file.save();
    case TagFormat::wav: {
        auto& wav = static_cast<RIFF::WAV::File&>(file);
        RIFF::Info::Tag* info = wav.InfoTag();
        // A WAV file gets its fields twice, in the INFO list and in the ID3v2 tag; the pictures go
        // into the latter only.
        info->setProperties(merged(info->properties(), tags, false, options));
        // TagLib takes only plain numbers here; INFO dates are "2004-05-06" and the track
        // stands without its total.
        if (const TagSet::Values* date = tags.find("DATE"))
            info->setFieldText("ICRD", text(date->front()));
        // Must come after setProperties, which would overwrite the field. "3/12" is stored as "3",
        // and a text without a slash whole. front() needs no check, since TagSet holds no key
        // without a value.
        if (const TagSet::Values* track = tags.find("TRACKNUMBER"))
            info->setFieldText("IPRT", text(track->front().substr(0, track->front().find('/'))));
        writeId3v2(wav.ID3v2Tag(), tags, options);
        return wav.save(RIFF::WAV::File::AllTags, File::StripNone, id3Version(options));
    }
    case TagFormat::aiff: {
        auto& aiff = static_cast<RIFF::AIFF::File&>(file);
        writeId3v2(aiff.tag(), tags, options);
        return aiff.save(id3Version(options));
    }
    case TagFormat::mp4:
        writeMp4(static_cast<MP4::File&>(file).tag(), tags, options);
        return file.save();
    case TagFormat::ape: {
        auto& ape = static_cast<APE::File&>(file);
        writeApe(ape.APETag(true), tags, options);
        return ape.save();
    }
    case TagFormat::wavPack:
    case TagFormat::musepack:
    case TagFormat::trueAudio:
        // These kinds go through TagLib's general property interface, which carries text only: the
        // set's pictures are not written, and no error reports it.
        file.setProperties(merged(file.properties(), tags, false, options));
        return file.save();
    case TagFormat::none:
        break;
    }
    return true;
}

} // namespace

bool TagWriter::write(const std::string& filename, TagFormat::Kind kind, const TagSet& tags,
                      const Options& options, std::string& error) {
    // Having no container to write to counts as success, and error is left untouched.
    if (kind == TagFormat::none)
        return true;
    const std::unique_ptr<File> file = TagFormat::open(kind, filename);
    if (!file || !file->isValid()) {
        error =
            std::string("the ") + TagFormat::name(kind) + " file could not be opened for its tags";
        return false;
    }
    // TagFormat::open falls back to read-only access when the file is not writable, so a
    // successful open does not yet mean the tags can be saved.
    if (file->readOnly()) {
        error = "the file is read-only: its tags could not be written";
        return false;
    }
    if (!save(*file, kind, tags, options)) {
        error = std::string("the tags could not be written into the ") + TagFormat::name(kind) +
                " file";
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>>
TagWriter::vorbisComments(const TagSet& tags, const std::string& key,
                          const std::vector<std::string>& values) {
    // The key must be in capitals, as TagSet stores it. For other keys totalKey stays null, which
    // keeps an ARTIST "AC/DC" in one piece.
    const char* totalKey = key == "TRACKNUMBER"  ? "TRACKTOTAL"
                           : key == "DISCNUMBER" ? "DISCTOTAL"
                                                 : nullptr;
    std::vector<std::pair<std::string, std::string>> comments;
    for (const std::string& value : values) {
        const size_t slash = value.find('/');
        if (totalKey && slash != std::string::npos && slash > 0) {
            comments.emplace_back(key, value.substr(0, slash));
            // "3/12" gives TRACKNUMBER "3" and TRACKTOTAL "12". A total the set holds under its
            // own key takes precedence, as it would otherwise appear twice. "/12" passes unchanged
            // through the branch below.
            if (slash + 1 < value.size() && !tags.find(totalKey))
                comments.emplace_back(totalKey, value.substr(slash + 1));
        } else {
            comments.emplace_back(key, value);
        }
    }
    return comments;
}

std::string TagWriter::renderId3v2(const TagSet& tags, const Options& options) {
    ID3v2::Tag tag;
    // The tag is new, so merged has nothing to keep or remove and the result holds the set's
    // content alone.
    writeId3v2(&tag, tags, options);
    if (tag.isEmpty())
        return {};
    const ByteVector rendered = tag.render(id3Version(options));
    // The size is passed because the rendered tag contains zero bytes, at which a plain C string
    // would end.
    return std::string(rendered.data(), rendered.size());
}

std::string TagWriter::vorbisPictureComment(const TagPicture& source) {
    // No tag takes this picture over, so it is freed here. Its rendered form is the FLAC picture
    // block, type, MIME type and description included, and base64 makes it fit a text comment.
    const std::unique_ptr<FLAC::Picture> picture(flacPicture(source));
    const ByteVector encoded = picture->render().toBase64();
    return std::string(encoded.data(), encoded.size());
}
