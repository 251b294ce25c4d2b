#pragma once

#include <QUrl>

#include <functional>

// Hands files, folders and web or mail addresses to the desktop's default application.
// Failure is silent for the callers that ignore it; tests put in a handler of their own to
// see what would open without launching anything.
class CDesktopOpener {
public:
    using Handler = std::function<bool(const QUrl&)>;

    static bool open(const QUrl& url);
    static bool openFile(const QString& path) { return open(QUrl::fromLocalFile(path)); }

    // Replaces the handler and returns the one before; an empty handler restores the desktop.
    static Handler setHandler(Handler handler);
};
