/*
 * Performs a blocking HTTP GET: the address is checked, an optional per-host wait is served, then
 * a temporary network manager sends the request and a local event loop runs until the reply
 * finishes or is aborted. Calls share only the table of request times, which a mutex guards.
 */
#include "CHttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the host's last request is minimumSpacing ago, then books the slot.
void waitForTurn(const QString& host, std::chrono::milliseconds minimumSpacing) {
    static std::mutex mutex;
    static std::map<QString, Clock::time_point> lastRequest;
    Clock::time_point slot;
    {
        // The lock covers the booking but not the sleep, so a waiting caller doesn't hold up other
        // hosts. The booked slot may lie in the future: with 1000 ms spacing, three simultaneous
        // calls get slots at 0, 1000 and 2000 ms.
        std::lock_guard<std::mutex> guard(mutex);
        const auto found = lastRequest.find(host);
        slot = found == lastRequest.end() ? Clock::now()
                                          : std::max(Clock::now(), found->second + minimumSpacing);
        lastRequest[host] = slot;
    }
    std::this_thread::sleep_until(slot);
}

} // namespace

QByteArray CHttpFetch::userAgent() {
    return "VornicAudioConverter/1.2 ( https://vornic.example.org/ )";
}

CHttpFetch::Result CHttpFetch::get(const QUrl& url, int timeoutMs, int minimumSpacingMs) {
    Result result;
    if (!url.isValid() || url.scheme().isEmpty()) {
        result.error = "not a valid address: " + url.toString();
        return result;
    }
    if (minimumSpacingMs > 0)
        waitForTurn(url.host(), std::chrono::milliseconds(minimumSpacingMs));
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setRawHeader("Accept", "application/json, */*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    // The loop is also the timer's context object, so a timer still pending on return dies with it
    // and cannot abort the deleted reply.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Also bounds the wait for a server that accepts the connection and never answers.
    QTimer::singleShot(timeoutMs + 1000, &loop, [reply] { reply->abort(); });
    if (!reply->isFinished())
        loop.exec();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    // An HTTP failure such as 404 has a status, so it leaves error empty and ok() rejects it by
    // the status alone.
    if (result.status == 0)
        result.error = reply->error() == QNetworkReply::OperationCanceledError ||
                               reply->error() == QNetworkReply::TimeoutError
                           ? QString("no answer within %1 s").arg(timeoutMs / 1000)
                           : reply->errorString();
    delete reply;
    return result;
}
