/*
 * Passes each request to one replaceable handler shared by the whole program, or to the desktop
 * while that handler is empty, and returns the receiver's answer.
 */
#include "CDesktopOpener.h"

#include <QDesktopServices>

namespace {

CDesktopOpener::Handler& currentHandler() {
    static CDesktopOpener::Handler handler;
    return handler;
}

} // namespace

bool CDesktopOpener::open(const QUrl& url) {
    const Handler& handler = currentHandler();
    return handler ? handler(url) : QDesktopServices::openUrl(url);
}

CDesktopOpener::Handler CDesktopOpener::setHandler(Handler handler) {
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}
