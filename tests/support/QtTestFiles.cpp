/*
 * Creates, reads and writes test files through Qt, and starts a test object when the environment
 * selects it.
 */
#include "QtTestFiles.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

bool makeTone(const QString& path, const QString& format, double seconds) {
    // The arguments go to sox without a shell, so a path with spaces stays whole, while format is
    // split at each single space.
    return QProcess::execute("sox", QStringList{"-n"} + format.split(' ') +
                                        QStringList{path, "synth", QString::number(seconds), "sine",
                                                    "440", "vol", "0.5"}) == 0;
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString readText(const QString& path) {
    return QString::fromUtf8(readBytes(path));
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // On failure QVERIFY returns from this function, so nothing is written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int runTestObject(QObject& test, int argc, char** argv) {
    const QString only = qEnvironmentVariable("VORNIC_TEST_SUITE");
    // A skipped class returns 0, which counts as passed.
    if (!only.isEmpty() && only != test.metaObject()->className())
        return 0;
    return QTest::qExec(&test, argc, argv);
}
