/*
 * Holds the program's shared settings and picks the folders for configuration and output: the
 * environment override first, then the program folder when it is portable, then a standard user
 * location. The portable test reads AppPath, so AppPath must be filled before either folder is
 * asked for.
 */
#include "AppValues.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString AppPath;
int SkinType = 1;
QString ShellTreeDirectry;
int IsPlaySound = 1;
QString SoundPath;

namespace {

bool runsPortable() {
    // An unknown program folder (empty) is not a portable one.
    if (!QDir::isAbsolutePath(AppPath) || AppPath.startsWith("/usr/") ||
        AppPath.startsWith("/opt/"))
        return false;
    const QFileInfo folder(AppPath);
    return folder.isDir() && folder.isWritable();
}

QString overrideFolder() {
    return qEnvironmentVariable("VORNIC_CONFIG_DIR");
}

} // namespace

QString ConfigFolder() {
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    if (runsPortable())
        return AppPath;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           "/vornic-audio-converter";
    // Created here because a later save opens its file directly in this folder.
    QDir().mkpath(folder);
    return folder;
}

QString DefaultDataFolder() {
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    if (runsPortable())
        return AppPath;
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
           "/Vornic Audio Converter";
}
