/*
 * Takes file paths apart and tests whether the program can use them. The extension test asks the
 * module manager in theUISettings for its filters each time, so its answer follows the modules
 * known at that moment, with a fixed list standing in until there is a manager.
 */
#include "FileHelpers.h"

#include "FilterString.h"
#include "tvModuleManager.h"
#include "tvUISettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QStringList AcceptedExtensions() {
    tvModuleManager* manager = theUISettings.moduleManager;
    if (!manager) {
        // M4A files also come as .m4b and .mp4.
        return {"aac", "mp3", "ogg", "wav", "wma", "flac", "opus", "m4a", "m4b", "mp4"};
    }
    std::string combined;
    manager->getCombinedFilterString(combined);
    QStringList extensions;
    for (const FilterString::Entry& entry : FilterString::entries(combined))
        for (const QString& pattern :
             QString::fromUtf8(entry.patterns.data(), qsizetype(entry.patterns.size()))
                 .split(';', Qt::SkipEmptyParts)) {
            // Patterns are "*.ext"; anything wilder names no extension of its own.
            const QString trimmed = pattern.trimmed();
            // "*.MP3" yields "mp3", while "*.*" and "*.tar.gz" yield nothing because of what
            // follows their first dot.
            if (!trimmed.startsWith("*."))
                continue;
            static const QRegularExpression wild("[*?./]");
            const QString ext = trimmed.mid(2).toLower();
            if (!ext.isEmpty() && !ext.contains(wild) && !extensions.contains(ext))
                extensions << ext;
        }
    return extensions;
}

bool GetFileExt(const QString& path, QString& ext) {
    const qsizetype dot = path.lastIndexOf('.');
    // The shortest path that passes has five characters, such as "a.mp3"; ".mp3" alone is refused.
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
    return AcceptedExtensions().contains(ext);
}

bool IsFileReadable(const QString& path) {
    QFile file(path);
    // The isFile test keeps folders out; opening then proves the right to read.
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

int GetAudioFileSize(const QString& path) {
    if (!IsFileReadable(path))
        return 0;
    // From 2 GiB up the result is negative, so 3 GiB gives -1073741824; cast it back to uint32_t
    // to read it. 0 means an empty file as well as an unreadable one.
    return int(uint32_t(QFileInfo(path).size()));
}
