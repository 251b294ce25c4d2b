#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Closes message boxes that a command opens, so that a test never waits on one; keeps their
// texts.
class MessageBoxCloser : public QObject {
public:
    MessageBoxCloser();

    QStringList texts;

private:
    QTimer timer;
};
