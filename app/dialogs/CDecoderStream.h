#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class tvInputModule;
class tvModuleManager;
class tvSampleContainer;
class tvSettingsManager;
class tvTrackInfo;

// One file as 16-bit interleaved PCM, decoded on demand by the engine's input module for it:
// a sequential device for an audio sink to pull from.
class CDecoderStream : public QIODevice {
    Q_OBJECT
public:
    explicit CDecoderStream(QObject* parent = nullptr);
    ~CDecoderStream() override;

    // Opens the file through the input module the engine chooses for it; false, with
    // errorString() set, when no module opens it.
    bool openFile(const QString& path, tvModuleManager* manager);
    void closeFile();

    QAudioFormat audioFormat() const { return format; }
    // The length the module reports, in milliseconds.
    qint64 lengthMs() const { return length; }
    // Where the audio handed out since the last (re)start begins, in milliseconds.
    qint64 startMs() const { return start; }
    // Starts again at a time in milliseconds, decoding up to it (the modules cannot seek).
    bool seekTo(qint64 milliseconds);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool openDecoder();
    bool decodeBlock();

    QString filePath;
    tvModuleManager* moduleManager = nullptr;
    std::unique_ptr<tvInputModule> input;
    std::unique_ptr<tvSettingsManager> settings;
    std::unique_ptr<tvTrackInfo> trackInfo;
    std::unique_ptr<tvSampleContainer> samples;
    QByteArray pending;
    qsizetype pendingStart = 0;
    bool ended = false;
    QAudioFormat format;
    qint64 length = 0;
    qint64 start = 0;
};
