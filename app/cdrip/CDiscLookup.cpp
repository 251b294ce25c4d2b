/*
 * Identifies an audio CD through online databases and fetches cover art. lookUp asks MusicBrainz
 * by disc id first and turns to GnuDB by CDDB id only when that brought no release. The two
 * parsers work on reply bytes alone, without any request of their own, and fill the same Release
 * type, so callers need not care which service answered. fetchFrontCover is a separate step that
 * takes the id of a release.
 */
#include "CDiscLookup.h"

#include "cdrip/CHttpFetch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

// MusicBrainz asks for at most one request a second from one client.
constexpr int musicBrainzSpacingMs = 1000;

// Joins the names with the phrases given between them: "A" with " feat. " and then "B" gives "A
// feat. B". The first artist id found is stored only while the target is still empty, so it must
// be empty on entry.
QString credit(const QJsonArray& credits, QString* firstArtistId = nullptr) {
    QString text;
    for (const QJsonValue& value : credits) {
        const QJsonObject part = value.toObject();
        text += part.value("name").toString() + part.value("joinphrase").toString();
        if (firstArtistId && firstArtistId->isEmpty())
            *firstArtistId = part.value("artist").toObject().value("id").toString();
    }
    return text;
}

// Lets a server address be given with or without a final slash; the callers append paths that
// begin with one.
QString withoutSlash(QString server) {
    while (server.endsWith('/'))
        server.chop(1);
    return server;
}

QUrl gnudbUrl(const QString& server, const QString& command) {
    QUrl url(withoutSlash(server) + "/~cddb/cddb.cgi");
    QUrlQuery query;
    query.addQueryItem("cmd", command);
    query.addQueryItem("hello", "user vornic.example.org VornicAudioConverter 1.2");
    // Protocol level 6 is the one in which CDDB servers answer in UTF-8, which parseCddbEntry
    // relies on.
    query.addQueryItem("proto", "6");
    url.setQuery(query);
    return url;
}

QString fetchError(const CHttpFetch::Result& answer) {
    return answer.error.isEmpty() ? QString("HTTP status %1").arg(answer.status) : answer.error;
}

// GnuDB by the CDDB id: the first match of a query, then its entry.
bool lookUpGnudb(const CDiscLookup::Request& request, CDiscLookup::Release& release,
                 QString& error) {
    const CHttpFetch::Result query = CHttpFetch::get(gnudbUrl(
        request.gnudbServer, "cddb query " + request.cddbId + " " + request.cddbQueryArguments));
    if (!query.ok()) {
        error = "GnuDB: " + fetchError(query);
        return false;
    }
    // Code 200 carries its single match on the status line itself, after the code and a space,
    // hence mid(4). Codes 210 and 211 announce a list that starts on the next line, and its first
    // entry is taken. Any other code leaves the match empty.
    const QList<QByteArray> lines = query.body.split('\n');
    const QByteArray status = lines.value(0).left(3);
    QByteArray match;
    if (status == "200")
        match = lines.value(0).mid(4);
    else if ((status == "210" || status == "211") && lines.size() > 1)
        match = lines.value(1);
    // The first two words are the category and the disc id, which the read command needs; the rest
    // of the line is the title. Trimming also removes the carriage return at the line's end.
    const QList<QByteArray> words = match.trimmed().split(' ');
    if (words.size() < 2) {
        error = "GnuDB does not know the disc";
        return false;
    }
    const CHttpFetch::Result entry = CHttpFetch::get(
        gnudbUrl(request.gnudbServer, "cddb read " + QString::fromUtf8(words[0] + " " + words[1])));
    if (!entry.ok() || !CDiscLookup::parseCddbEntry(entry.body, release)) {
        error = "GnuDB: " + (entry.ok() ? QString("its entry cannot be read") : fetchError(entry));
        return false;
    }
    return true;
}

} // namespace

QString CDiscLookup::Release::summary() const {
    // Empty parts are left out, so the text may read "Artist – Album (1997, GB, disc 1 of 2,
    // MusicBrainz)" or just end in "(GnuDB)".
    QStringList details;
    if (!date.isEmpty())
        details << date.left(4);
    if (!country.isEmpty())
        details << country;
    if (discCount > 1)
        details << QString("disc %1 of %2").arg(discNumber).arg(discCount);
    details << source;
    return artist + " \u2013 " + album + " (" + details.join(", ") + ")";
}

QList<CDiscLookup::Release> CDiscLookup::parseMusicBrainz(const QByteArray& json,
                                                          const QString& discId) {
    QList<Release> releases;
    // Qt returns empty objects and arrays for damaged JSON or missing keys, so a bad reply gives
    // an empty list and needs no checks here.
    const QJsonArray list = QJsonDocument::fromJson(json).object().value("releases").toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        Release release;
        release.source = "MusicBrainz";
        release.id = object.value("id").toString();
        release.album = object.value("title").toString();
        release.artist = credit(object.value("artist-credit").toArray(), &release.artistId);
        release.date = object.value("date").toString();
        release.country = object.value("country").toString();
        const QJsonArray media = object.value("media").toArray();
        release.discCount = int(media.size());
        for (const QJsonValue& medium : media) {
            bool holdsDisc = false;
            for (const QJsonValue& disc : medium.toObject().value("discs").toArray())
                holdsDisc = holdsDisc || disc.toObject().value("id").toString() == discId;
            // In a set of several discs only the medium that lists the disc id is used. A release
            // with a single medium is accepted even when the id is not listed, since there is no
            // other to choose.
            if (!holdsDisc && media.size() > 1)
                continue;
            release.discNumber = medium.toObject().value("position").toInt(1);
            for (const QJsonValue& trackValue : medium.toObject().value("tracks").toArray()) {
                const QJsonObject track = trackValue.toObject();
                Track entry;
                entry.title = track.value("title").toString();
                entry.artist = credit(track.value("artist-credit").toArray(), &entry.artistId);
                if (entry.artist.isEmpty())
                    entry.artist = release.artist;
                entry.recordingId = track.value("recording").toObject().value("id").toString();
                entry.trackId = track.value("id").toString();
                release.tracks.append(entry);
            }
            // Stops at the first medium used, as a further one would append its tracks to the same
            // list.
            break;
        }
        // Also drops a set in which no medium listed the disc.
        if (!release.tracks.isEmpty())
            releases.append(release);
    }
    return releases;
}

bool CDiscLookup::parseCddbEntry(const QByteArray& text, Release& release) {
    const QList<QByteArray> lines = text.split('\n');
    if (!lines.value(0).startsWith("210"))
        return false;
    QString title;
    // A map sorted by number keeps the tracks in disc order whatever the order of the lines;
    // sorted as text, TTITLE10 would come before TTITLE2.
    QMap<int, QString> titles;
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int equals = line.indexOf('=');
        // Skips comments, and with them the status line and the closing dot, which hold no equals
        // sign.
        if (line.startsWith('#') || equals < 0)
            continue;
        // Splits at the first equals sign, so a title that contains one stays whole.
        const QString key = line.left(equals), value = line.mid(equals + 1);
        // Long values go on over several lines of the same key.
        if (key == "DTITLE")
            title += value;
        else if (key == "DYEAR")
            release.date = value;
        else if (key == "DGENRE")
            release.genre = value;
        else if (key.startsWith("TTITLE"))
            titles[key.mid(6).toInt()] += value;
    }
    if (title.isEmpty() || titles.isEmpty())
        return false;
    // "Some Band / First Album" is split into artist and album. Without the separator the whole
    // text serves as both, the CDDB custom for a disc named after its artist.
    const int slash = title.indexOf(" / ");
    release.source = "GnuDB";
    release.artist = slash < 0 ? title : title.left(slash);
    release.album = slash < 0 ? title : title.mid(slash + 3);
    release.discNumber = release.discCount = 1;
    for (auto it = titles.begin(); it != titles.end(); ++it) {
        Track track;
        const int split = it.value().indexOf(" / ");
        // A various-artists entry names each track's artist before its title.
        track.artist = split < 0 ? release.artist : it.value().left(split);
        track.title = split < 0 ? it.value() : it.value().mid(split + 3);
        release.tracks.append(track);
    }
    return true;
}

CDiscLookup::Result CDiscLookup::lookUp(const Request& request) {
    Result result;
    QString musicBrainzError;
    if (!request.musicBrainzId.isEmpty()) {
        const QUrl url(withoutSlash(request.musicBrainzServer) + "/ws/2/discid/" +
                       request.musicBrainzId + "?inc=artist-credits+recordings&fmt=json");
        const CHttpFetch::Result answer =
            CHttpFetch::get(url, CHttpFetch::defaultTimeoutMs, musicBrainzSpacingMs);
        if (answer.ok())
            result.releases = parseMusicBrainz(answer.body, request.musicBrainzId);
        // Set even after a good answer, because that may hold no usable release. It goes unused
        // when there are releases.
        musicBrainzError = answer.status == 404 || answer.ok()
                               ? "MusicBrainz does not know the disc"
                               : "MusicBrainz: " + fetchError(answer);
    }
    // Ends here with releases, or with the MusicBrainz error when there is no CDDB id to try next.
    if (!result.releases.isEmpty() || request.cddbId.isEmpty())
        return result.releases.isEmpty() ? Result{{}, musicBrainzError} : result;
    Release release;
    QString gnudbError;
    // A failed parse may already have set the date or genre, so the release is added only on
    // success.
    if (lookUpGnudb(request, release, gnudbError))
        result.releases.append(release);
    else
        result.error = musicBrainzError + "; " + gnudbError;
    return result;
}

bool CDiscLookup::fetchFrontCover(const QString& server, const QString& releaseId,
                                  TagPicture& picture, QString& error) {
    const CHttpFetch::Result answer =
        CHttpFetch::get(QUrl(withoutSlash(server) + "/release/" + releaseId + "/front"));
    // The picture is left untouched on failure, and an empty body counts as one.
    if (!answer.ok() || answer.body.isEmpty()) {
        error = answer.status == 404 ? "the release has no front cover" : fetchError(answer);
        return false;
    }
    // Type 3 means front cover in ID3v2 and FLAC pictures.
    picture.type = 3;
    // The type is judged by the first bytes of the data: the PNG signature makes it PNG, and
    // everything else is labelled JPEG.
    picture.mime = answer.body.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
    picture.description = "Front cover";
    picture.data.assign(answer.body.begin(), answer.body.end());
    return true;
}
