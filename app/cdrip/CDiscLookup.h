#pragma once

#include "TagSet.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Looks a disc up online: the MusicBrainz web service by the disc id (JSON, releases with
// their artists and recordings), GnuDB (the CDDB protocol over HTTP) by the CDDB id when
// MusicBrainz has nothing, and the front cover of a MusicBrainz release at the Cover Art
// Archive. The calls wait for their answers: run them on a worker thread.
class CDiscLookup {
public:
    struct Track {
        QString title;
        QString artist;
        QString artistId; // MusicBrainz ids, empty from GnuDB
        QString recordingId;
        QString trackId;
    };
    struct Release {
        QString source; // "MusicBrainz" or "GnuDB"
        QString id;     // the MusicBrainz release id
        QString album;
        QString artist;
        QString artistId;
        QString date; // "2001-05-14", "2001" or empty
        QString country;
        QString genre;
        int discNumber = 0; // the medium that holds the disc, and how many the release has
        int discCount = 0;
        QList<Track> tracks;
        // The line of the choice list: "Artist – Album (2001, GB, disc 1 of 2)".
        QString summary() const;
        int year() const { return date.left(4).toInt(); }
    };
    struct Request {
        QString musicBrainzId;
        QString cddbId;
        QString cddbQueryArguments; // "<count> <offset>... <seconds>"
        QString musicBrainzServer;
        QString gnudbServer;
    };
    struct Result {
        QList<Release> releases;
        QString error; // why nothing was found, when nothing was
    };

    static Result lookUp(const Request& request);
    // The releases of a MusicBrainz disc id answer, each with the medium holding discId.
    static QList<Release> parseMusicBrainz(const QByteArray& json, const QString& discId);
    // A CDDB "read" answer (xmcd text after the status line); false when it is none.
    static bool parseCddbEntry(const QByteArray& text, Release& release);
    // The release's front cover from the Cover Art Archive; false with error set when there
    // is none or it cannot be fetched.
    static bool fetchFrontCover(const QString& server, const QString& releaseId,
                                TagPicture& picture, QString& error);
};
