#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QTimer>

#include <memory>

class CDecoderStream;
class QAudioSink;
class tvModuleManager;

// Plays one file through the engine's own input modules into the default audio output, so
// that whatever the program reads it plays. Speaks QMediaPlayer's states and signals, which
// the play bar follows; plays once, never repeating.
class CEnginePlayer : public QObject {
    Q_OBJECT
public:
    explicit CEnginePlayer(QObject* parent = nullptr);
    ~CEnginePlayer() override;

    // Whether the system offers an audio output device to play on.
    static bool hasAudioOutput();

    // Opens the file with the input module the engine chooses for it; false when none opens it.
    bool setSource(const QString& path);
    QString errorString() const;

    void play();
    void pause();
    void stop();
    // Moves to a time in milliseconds; playback goes on there if it was running.
    void setPosition(qint64 milliseconds);

    qint64 position() const;
    qint64 duration() const;
    QMediaPlayer::PlaybackState playbackState() const { return state; }
    QMediaPlayer::MediaStatus mediaStatus() const { return status; }
    int loops() const { return QMediaPlayer::Once; }

signals:
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);

private:
    bool startSink();
    void dropSink();
    void sinkStateChanged();
    void setState(QMediaPlayer::PlaybackState newState);
    void setStatus(QMediaPlayer::MediaStatus newStatus);

    std::unique_ptr<tvModuleManager> ownModules;
    std::unique_ptr<CDecoderStream> stream;
    std::unique_ptr<QAudioSink> sink;
    QTimer notifier;
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
};
