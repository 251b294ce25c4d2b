// Tags and pictures carried from every input type into every output type. The sources are
// tagged and the outputs read back by independent tools (mutagen, metaflac, vorbiscomment,
// ffmpeg), so the test does not take TagLib's word for what arrived.

#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TagReader.h"
#include "TagSet.h"
#include "TagWriter.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvModuleBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace SettingsID;

namespace {

// Writes and reads tags with mutagen, naming every field as MusicBrainz Picard does in each
// container. Texts travel as hex so that line breaks and any UTF-8 pass unharmed.
// Tag set file and output: "field<TAB>KEY<TAB>HEX" lines, "picture TYPE MIMEHEX DESCHEX
// FILE|DATAHEX"; the reader also prints "id3version N", "info CHUNKID HEX" (RIFF INFO) and
// "other NAME" for anything it has no key for.
constexpr const char* tagToolScript = R"PY(
import base64, binascii, struct, sys
from mutagen import apev2, id3
from mutagen.aiff import AIFF
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
from mutagen.flac import Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

ID3_TEXT = {'TITLE': 'TIT2', 'ARTIST': 'TPE1', 'ALBUMARTIST': 'TPE2', 'ALBUM': 'TALB',
            'TRACKNUMBER': 'TRCK', 'DISCNUMBER': 'TPOS', 'DATE': 'TDRC', 'GENRE': 'TCON',
            'COMPOSER': 'TCOM'}
ID3_TXXX = {'MUSICBRAINZ_ALBUMID': 'MusicBrainz Album Id',
            'MUSICBRAINZ_ARTISTID': 'MusicBrainz Artist Id'}
ASF_NAMES = {'TITLE': 'Title', 'ARTIST': 'Author', 'ALBUMARTIST': 'WM/AlbumArtist',
             'ALBUM': 'WM/AlbumTitle', 'TRACKNUMBER': 'WM/TrackNumber',
             'DISCNUMBER': 'WM/PartOfSet', 'DATE': 'WM/Year', 'GENRE': 'WM/Genre',
             'COMMENT': 'Description', 'COMPOSER': 'WM/Composer', 'LYRICS': 'WM/Lyrics',
             'MUSICBRAINZ_TRACKID': 'MusicBrainz/Track Id',
             'MUSICBRAINZ_ALBUMID': 'MusicBrainz/Album Id',
             'MUSICBRAINZ_ARTISTID': 'MusicBrainz/Artist Id',
             'REPLAYGAIN_TRACK_GAIN': 'replaygain_track_gain',
             'REPLAYGAIN_TRACK_PEAK': 'replaygain_track_peak'}
APE_NAMES = {'TITLE': 'Title', 'ARTIST': 'Artist', 'ALBUMARTIST': 'Album Artist',
             'ALBUM': 'Album', 'TRACKNUMBER': 'Track', 'DISCNUMBER': 'Disc', 'DATE': 'Year',
             'GENRE': 'Genre', 'COMMENT': 'Comment', 'COMPOSER': 'Composer', 'LYRICS': 'Lyrics'}
APE_COVERS = {3: 'Cover Art (Front)', 4: 'Cover Art (Back)'}

def text(h):
    return '' if h == '-' else binascii.unhexlify(h).decode('utf-8')

def hexed(data):
    return binascii.hexlify(data).decode() or '-'

def load(path):
    fields, pictures = [], []
    for line in open(path, encoding='utf-8').read().splitlines():
        w = line.split('\t') if line.startswith('field') else line.split(' ')
        if w[0] == 'field':
            if fields and fields[-1][0] == w[1]:
                fields[-1][1].append(text(w[2]))
            else:
                fields.append((w[1], [text(w[2])]))
        elif w[0] == 'picture':
            pictures.append({'type': int(w[1]), 'mime': text(w[2]), 'desc': text(w[3]),
                             'data': open(w[4], 'rb').read()})
    return fields, pictures

def id3_frames(tag, fields, pictures):
    for key, values in fields:
        if key in ID3_TEXT:
            tag.add(getattr(id3, ID3_TEXT[key])(encoding=3, text=values))
        elif key == 'COMMENT':
            tag.add(id3.COMM(encoding=3, lang='eng', desc='', text=values))
        elif key == 'LYRICS':
            tag.add(id3.USLT(encoding=3, lang='eng', desc='', text=values[0]))
        elif key == 'MUSICBRAINZ_TRACKID':
            tag.add(id3.UFID(owner='http://musicbrainz.org', data=values[0].encode()))
        else:
            tag.add(id3.TXXX(encoding=3, desc=ID3_TXXX.get(key, key), text=values))
    for p in pictures:
        tag.add(id3.APIC(encoding=3, mime=p['mime'], type=p['type'], desc=p['desc'],
                         data=p['data']))

def asf_picture(p):
    return (struct.pack('<bi', p['type'], len(p['data'])) + p['mime'].encode('utf-16-le') +
            b'\0\0' + p['desc'].encode('utf-16-le') + b'\0\0' + p['data'])

def parse_asf_picture(raw):
    ptype, size = struct.unpack_from('<bi', raw)
    pos, texts = 5, []
    for _ in range(2):
        end = pos
        while raw[end:end + 2] != b'\0\0':
            end += 2
        texts.append(raw[pos:end].decode('utf-16-le').encode())
        pos = end + 2
    return ptype, texts[0], texts[1], raw[pos:pos + size]

def write(action, path, fields, pictures):
    if action in ('id3v24', 'id3v23'):
        tag = id3.ID3()
        id3_frames(tag, fields, pictures)
        tag.save(path, v2_version=4 if action == 'id3v24' else 3, v23_sep=None)
    elif action in ('wave', 'aiff'):
        f = WAVE(path) if action == 'wave' else AIFF(path)
        f.add_tags()
        id3_frames(f.tags, fields, pictures)
        f.save()
    elif action == 'ape':
        tag = apev2.APEv2()
        for key, values in fields:
            tag[APE_NAMES.get(key, key)] = values
        for p in pictures:
            tag[APE_COVERS[p['type']]] = apev2.APEValue(
                p['desc'].encode() + b'\0' + p['data'], apev2.BINARY)
        tag.save(path)
    elif action == 'asf':
        f = ASF(path)
        for key, values in fields:
            f.tags[ASF_NAMES[key]] = [ASFUnicodeAttribute(v) for v in values]
        f.tags['WM/Picture'] = [ASFByteArrayAttribute(asf_picture(p)) for p in pictures]
        f.save()
    elif action == 'vorbis':
        # Lines for vorbiscomment -e; Vorbis comments name the totals on their own.
        for key, values in fields:
            if key in ('TRACKNUMBER', 'DISCNUMBER'):
                number, total = values[0].split('/')
                print(key + '=' + number)
                print(key.replace('NUMBER', 'TOTAL') + '=' + total)
                continue
            for v in values:
                print(key + '=' + v.replace('\\', '\\\\').replace('\n', '\\n'))
        for p in pictures:
            pic = Picture()
            pic.type, pic.mime, pic.desc, pic.data = p['type'], p['mime'], p['desc'], p['data']
            print('METADATA_BLOCK_PICTURE=' + base64.b64encode(pic.write()).decode())

def out_field(key, value):
    print('field\t' + key + '\t' + hexed(value.encode()))

def out_picture(ptype, mime, desc, data):
    print('picture', ptype, hexed(mime), hexed(desc), hexed(data))

def dump_id3(tag):
    print('id3version', tag.version[1])
    for frame in tag.values():
        fid = frame.FrameID
        name = next((k for k, v in ID3_TEXT.items() if v == fid), None)
        if name:
            for v in (frame.genres if fid == 'TCON' else [str(t) for t in frame.text]):
                out_field(name, v)
        elif fid == 'COMM' and frame.desc == '':
            for v in frame.text:
                out_field('COMMENT', v)
        elif fid == 'USLT' and frame.desc == '':
            out_field('LYRICS', frame.text)
        elif fid == 'TXXX':
            name = next((k for k, v in ID3_TXXX.items() if v == frame.desc), frame.desc)
            for v in frame.text:
                out_field(name, v)
        elif fid == 'UFID' and frame.owner == 'http://musicbrainz.org':
            out_field('MUSICBRAINZ_TRACKID', frame.data.decode())
        elif fid == 'APIC':
            out_picture(int(frame.type), frame.mime.encode(), frame.desc.encode(), frame.data)
        else:
            print('other', frame.HashKey.replace(' ', '_'))

def riff_info(path):
    data = open(path, 'rb').read()
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from('<I', data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'LIST' and body[:4] == b'INFO':
            sub = 4
            while sub + 8 <= len(body):
                sid, ssize = body[sub:sub + 4], struct.unpack_from('<I', body, sub + 4)[0]
                print('info', sid.decode('ascii'), hexed(body[sub + 8:sub + 8 + ssize].rstrip(b'\0')))
                sub += 8 + ssize + (ssize & 1)
        pos += 8 + size + (size & 1)

def dump(kind, path):
    if kind == 'id3':
        dump_id3(id3.ID3(path, load_v1=False))
    elif kind == 'wave':
        dump_id3(WAVE(path).tags)
        riff_info(path)
    elif kind == 'aiff':
        dump_id3(AIFF(path).tags)
    elif kind == 'ogg':
        for key, value in OggVorbis(path).tags:
            if key.upper() == 'METADATA_BLOCK_PICTURE':
                pic = Picture(base64.b64decode(value))
                out_picture(pic.type, pic.mime.encode(), pic.desc.encode(), pic.data)
            else:
                out_field(key.upper(), value)
    elif kind == 'asf':
        # Any spelling of a name counts: a second "title" beside "Title" is a second value.
        names = {v.lower(): k for k, v in ASF_NAMES.items()}
        for name, values in ASF(path).tags.items():
            for value in values:
                if name == 'WM/Picture':
                    out_picture(*parse_asf_picture(value.value))
                elif name.lower() in names and str(value):
                    out_field(names[name.lower()], str(value))
                else:
                    print('other', name.replace(' ', '_'))

if sys.argv[1] == 'read':
    for path in sys.argv[3:]:
        print('file', hexed(path.encode()))
        try:
            dump(sys.argv[2], path)
        except Exception as error:
            print('other', type(error).__name__)
else:
    write(sys.argv[1], sys.argv[2], *load(sys.argv[3]))
)PY";

using Fields = std::map<std::string, std::vector<std::string>>;

// One attached picture, its data held as raw bytes in a string. Pictures come back in whatever
// order a container keeps them, so both the read and the expected list are sorted with the
// operator below and then compared whole.
struct Picture {
    int type = 0;
    std::string mime;
    std::string description;
    std::string data;

    // Orders by type first, then by the texts and the bytes. It must cover the same members as
    // operator==: if two pictures differed only in a member left out here, their sorted order
    // would be undefined and equal sets could compare as unequal.
    bool operator<(const Picture& other) const {
        return std::tie(type, mime, description, data) <
               std::tie(other.type, other.mime, other.description, other.data);
    }
    bool operator==(const Picture& other) const {
        return std::tie(type, mime, description, data) ==
               std::tie(other.type, other.mime, other.description, other.data);
    }
};

// What the reader found in one file.
struct ReadTags {
    // Each key holds its values in the order they were read, so two artists are two entries under
    // ARTIST and swapping them counts as a difference.
    Fields fields;
    std::vector<Picture> pictures; // sorted
    std::map<std::string, std::string> riffInfo;
    // Stays 0 for kinds whose dump prints no id3version line, that is Ogg and ASF.
    int id3Version = 0;
    // Whole output lines that fit no other member: "other NAME" lines, the exception name of a
    // file that could not be read, and error text mixed into the tool's output.
    std::vector<std::string> others;
    std::vector<std::string> fieldOrder; // keys as they stand in the file
};

// Gives two lower-case digits per byte, so the first byte of "í", 0xC3, becomes "c3". The loop
// variable is unsigned because a negative char would shift to a negative index into digits. Empty
// input becomes "-", as the lines are split at blanks and an empty word would move all later words
// one place forward.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex.empty() ? "-" : hex;
}

// The inverse of hexOf, with "-" giving an empty string. Digits are taken in pairs, so an odd last
// digit is dropped, and std::stoi throws when a pair does not start with a hex digit.
std::string unhex(const std::string& hex) {
    std::string bytes;
    if (hex == "-")
        return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// 300 characters of Latin, Hebrew and Arabic text.
std::string longTitle() {
    // Every entry is a string, as most of the letters need more than one byte in UTF-8, so the 300
    // below counts characters and not bytes. There are 17 entries and 300 = 17 * 17 + 11, so the
    // title ends with the eleventh entry, a space. Comparisons are exact, so a copy that trims the
    // end of a text fails too.
    const std::vector<std::string> characters = {"T", "í", "t", "u", "l", "o", " ", "ש", "י",
                                                 "ר", " ", "أ", "غ", "ن", "ي", "ة", " "};
    std::string title;
    for (size_t i = 0; i < 300; ++i)
        title += characters[i % characters.size()];
    return title;
}

// The rich tag set, in the order the taggers write it.
const std::vector<std::pair<std::string, std::vector<std::string>>>& richFields() {
    // A vector of pairs and not a map, because the order matters to the taggers. The values of one
    // key must stay together: the tag tool merges only neighbouring lines of the same key, and in
    // most of its formats a later separate group would replace the first or add a second frame.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> fields = {
        {"TITLE", {longTitle()}},
        {"ARTIST", {"Zoë Keating", "فيروز"}},
        {"ALBUMARTIST", {"Various Ärtists"}},
        {"ALBUM", {"אלבום — Album"}},
        {"TRACKNUMBER", {"3/12"}},
        {"DISCNUMBER", {"1/2"}},
        {"DATE", {"2004-05-06"}},
        {"GENRE", {"Electronic"}},
        {"COMMENT", {"Comment: ünïcode ✓"}},
        {"COMPOSER", {"Hildur Guðnadóttir"}},
        {"LYRICS", {"First line\nשורה שנייה\nthird line"}},
        {"MUSICBRAINZ_TRACKID", {"b1a9c0e9-d987-4042-ae91-78d6a3267d69"}},
        {"MUSICBRAINZ_ALBUMID", {"3a9c2e8f-1b6d-4c2a-9e7f-5d4c3b2a1f0e"}},
        {"MUSICBRAINZ_ARTISTID", {"0383dadf-2a4e-4d10-a46a-e9e041da8eb3"}},
        {"REPLAYGAIN_TRACK_GAIN", {"-6.52 dB"}},
        {"REPLAYGAIN_TRACK_PEAK", {"0.988525"}},
    };
    return fields;
}

// A cover image that ffmpeg draws when the fixture is set up. The member file is a bare name
// inside the shared folder, and its extension makes ffmpeg choose the image format, so it has to
// agree with mime.
struct PictureFile {
    int type;
    const char* mime;
    const char* description;
    const char* file;
    const char* ffmpegSource; // lavfi input
};

// The types are limited to 3 and 4, the only ones for which the tag tool knows an APEv2 item name.
// Another type here would make tagging the two APEv2 sources fail with a KeyError. One description
// has non-Latin letters, so the encoding of descriptions is tested as well.
const PictureFile pictureFiles[] = {
    {3, "image/jpeg", "Front — קדמי", "front.jpg", "color=c=red:s=16x16"},
    {4, "image/png", "Back cover", "back.png", "color=c=blue:s=8x8"},
};

// How one input type is made from the plain source wave and tagged.
struct SourceCase {
    const char* name;   // test name and file name
    // %info is replaced too, by ffmpeg metadata options; only the Wave entry uses it.
    const char* encode; // command, %in and %out replaced
    const char* tagger; // tag tool action, or "metaflac" / "vorbiscomment"
};

// A name added here also needs an extension in sourceFileName. The names have to differ, since
// they become the names of the source files, of the converted files and of the tests. The first
// entry is the one whose WMA output TheDescribedTagsStay looks at.
const SourceCase sourceCases[] = {
    {"Id3v24Mp3", "lame --silent -b 128 %in %out", "id3v24"},
    {"Id3v23Mp3", "lame --silent -b 128 %in %out", "id3v23"},
    {"Apev2Mp3", "lame --silent -b 128 %in %out", "ape"},
    {"Flac", "flac -s -f %in -o %out", "metaflac"},
    {"OggVorbis", "oggenc -Q %in -o %out", "vorbiscomment"},
    // RIFF INFO by ffmpeg (one artist, as INFO holds one), then the id3 chunk.
    {"Wave", "ffmpeg -v error -y -i %in %info %out", "wave"},
    {"Aiff", "sox %in %out", "aiff"},
    {"Wma", "ffmpeg -v error -y -i %in -c:a wmav2 %out", "asf"},
    {"AdtsAac", "ffmpeg -v error -y -i %in -c:a aac -f adts %out", "id3v24"},
    {"MonkeysAudio", "java -jar /usr/share/java/jmac.jar c2000 %in %out >/dev/null 2>&1", "ape"},
};

// Found by googletest through argument-dependent lookup. Without it a failing parameter would be
// printed as the raw bytes of the struct.
void PrintTo(const SourceCase& source, std::ostream* os) {
    *os << source.name;
}

// Joins the case name and its extension, for example "Id3v24Mp3.mp3". The lookup uses at(), so a
// source case without an entry in this map throws instead of giving a file without an extension.
std::string sourceFileName(const SourceCase& source) {
    static const std::map<std::string, std::string> extensions = {
        {"Id3v24Mp3", ".mp3"}, {"Id3v23Mp3", ".mp3"},   {"Apev2Mp3", ".mp3"}, {"Flac", ".flac"},
        {"OggVorbis", ".ogg"}, {"Wave", ".wav"},        {"Aiff", ".aiff"},    {"Wma", ".wma"},
        {"AdtsAac", ".aac"},   {"MonkeysAudio", ".ape"}};
    return std::string(source.name) + extensions.at(source.name);
}

// What each output type can hold of the rich set, and how to read it back.
struct OutputFormat {
    const char* name;
    // Also the key under which convertAll remembers the conversion, so tests that spell the
    // options the same way within a suite share one run.
    const char* options; // vornic-convert options choosing it
    const char* extension;
    const char* readAs;
    bool totalsApart;       // Vorbis comments: TRACKNUMBER=3 and TRACKTOTAL=12
    // Null where several artists stay separate values.
    const char* artistJoin; // ASF's content description holds one Author text
    bool riffInfo;          // a RIFF INFO list beside the id3 chunk, with few keys
};

// "-t mp3", "-t ogg" and "-t wma" are written the same way in TheDescribedTagsStay. The readAs
// values are the kinds that the tag tool's dump function knows; for an unknown one it would print
// no tags and report no error.
const OutputFormat outputFormats[] = {
    {"Mp3", "-t mp3", ".mp3", "id3", false, nullptr, false},
    {"OggVorbis", "-t ogg", ".ogg", "ogg", true, nullptr, false},
    {"Wave", "-t wav", ".wav", "wave", false, nullptr, true},
    {"Aiff", "-t wav --set waveFileFmt=1", ".aiff", "aiff", false, nullptr, false},
    {"Wma", "-t wma", ".wma", "asf", false, "; ", false},
    {"Aac", "-t aac", ".aac", "id3", false, nullptr, false},
};

void PrintTo(const OutputFormat& format, std::ostream* os) {
    *os << format.name;
}

// The rich set sorted by key, for lookups and comparisons. The order of the keys is lost here, the
// order of the values within a key is kept.
Fields richFieldMap() {
    Fields fields;
    for (const auto& [key, values] : richFields())
        fields[key] = values;
    return fields;
}

// Starts from the full rich set and changes only what the format must store differently. It reads
// just totalsApart and artistJoin, which lets TheSourcesHoldTheRichSet pass a format that is
// otherwise zeroed.
Fields expectedFields(const OutputFormat& format) {
    Fields fields = richFieldMap();
    if (format.totalsApart) {
        // Only the first pair spells out its type; the list type is deduced from it and the brace
        // list after it is converted.
        for (const auto& [number, total] :
             {std::pair<std::string, std::string>{"TRACKNUMBER", "TRACKTOTAL"},
              {"DISCNUMBER", "DISCTOTAL"}}) {
            // A copy, because the next statement overwrites the field it comes from. For "3/12"
            // the slash is at position 1, so TRACKNUMBER becomes "3" and TRACKTOTAL takes the text
            // from position 2, "12". Both rich values must contain a slash: without one, the
            // number and the total would each be the whole text.
            const std::string value = fields[number].front();
            fields[number] = {value.substr(0, value.find('/'))};
            fields[total] = {value.substr(value.find('/') + 1)};
        }
    }
    if (format.artistJoin) {
        // Needs at least two artists in the rich set. The joined text is complete before the
        // assignment replaces the vector this reference points to. The result is a single value,
        // "Zoë Keating; فيروز".
        const std::vector<std::string>& artists = fields["ARTIST"];
        fields["ARTIST"] = {artists[0] + format.artistJoin + artists[1]};
    }
    return fields;
}

// The RIFF INFO items a WAV output carries: single texts, the track without its total.
std::map<std::string, std::string> expectedRiffInfo() {
    const Fields fields = richFieldMap();
    // The part number is written out, not derived from "3/12", so it has to change together with
    // TRACKNUMBER in richFields. ARTIST contributes its first value only.
    return {{"INAM", fields.at("TITLE")[0]},
            {"IART", fields.at("ARTIST")[0]},
            {"IPRD", fields.at("ALBUM")[0]},
            {"ICMT", fields.at("COMMENT")[0]},
            {"IGNR", fields.at("GENRE")[0]},
            {"ICRD", fields.at("DATE")[0]},
            {"IPRT", "3"}};
}

// Reads the image bytes from the generated files, so no expected data depends on the ffmpeg in
// use. The folder must be the fixture's, after its setup has drawn the images. The result is
// sorted, as ReadTags::pictures is.
std::vector<Picture> expectedPictures(const std::string& folder) {
    std::vector<Picture> pictures;
    for (const PictureFile& file : pictureFiles)
        pictures.push_back(
            {file.type, file.mime, file.description, readFileBytes(folder + "/" + file.file)});
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

// Replaces every occurrence in place and leaves the text alone if there is none.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends. The searched text must not be empty, as that
    // would match at every position forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr const char* python = "/usr/bin/python3";

// The tagged sources, made once, and each output type's conversion of all of them, run
// once when a test first asks for it.
class TaggedSources : public ::testing::Test {
protected:
    // The order matters: the tool script, the images, tags.txt and plain.wav must all exist before
    // makeSource runs, because every source is encoded from the wave and tagged from these files.
    // googletest calls this for each suite built on the fixture, so every such suite makes its own
    // sources.
    static void SetUpTestSuite() {
        folder = new TestFolder("tagged-sources");
        writeFileBytes(folder->file("tagtool.py"), tagToolScript);
        // The input of the tag tool's load function, one line per value. Field lines are split at
        // tabs and picture lines at blanks, which hex words can never contain.
        std::string spec;
        for (const auto& [key, values] : richFields())
            for (const std::string& value : values)
                spec += "field\t" + key + "\t" + hexOf(value) + "\n";
        for (const PictureFile& picture : pictureFiles) {
            runCommand("ffmpeg -v error -y -f lavfi -i " + std::string(picture.ffmpegSource) +
                       " -frames:v 1 " + shellQuoted(folder->file(picture.file)));
            // The path is the fifth word and, unlike the texts before it, is not hex encoded, so
            // the folder's path must not contain a blank.
            spec += "picture " + std::to_string(picture.type) + " " + hexOf(picture.mime) + " " +
                    hexOf(picture.description) + " " + folder->file(picture.file) + "\n";
        }
        writeFileBytes(folder->file("tags.txt"), spec);
        makeTone(folder->file("plain.wav"), "-r 44100 -c 2 -b 16", 0.5);
        for (const SourceCase& source : sourceCases)
            makeSource(source);
    }

    // Both caches belong to the folder released here: one holds output folders inside it, the
    // other is keyed by paths in it. If they stayed filled, the next suite on this fixture could
    // be handed results of files from the folder before.
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
        converted.clear();
        readCache.clear();
    }

    // Works in two steps: it encodes the plain wave into the target type, then tags the result
    // with the case's tagger. The ASSERT macros need a function returning void, and a failure
    // leaves only this function, so the setup loop goes on with the next source.
    static void makeSource(const SourceCase& source) {
        const std::string path = sourcePath(source);
        std::string command = source.encode;
        const Fields fields = richFieldMap();
        std::string info;
        // The first value of six fields as ffmpeg options. The text is built for every source, but
        // replaceAll finds a place for it only in a command with %info.
        for (const auto& [key, name] : {std::pair<std::string, std::string>{"TITLE", "title"},
                                        {"ARTIST", "artist"},
                                        {"ALBUM", "album"},
                                        {"GENRE", "genre"},
                                        {"COMMENT", "comment"},
                                        {"DATE", "date"}})
            info += " -metadata " + shellQuoted(name + "=" + fields.at(key)[0]);
        // Must come before %in is replaced, since "%info" begins with "%in": the other way round,
        // the path of the wave followed by "fo" would stand where the options belong.
        replaceAll(command, "%info", info);
        replaceAll(command, "%in", shellQuoted(folder->file("plain.wav")));
        replaceAll(command, "%out", shellQuoted(path));
        ASSERT_EQ(runCommand(command), 0) << command;

        const std::string tagger = source.tagger;
        std::string tagCommand;
        if (tagger == "metaflac") {
            // Clears the comments that are in the file first, so that it holds just the fields set
            // here. All changes go into one metaflac command, built up piece by piece.
            tagCommand = "metaflac --remove-all-tags";
            for (const auto& [key, values] : richFields())
                for (const std::string& value : values) {
                    // The slash counts only for keys ending in NUMBER; in any other value it is
                    // ordinary text. "3/12" becomes TRACKNUMBER=3 and TRACKTOTAL=12, the way the
                    // tag tool writes the totals for Ogg Vorbis.
                    const size_t slash = value.find('/');
                    if (key.ends_with("NUMBER") && slash != std::string::npos) {
                        tagCommand +=
                            " " + shellQuoted("--set-tag=" + key + "=" + value.substr(0, slash));
                        // 6 is the length of "NUMBER": TRACKNUMBER has 11 characters, the first 5
                        // give "TRACK", and "TOTAL" is added to them.
                        tagCommand +=
                            " " + shellQuoted("--set-tag=" + key.substr(0, key.size() - 6) +
                                              "TOTAL=" + value.substr(slash + 1));
                    } else {
                        tagCommand += " " + shellQuoted("--set-tag=" + key + "=" + value);
                    }
                }
            // metaflac takes type, MIME type, description, dimensions and file, separated by "|".
            // The dimensions are left empty, so metaflac reads them from the image. A description
            // must not contain "|" itself.
            for (const PictureFile& picture : pictureFiles)
                tagCommand +=
                    " " + shellQuoted("--import-picture-from=" + std::to_string(picture.type) +
                                      "|" + picture.mime + "|" + picture.description + "||" +
                                      folder->file(picture.file));
            tagCommand += " " + shellQuoted(path);
        } else if (tagger == "vorbiscomment") {
            // The tool only prints the comment lines here, and vorbiscomment takes them from the
            // pipe. The "-" fills the place of the path argument, which this action does not use.
            // With -e, vorbiscomment reads the escaped line breaks and backslashes the tool
            // prints, so the lyrics stay one comment.
            tagCommand = std::string(python) + " " + shellQuoted(folder->file("tagtool.py")) +
                         " vorbis - " + shellQuoted(folder->file("tags.txt")) +
                         " | vorbiscomment -w -e -c /dev/stdin " + shellQuoted(path);
        } else {
            // All other tagger names are actions of the tag tool itself, which changes the file in
            // place.
            tagCommand = std::string(python) + " " + shellQuoted(folder->file("tagtool.py")) + " " +
                         tagger + " " + shellQuoted(path) + " " +
                         shellQuoted(folder->file("tags.txt"));
        }
        ASSERT_EQ(runCommand(tagCommand + " 2>&1"), 0) << tagCommand;
    }

    static std::string sourcePath(const SourceCase& source) {
        return folder->file(sourceFileName(source));
    }

    static std::vector<std::string> allSources() {
        std::vector<std::string> paths;
        for (const SourceCase& source : sourceCases)
            paths.push_back(sourcePath(source));
        return paths;
    }

    // The result of one run of the converter over all sources. The status stays -1 until the
    // program has run, so an entry that was never filled cannot pass for a success.
    struct Conversion {
        int status = -1;
        std::string errors;
        std::string outputFolder;
    };

    // Every source converted with these options, once per test program run.
    static const Conversion& convertAll(const std::string& options) {
        // The lookup compares the option text literally. A failed run is remembered like a good
        // one, so every test that needs it reports the same status and messages without starting
        // the program again.
        auto found = converted.find(options);
        if (found != converted.end())
            return found->second;
        // The entry is inserted before the folder is named, so the size already counts it and the
        // first conversion goes to "out1". References into a std::map stay valid when entries are
        // added, and TheDescribedTagsStay depends on that: it holds five of them at once.
        Conversion& conversion = converted[options];
        conversion.outputFolder = folder->file("out" + std::to_string(converted.size()));
        std::string command = shellQuoted(programFolder() + "/vornic-convert") + " -q " + options +
                              " -o " + shellQuoted(conversion.outputFolder);
        for (const std::string& path : allSources())
            command += " " + shellQuoted(path);
        // One file for the error text of all conversions. Each run overwrites it, so it is read
        // right after the program ends.
        const std::string errors = folder->file("convert.err");
        conversion.status = runCommand(command + " 2>" + shellQuoted(errors));
        conversion.errors = readFileBytes(errors);
        return conversion;
    }

    // Relies on the converter naming an output after its source with only the extension changed.
    // The three MP3 sources do not collide, because their base names differ.
    static std::string outputOf(const Conversion& conversion, const SourceCase& source,
                                const std::string& extension) {
        return conversion.outputFolder + "/" + source.name + extension;
    }

    // The tags of a file, read together with every file of its kind in its folder (one
    // Python start for a whole conversion).
    static ReadTags readTags(const std::string& path, const std::string& kind) {
        // The kind is not part of the cache key, so a path has to be read as the same kind every
        // time, and a file must not change once it has been read.
        const auto known = readCache.find(path);
        if (known != readCache.end())
            return known->second;
        std::string command =
            std::string(python) + " " + shellQuoted(folder->file("tagtool.py")) + " read " + kind;
        // Files of the same extension that do not fit the kind are passed along too, such as the
        // APEv2 MP3 beside the ID3 ones. The tool catches errors file by file, so such a file gets
        // an "other" line and the rest are still read.
        const std::string extension = fs::path(path).extension().string();
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            if (entry.path().extension() == extension)
                command += " " + shellQuoted(entry.path().string());
        std::string output;
        const int status = runCommand(command + " 2>&1", &output);
        EXPECT_EQ(status, 0) << path << ": " << output;
        std::istringstream lines(output);
        std::string line;
        // Points to the entry of the latest "file" line, to which all following lines belong.
        // Entries of a std::map do not move, so it stays valid while more are added.
        ReadTags* tags = nullptr;
        while (std::getline(lines, line)) {
            // The first word is taken from this stream once, in the "file" condition, and the
            // branches after it read on from there. Field lines are handled before that, by their
            // tabs, and do not touch the stream.
            std::istringstream words(line);
            std::string what;
            if (line.starts_with("field\t")) {
                // 6 is the length of "field" and its tab, so the key starts there and the value
                // follows the second tab.
                const size_t tab = line.find('\t', 6);
                const std::string key = line.substr(6, tab - 6);
                tags->fields[key].push_back(unhex(line.substr(tab + 1)));
                tags->fieldOrder.push_back(key);
            } else if (words >> what; what == "file") {
                std::string name;
                words >> name;
                // The tool prints the path as hex, so a path with blanks still arrives as one
                // word.
                tags = &readCache[unhex(name)];
            } else if (!tags) {
                // Output before the first "file" line means the tool did not get as far as
                // reading, as when a Python import fails. There is no entry to put it in, so the
                // line is reported and the rest is ignored.
                ADD_FAILURE() << line;
                break;
            } else if (what == "picture") {
                Picture picture;
                std::string mime, description, data;
                words >> picture.type >> mime >> description >> data;
                picture.mime = unhex(mime);
                picture.description = unhex(description);
                picture.data = unhex(data);
                tags->pictures.push_back(picture);
                // Sorting after each picture keeps the list in order at all times, however many
                // lines follow.
                std::sort(tags->pictures.begin(), tags->pictures.end());
            } else if (what == "info") {
                std::string id, value;
                words >> id >> value;
                // If an id appears twice in the file, the later text wins.
                tags->riffInfo[id] = unhex(value);
            } else if (what == "id3version") {
                words >> tags->id3Version;
            } else {
                tags->others.push_back(line);
            }
        }
        // Found only if the folder listing spells the path as the caller does. A path for which
        // the tool printed no "file" line gives an empty entry, which then shows up as missing
        // fields in the comparison.
        return readCache[path];
    }

    // Valid between SetUpTestSuite and TearDownTestSuite only. The static members sit in the base
    // fixture, so the derived fixtures use the same variables, one suite after the other.
    static inline TestFolder* folder = nullptr;
    static inline std::map<std::string, Conversion> converted;
    static inline std::map<std::string, ReadTags> readCache;
};

// A difference of two field maps as text: the keys whose values differ, with both sides.
::testing::AssertionResult sameFields(const Fields& actual, const Fields& expected) {
    std::string differences;
    // The union of the keys of both sides. The insert does not overwrite what is there, which is
    // harmless, because only the keys of this map are used.
    Fields all = actual;
    all.insert(expected.begin(), expected.end());
    for (const auto& [key, unused] : all) {
        const auto a = actual.find(key);
        const auto e = expected.find(key);
        // Stands in for a key that one side lacks, so a missing key and a key without values count
        // as the same. Otherwise the lists must match in length, order and text.
        const std::vector<std::string> none;
        const auto& got = a == actual.end() ? none : a->second;
        const auto& want = e == expected.end() ? none : e->second;
        if (got == want)
            continue;
        differences += "\n  " + key + ": got";
        // At most 60 bytes of each value are shown, so two long titles that differ further on look
        // alike in the message although they are unequal.
        for (const std::string& value : got)
            differences += " [" + value.substr(0, 60) + "]";
        differences += ", expected";
        for (const std::string& value : want)
            differences += " [" + value.substr(0, 60) + "]";
    }
    if (differences.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences;
}

// Lists sizes in place of the picture data, as the binary bytes would make a failure message
// unreadable.
std::string describe(const std::vector<Picture>& pictures) {
    std::string text;
    for (const Picture& picture : pictures)
        text += "\n  type " + std::to_string(picture.type) + " " + picture.mime + " \"" +
                picture.description + "\" " + std::to_string(picture.data.size()) + " bytes";
    return text;
}

class TagCopyTable : public TaggedSources,
                     public ::testing::WithParamInterface<std::tuple<SourceCase, OutputFormat>> {};

} // namespace

// The sources themselves hold the rich set as the reader sees it, so a loss below is the
// conversion's.
TEST_F(TaggedSources, TheSourcesHoldTheRichSet) {
    // Reads each source with the same tool as the outputs. Files of one extension are read
    // together on the first request, and later requests come from the cache.
    for (const SourceCase& source : sourceCases) {
        const std::string tagger = source.tagger;
        const std::string kind = tagger == "vorbiscomment"   ? "ogg"
                                 : tagger == "wave"          ? "wave"
                                 : tagger == "aiff"          ? "aiff"
                                 : tagger == "asf"           ? "asf"
                                 : tagger.starts_with("id3") ? "id3"
                                                             : "";
        if (kind.empty())
            continue; // FLAC and APEv2: checked through their conversions
        const ReadTags tags = readTags(sourcePath(source), kind);
        // Zeroed apart from totalsApart, so artistJoin is null and the WMA source, too, is
        // expected to hold two separate artists.
        OutputFormat format{};
        format.totalsApart = kind == "ogg";
        EXPECT_TRUE(sameFields(tags.fields, expectedFields(format))) << source.name;
        EXPECT_EQ(tags.pictures, expectedPictures(folder->path())) << source.name;
    }
}

// Each test needs one cell of the table, but the first one for an output format converts all
// sources, and the others for that format only read the results.
TEST_P(TagCopyTable, EveryFieldAndPictureArrives) {
    const auto& [source, format] = GetParam();
    const Conversion& conversion = convertAll(format.options);
    ASSERT_EQ(conversion.status, 0) << conversion.errors;
    const std::string output = outputOf(conversion, source, format.extension);
    ASSERT_TRUE(fs::exists(output)) << output;

    const ReadTags tags = readTags(output, format.readAs);
    EXPECT_TRUE(sameFields(tags.fields, expectedFields(format)));
    EXPECT_EQ(tags.pictures, expectedPictures(folder->path())) << describe(tags.pictures);
    // Only the expected ids are taken over, so further INFO items in the file do no harm, while a
    // missing one leaves the two maps unequal.
    if (format.riffInfo) {
        std::map<std::string, std::string> info;
        for (const auto& [id, value] : expectedRiffInfo())
            if (tags.riffInfo.count(id))
                info[id] = tags.riffInfo.at(id);
        EXPECT_EQ(info, expectedRiffInfo());
    }
    if (std::string(format.readAs) == "id3" || std::string(format.readAs) == "aiff" ||
        std::string(format.readAs) == "wave") {
        // 4 stands for ID3v2.4. An empty list of others means that every frame was one the reader
        // has a field for, so the writer added nothing of its own.
        EXPECT_EQ(tags.id3Version, 4);
        EXPECT_EQ(tags.others, std::vector<std::string>{}) << "frames without a field";
    }
}

// 10 sources times 6 outputs make 60 tests, with names such as "FlacToMp3". googletest accepts
// only letters, digits and underscores in such names, which limits what the two tables may use as
// a name.
INSTANTIATE_TEST_SUITE_P(AllFormats, TagCopyTable,
                         ::testing::Combine(::testing::ValuesIn(sourceCases),
                                            ::testing::ValuesIn(outputFormats)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "To" +
                                    std::get<1>(info.param).name;
                         });

// Covers all sources with one conversion, whose options differ from the plain "-t mp3" and so get
// a folder of their own.
TEST_F(TaggedSources, Id3v23IsWrittenOnRequest) {
    const Conversion& conversion = convertAll("-t mp3 --set id3v2Version=3");
    ASSERT_EQ(conversion.status, 0) << conversion.errors;
    for (const SourceCase& source : sourceCases) {
        const std::string output = outputOf(conversion, source, ".mp3");
        const std::string bytes = readFileBytes(output);
        ASSERT_GT(bytes.size(), 10u) << source.name;
        // The length is given because the text ends with a zero byte, at which the string
        // constructor would otherwise stop after four characters. The bytes are the marker, major
        // version 3 and revision 0.
        EXPECT_EQ(bytes.substr(0, 5), std::string("ID3\x03\x00", 5)) << source.name;
        const ReadTags tags = readTags(output, "id3");
        EXPECT_EQ(tags.id3Version, 3) << source.name;
        // mutagen turns the frames of a v2.3 tag into their v2.4 counterparts when it loads them,
        // so the unchanged rich set, full date included, can be expected here. The version it
        // reports is still the file's own.
        EXPECT_TRUE(sameFields(tags.fields, richFieldMap())) << source.name;
        EXPECT_EQ(tags.pictures, expectedPictures(folder->path())) << source.name;
    }
}

// What the outputs held before tags were copied stays: the MP3's ID3v1 block from the input
// module's fields, the Ogg header's first comments in their order, WMA's Title and Author.
// With copyTags=0 nothing more is written.
TEST_F(TaggedSources, TheDescribedTagsStay) {
    const Conversion& mp3 = convertAll("-t mp3");
    const Conversion& mp3Plain = convertAll("-t mp3 --set copyTags=0");
    const Conversion& ogg = convertAll("-t ogg");
    const Conversion& oggPlain = convertAll("-t ogg --set copyTags=0");
    const Conversion& wma = convertAll("-t wma");
    for (const Conversion* conversion : {&mp3, &mp3Plain, &ogg, &oggPlain, &wma})
        ASSERT_EQ(conversion->status, 0) << conversion->errors;

    // The order counts: it is the order in which the comments must stand at the start of the Ogg
    // header, compared as a whole below.
    const std::vector<std::string> described = {"TITLE",   "ARTIST",      "ALBUM", "DATE",
                                                "COMMENT", "TRACKNUMBER", "GENRE"};
    int id3v1Blocks = 0;
    for (const SourceCase& source : sourceCases) {
        SCOPED_TRACE(source.name);
        const std::string tagged = readFileBytes(outputOf(mp3, source, ".mp3"));
        const std::string plain = readFileBytes(outputOf(mp3Plain, source, ".mp3"));
        // Also protects the subtraction of 128 below, which would wrap around for a shorter file.
        ASSERT_GT(plain.size(), 128u);
        EXPECT_EQ(id3v2TagSize(plain), 0u) << "copyTags=0 wrote an ID3v2 tag";
        // The audio and the encoder's own ID3v1 block follow the new tag unchanged.
        EXPECT_EQ(tagged.substr(id3v2TagSize(tagged)), plain);
        // An ID3v1 block is the last 128 bytes of a file and begins with "TAG". Not every input
        // leads to one, so they are counted here and checked after the loop.
        if (plain.compare(plain.size() - 128, 3, "TAG") == 0)
            ++id3v1Blocks;

        const ReadTags oggTags = readTags(outputOf(ogg, source, ".ogg"), "ogg");
        const ReadTags oggPlainTags = readTags(outputOf(oggPlain, source, ".ogg"), "ogg");
        // Without copying only the described comments are there, in their order.
        std::vector<std::string> plainKeys = oggPlainTags.fieldOrder;
        for (const std::string& key : plainKeys)
            EXPECT_NE(std::find(described.begin(), described.end(), key), described.end()) << key;
        EXPECT_TRUE(oggPlainTags.pictures.empty());
        // With copying the header begins with the same comments in the same order (a second
        // artist and the track total beside theirs).
        std::vector<std::string> leading;
        // Goes by fieldOrder, as the map of fields is sorted by key. TITLE, ARTIST, ARTIST, ALBUM,
        // DATE, COMMENT, TRACKNUMBER, TRACKTOTAL, GENRE, ALBUMARTIST shrinks to the seven
        // described keys: the second ARTIST repeats the last key taken, TRACKTOTAL is skipped, and
        // ALBUMARTIST ends the loop.
        for (const std::string& key : oggTags.fieldOrder) {
            if (key == "TRACKTOTAL" || (!leading.empty() && leading.back() == key))
                continue;
            if (std::find(described.begin(), described.end(), key) == described.end())
                break;
            leading.push_back(key);
        }
        EXPECT_EQ(leading, described);
    }
    // Some input modules (WMA's, for one) fill the ID3v1-sized fields, so an ID3v1 block is there.
    EXPECT_GE(id3v1Blocks, 1);

    const std::string wmaOut = outputOf(wma, sourceCases[0], ".wma");
    const ReadTags wmaTags = readTags(wmaOut, "asf");
    // The reader collects a name in any spelling, so a second title attribute beside the described
    // one would appear as a second value and fail here.
    EXPECT_EQ(wmaTags.fields.at("TITLE"), richFieldMap().at("TITLE"));
    EXPECT_EQ(wmaTags.fields.at("ARTIST"), std::vector<std::string>{"Zoë Keating; فيروز"});
}

// A gapless sequence of tagged sources, plain and inside a RIFF header: the tags change
// nothing in the audio, and MP3 in a RIFF header gets no ID3v2 tag.
class TagCopyGapless : public TaggedSources, public ::testing::WithParamInterface<bool> {};

TEST_P(TagCopyGapless, TheAudioIsTheSameWithTags) {
    const bool wrapped = GetParam();
    // Both parameter values use the same file names, so each gets its own folder.
    const std::string parts = folder->file(wrapped ? "gapless-riff" : "gapless");
    fs::create_directories(parts);
    std::vector<std::string> files;
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = parts + "/" + name + ".flac";
        ASSERT_EQ(runCommand("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(path) +
                             " synth 0.7 sine 300-900"),
                  0);
        ASSERT_EQ(
            runCommand("metaflac " + shellQuoted("--set-tag=TITLE=Part " + std::string(name)) +
                       " " + shellQuoted("--set-tag=ARTIST=Zoë") + " " +
                       shellQuoted("--import-picture-from=" + folder->file(pictureFiles[0].file)) +
                       " " + shellQuoted(path)),
            0);
        files.push_back(path);
    }
    std::map<int, std::vector<std::string>> outputs;
    // Runs the same batch with copying on and off. The outputs are stored under 1 and 0, both in
    // the order of the source files, so equal indexes below belong to the same source.
    for (const int copy : {1, 0}) {
        const std::string out = parts + "/out" + std::to_string(copy);
        fs::create_directories(out);
        tvSettingsManager settings = settingsWith(
            {{noGap, 1}, {lameCBR, 1}, {writeWaveHeader, wrapped ? 1 : 0}, {copyTags, copy}});
        // The extra parentheses keep the macro from splitting its arguments at the commas of the
        // list. One result of 0 is expected for each of the three files.
        ASSERT_EQ(runBatch(files, out, moduleLameOutput, settings).results,
                  (std::vector<int>{0, 0, 0}));
        for (const char* name : {"a", "b", "c"})
            outputs[copy].push_back(out + "/" + name + (wrapped ? ".wav" : ".mp3"));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(outputs[1][i]);
        const std::string tagged = readFileBytes(outputs[1][i]);
        const std::string plain = readFileBytes(outputs[0][i]);
        ASSERT_GT(plain.size(), 1000u);
        if (wrapped) {
            EXPECT_EQ(tagged, plain) << "the RIFF-wrapped MP3 was changed";
        } else {
            EXPECT_GT(id3v2TagSize(tagged), 0u);
            // Byte equality behind the tag shows that the encoder's output was not touched; the
            // tag was only put in front.
            EXPECT_EQ(tagged.substr(id3v2TagSize(tagged)), plain);
            const ReadTags tags = readTags(outputs[1][i], "id3");
            EXPECT_EQ(tags.fields.at("TITLE"),
                      std::vector<std::string>{"Part " + std::string(1, char('a' + i))});
            EXPECT_EQ(tags.pictures.size(), 1u);
        }
        const std::vector<int16_t> decoded = ffmpegDecodeInt16(outputs[1][i]);
        // 0.7 seconds of stereo at 44100 Hz are 61740 samples. The lower limit keeps two empty or
        // badly shortened decodings from passing as equal.
        EXPECT_GT(decoded.size(), 44100u);
        EXPECT_TRUE(sameSamples(decoded, ffmpegDecodeInt16(outputs[0][i])));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TagCopyGapless, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RiffWrapped" : "Mp3"; });

// The source's encoder software is not the new file's: it is not carried over.
TEST(TagCopy, TheSourceEncoderIsLeftBehind) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("song.wav");
    const std::string flac = folder.file("song.flac");
    ASSERT_TRUE(makeTone(wav, "-r 44100 -c 2 -b 16", 0.3));
    ASSERT_EQ(runCommand("flac -s -o " + shellQuoted(flac) + " " + shellQuoted(wav) +
                         " && metaflac --set-tag=TITLE=Kept --set-tag=ENCODER=OtherTool " +
                         "--set-tag=ENCODING=OtherTool " + shellQuoted(flac)),
              0);
    const std::string convert = shellQuoted(programFolder() + "/vornic-convert");
    // Each format gets an output folder of its own name, so the result is, for example,
    // ogg/song.ogg.
    for (const char* format : {"ogg", "mp3"}) {
        const std::string out = folder.file(format);
        ASSERT_EQ(runCommand(convert + " -q -t " + format + " -o " + shellQuoted(out) + " " +
                             shellQuoted(flac)),
                  0);
        std::string info;
        ASSERT_EQ(runCommand(convert + " --info " + shellQuoted(out + "/song." + format), &info),
                  0);
        EXPECT_NE(info.find("\"TITLE\":[\"Kept\"]"), std::string::npos) << info;
        // Looks for the value anywhere in the output and not for a key, so it is noticed whatever
        // name it might have been stored under. The title check before it shows that tags were
        // copied at all.
        EXPECT_EQ(info.find("OtherTool"), std::string::npos) << info;
    }
}

// AAC has no frame TagLib's MPEG parser knows, so audio bytes that spell "ID3" once passed for
// a tag there and were overwritten. The tag goes in front and the stream after it stays whole,
// also when the tag is written a second time.
TEST(TagCopy, AacAudioSpellingTheTagMarkerStaysWhole) {
    TestFolder folder(currentTestName());
    std::string stream;
    // Every frame adds 200 bytes, so the loop stops after 15 frames with exactly 3000.
    for (int frame = 0; stream.size() < 3000; ++frame) {
        // An ADTS header (AAC LC, 44.1 kHz, stereo, 200 bytes) and a payload with "ID3" in it.
        stream += std::string("\xFF\xF1\x50\x80\x19\x1F\xFC", 7);
        // 193 payload bytes and 7 header bytes make the 200 the header announces: its fifth byte,
        // 0x19, is 25, and 25 * 8 = 200. The fill byte is the frame number, so a moved or lost
        // frame changes the comparison. The three letters put in below replace as many bytes and
        // keep the length.
        std::string payload(193, char(frame));
        payload.replace(40, 3, "ID3");
        stream += payload;
    }
    const std::string path = folder.file("stream.aac");
    writeFileBytes(path, stream);

    // The second title is longer, so the second write has to deal with a tag that is already there
    // and a text that needs more room.
    for (const char* title : {"First", "Second, longer than the first"}) {
        TagSet tags;
        tags.set("TITLE", {title});
        std::string error;
        ASSERT_TRUE(TagWriter::write(path, TagFormat::id3Front, tags, {}, error)) << error;
        const std::string written = readFileBytes(path);
        ASSERT_EQ(written.compare(0, 3, "ID3"), 0);
        // Compared with the stream as it was before either write, so a byte lost the first time
        // would still be noticed in the second round.
        EXPECT_EQ(written.substr(id3v2TagSize(written)), stream);
        TagSet read;
        ASSERT_TRUE(TagReader::read(path, read));
        EXPECT_EQ(read.first("TITLE"), title);
    }
    // Without a tag in front nothing in the audio is read as one.
    const std::string plain = folder.file("plain.aac");
    writeFileBytes(plain, stream);
    TagSet read;
    // The format is passed in and not detected from the file, so the reader is made to look for a
    // tag in front. What counts is that the set stays empty.
    TagReader::read(plain, TagFormat::id3Front, read);
    EXPECT_TRUE(read.empty());
}

// Keys the writer is told to remove leave every container, wherever TagLib keeps them (ASF
// attributes and MP4 freeform items outside its property map too); other fields stay.
TEST(TagCopy, RemovedKeysLeaveEveryContainer) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1 sine 440"));
    // One file for each container, made with the usual encoder. The WAV is a plain copy of the
    // source.
    const struct {
        const char* name;
        std::string make; // a command with {} for the output
    } cases[] = {
        {"a.mp3", "lame --silent " + shellQuoted(wav) + " {}"},
        {"a.ogg", "oggenc -Q -o {} " + shellQuoted(wav)},
        {"a.opus", "opusenc --quiet " + shellQuoted(wav) + " {}"},
        {"a.flac", "flac -s -o {} " + shellQuoted(wav)},
        {"a.m4a", "ffmpeg -v error -i " + shellQuoted(wav) + " -c:a aac {}"},
        {"a.wma", "ffmpeg -v error -i " + shellQuoted(wav) + " -c:a wmav2 {}"},
        {"a.wav", "cp " + shellQuoted(wav) + " {}"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        std::string command = c.make;
        // Replaces the first "{}" only, so each command must contain it once. Without it, find
        // gives npos and replace throws.
        command.replace(command.find("{}"), 2, shellQuoted(path));
        ASSERT_EQ(runCommand(command), 0) << command;
        const TagFormat::Kind kind = TagFormat::detect(path);
        TagSet tags;
        tags.set("TITLE", {"Kept"});
        tags.set("REPLAYGAIN_TRACK_GAIN", {"+9.99 dB"});
        std::string error;
        ASSERT_TRUE(TagWriter::write(path, kind, tags, {}, error)) << c.name << ": " << error;
        // Read back to prove that the gain really got into the file; otherwise its absence after
        // the removal would show nothing.
        TagSet before;
        TagReader::read(path, before);
        ASSERT_EQ(before.first("REPLAYGAIN_TRACK_GAIN"), "+9.99 dB") << c.name;

        TagWriter::Options options;
        options.removed = {"REPLAYGAIN_TRACK_GAIN"};
        // The empty set adds no field, so this write only removes. That TITLE is still there
        // afterwards shows that a write changes the existing tags and does not replace them all.
        ASSERT_TRUE(TagWriter::write(path, kind, TagSet(), options, error))
            << c.name << ": " << error;
        TagSet after;
        TagReader::read(path, after);
        EXPECT_EQ(after.find("REPLAYGAIN_TRACK_GAIN"), nullptr) << c.name;
        EXPECT_EQ(after.first("TITLE"), "Kept") << c.name;
    }
}

// Freeform items another tagger wrote into an M4A file are read under their names, as the
// writer puts them; iTunes' encoder delay describes that encoding only and stays behind.
TEST(TagCopy, Mp4FreeformItemsAreReadButNotTheEncoderDelay) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    const std::string m4a = folder.file("tagged.m4a");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1 sine 440"));
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted(wav) + " -c:a aac " +
                         shellQuoted(m4a)),
              0);
    // The script stands in double quotes for the shell, so it uses only single quotes itself and
    // nothing the shell would expand. The file's path follows as its first argument.
    ASSERT_EQ(runCommand(std::string(python) +
                         " -c \"import sys\n"
                         "from mutagen.mp4 import MP4, MP4FreeForm\n"
                         "f = MP4(sys.argv[1])\n"
                         "f['----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN'] = [b'-3.00 dB']\n"
                         "f['----:com.apple.iTunes:Mood'] = [b'calm', b'bright']\n"
                         "f['----:com.apple.iTunes:iTunSMPB'] = [MP4FreeForm(b' 00000000 "
                         "00000840 000001C0 0000000000015BC0')]\n"
                         "f.save()\" " +
                         shellQuoted(m4a)),
              0);
    TagSet tags;
    ASSERT_TRUE(TagReader::read(m4a, tags));
    EXPECT_EQ(tags.first("REPLAYGAIN_TRACK_GAIN"), "-3.00 dB");
    // Written as "Mood" above and looked up in upper case, the form in which the reader returns
    // keys. The two values of the item must stay separate and in their order.
    const TagSet::Values* mood = tags.find("MOOD");
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(*mood, (TagSet::Values{"calm", "bright"}));
    EXPECT_EQ(tags.find("ITUNSMPB"), nullptr);
}
