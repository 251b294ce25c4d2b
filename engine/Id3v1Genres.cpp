/*
 * Translates between genre numbers and names through one table, in which a name's position is its
 * number. nameOf indexes the table directly, while numberOf searches it from the front.
 */
#include "Id3v1Genres.h"

#include <strings.h>

namespace {

// The order is the data: inserting, removing or sorting names would give tags already written
// another genre. The array has a fixed length, so with too few names the rest would be null
// pointers, which numberOf would pass to strcasecmp.
const char* const genreNames[Id3v1Genres::count] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp's extension
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall"};

} // namespace

namespace Id3v1Genres {

const char* nameOf(int number) {
    // The range is tested before indexing, so 79 gives "Hard Rock", 80 gives "Folk", and -1 or 126
    // gives null.
    return number >= 0 && number < count ? genreNames[number] : nullptr;
}

// Only case is ignored, so "hip-hop" gives 7 but "hip hop" gives -1, as does an empty name.
int numberOf(const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (strcasecmp(genreNames[i], name.c_str()) == 0)
            return i;
    return -1;
}

} // namespace Id3v1Genres
