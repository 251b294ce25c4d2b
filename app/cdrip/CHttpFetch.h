#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// One HTTP GET that waits for its answer, for worker threads only (the rip worker, the disc
// lookup): it runs an event loop of its own on the calling thread. Every request names the
// program in its User-Agent, as the public services ask.
class CHttpFetch {
public:
    struct Result {
        int status = 0; // the HTTP status, 0 when no answer came
        QByteArray body;
        QString error; // set when no answer came (offline, refused, timed out)
        bool ok() const { return error.isEmpty() && status == 200; }
    };

    static constexpr int defaultTimeoutMs = 15000;

    // minimumSpacingMs: requests to the same host are at least that far apart (MusicBrainz
    // allows one a second); the call waits for its turn.
    static Result get(const QUrl& url, int timeoutMs = defaultTimeoutMs, int minimumSpacingMs = 0);

    static QByteArray userAgent();
};
