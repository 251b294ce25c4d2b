#pragma once

#include <QString>
#include <QStringList>

// File-name helpers shared by the main window, the source list and the conversion commands.

// The text after the last dot, in lower case, for a path longer than 4 characters that
// contains a dot; otherwise false and ext unchanged.
bool GetFileExt(const QString& path, QString& ext);
// The text after the last separator, for a path longer than 7 characters that contains one.
bool GetFileTitleName(const QString& path, QString& name);
// A non-empty path whose extension is that of a format the program converts between: aac,
// mp3, ogg, wav, wma, flac, opus, m4a (also m4b and mp4).
bool IsSupportedFile(const QString& path);
// Those extensions, in lower case.
const QStringList& AcceptedExtensions();
// The file exists and can be opened for reading.
bool IsFileReadable(const QString& path);
// The low 32 bits of the file's size when it can be opened for reading, else 0.
int GetAudioFileSize(const QString& path);
