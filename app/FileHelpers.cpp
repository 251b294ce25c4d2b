#include "FileHelpers.h"

#include <QFile>
#include <QFileInfo>

namespace {
// The formats the program both reads and writes; M4A files also come as .m4b and .mp4.
const char* const acceptedExtensions[] = {"aac",  "mp3",  "ogg", "wav", "wma",
                                          "flac", "opus", "m4a", "m4b", "mp4"};
} // namespace

bool GetFileExt(const QString& path, QString& ext) {
    const qsizetype dot = path.lastIndexOf('.');
    if (path.size() <= 4 || dot < 0)
        return false;
    ext = path.mid(dot + 1).toLower();
    return true;
}

bool GetFileTitleName(const QString& path, QString& name) {
    const qsizetype slash = path.lastIndexOf('/');
    if (path.size() <= 7 || slash < 0)
        return false;
    name = path.mid(slash + 1);
    return true;
}

bool IsSupportedFile(const QString& path) {
    QString ext;
    if (path.isEmpty() || !GetFileExt(path, ext))
        return false;
    for (const char* accepted : acceptedExtensions)
        if (ext == QLatin1String(accepted))
            return true;
    return false;
}

bool IsFileReadable(const QString& path) {
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

int GetAudioFileSize(const QString& path) {
    if (!IsFileReadable(path))
        return 0;
    return int(uint32_t(QFileInfo(path).size()));
}
