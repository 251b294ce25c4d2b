#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>

// A small HTTP/1.1 server on 127.0.0.1 for the online lookups: answers GET requests from a
// table of paths (with their query; a key ending in '*' matches every target it begins) and
// 404 for the rest, and keeps what was asked. Runs on
// the thread that creates it; that thread must process events while a request is served.
class LocalHttpServer : public QTcpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
    };
    struct Request {
        QString target; // path and query
        QByteArray userAgent;
    };

    LocalHttpServer();
    // "http://127.0.0.1:<port>"
    QString address() const;

    QMap<QString, Answer> answers;
    QList<Request> requests;

private:
    void serve(class QTcpSocket* socket);

    QHash<class QTcpSocket*, QByteArray> buffers; // requests not yet whole
};
