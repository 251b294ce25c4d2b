#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Files for the desktop program's tests, named as Qt names them.

// Writes a sine tone with sox; format is sox's output options, e.g. "-r 44100 -c 2 -b 16".
bool makeTone(const QString& path, const QString& format, double seconds);

// The file's bytes or text; empty when it cannot be read.
QByteArray readBytes(const QString& path);
QString readText(const QString& path);

// Writes the bytes; a file that cannot be opened fails the test.
void writeBytes(const QString& path, const QByteArray& bytes);

// Runs the test object's functions, unless VORNIC_TEST_SUITE names another test class.
int runTestObject(QObject& test, int argc, char** argv);
