/*
 * Collects the bytes of each connection until a blank line ends the request head, records the
 * request, looks its target up in the table and closes the connection after one reply. Everything
 * runs in socket signals on the event loop, so the table and the request list need no lock.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

LocalHttpServer::LocalHttpServer() {
    // Without a port the system picks a free one, which address() then reports.
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QString LocalHttpServer::address() const {
    return QString("http://127.0.0.1:%1").arg(serverPort());
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    // One request may arrive in several reads; the buffer keeps the earlier pieces until the head
    // is whole.
    QByteArray& pending = buffers[socket];
    pending += socket->readAll();
    const int end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = pending.left(end).split('\n');
    pending.remove(0, end + 4);
    Request request;
    request.target = QString::fromUtf8(lines.value(0).split(' ').value(1));
    // Lines still end in a carriage return, which trimmed() removes; 11 is the length of
    // "user-agent:".
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed();
    requests.append(request);
    Answer answer{404, "not found", "text/plain"};
    if (answers.contains(request.target)) {
        answer = answers.value(request.target);
    } else {
        // The last match in key order wins: for "/abc", "/ab*" replaces "/a*".
        for (auto it = answers.begin(); it != answers.end(); ++it)
            if (it.key().endsWith('*') && request.target.startsWith(it.key().chopped(1)))
                answer = it.value();
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                       (answer.status == 200 ? " OK" : " Error") +
                       "\r\nContent-Type: " + answer.contentType +
                       "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                       "\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
