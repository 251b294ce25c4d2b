#pragma once

#include <QString>
#include <QStringList>

// File-name helpers shared by the main window, the source list and the conversion commands.

// The text after the last dot, in lower case, for a path longer than 4 characters that
// contains a dot; otherwise false and ext unchanged.
bool GetFileExt(const QString& path, QString& ext);
// The text after the last separator, for a path longer than 7 characters that contains one.
bool GetFileTitleName(const QString& path, QString& name);
// A non-empty path whose extension is one of AcceptedExtensions().
bool IsSupportedFile(const QString& path);
// Every extension an available input module reads, in lower case, from the module manager
// in theUISettings; before there is one, those of the formats the program writes.
QStringList AcceptedExtensions();
// The file exists and can be opened for reading.
bool IsFileReadable(const QString& path);
// The low 32 bits of the file's size when it can be opened for reading, else 0.
int GetAudioFileSize(const QString& path);
