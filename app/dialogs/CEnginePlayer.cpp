/*
 * Feeds decoded audio from a stream into a QAudioSink and works out the playing time from the two.
 * Opening a file fills the stream; playing creates a sink or resumes a suspended one; stopping,
 * seeking, reaching the end and opening another file all discard the sink. The position is the
 * stream's start time plus what the current sink has played, which is why a seek replaces the
 * sink. State and status changes pass through setters that signal real changes only, apart from
 * one silent step during a seek.
 */
#include "CEnginePlayer.h"

#include "CDecoderStream.h"

#include "tvModuleManager.h"
#include "tvUISettings.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>

namespace {

// How often the position is reported while playing.
constexpr int notifyInterval = 250;

} // namespace

CEnginePlayer::CEnginePlayer(QObject* parent)
    : QObject(parent), stream(std::make_unique<CDecoderStream>()) {
    notifier.setInterval(notifyInterval);
    connect(&notifier, &QTimer::timeout, this, [this] { emit positionChanged(position()); });
}

CEnginePlayer::~CEnginePlayer() {
    dropSink();
}

bool CEnginePlayer::hasAudioOutput() {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool CEnginePlayer::setSource(const QString& path) {
    // The sink reads from the stream, so it has to be gone before the stream opens another file.
    dropSink();
    setState(QMediaPlayer::StoppedState);
    tvModuleManager* modules = theUISettings.moduleManager;
    if (!modules) {
        // Opened without the main window, which owns the program's modules.
        if (!ownModules)
            ownModules.reset(createModuleManager());
        // The player's own manager is a member declared before the stream, so it is destroyed
        // after it and the modules outlive the stream opened with them.
        modules = ownModules.get();
    }
    if (!stream->openFile(path, modules)) {
        // With this status play() and setPosition() return at once, until a later file opens.
        setStatus(QMediaPlayer::InvalidMedia);
        return false;
    }
    setStatus(QMediaPlayer::LoadedMedia);
    emit durationChanged(duration());
    return true;
}

QString CEnginePlayer::errorString() const {
    return stream->errorString();
}

bool CEnginePlayer::startSink() {
    // The default device is looked up for each new sink; a resumed sink stays on the device it
    // had. A failed start can leave a sink behind, which play() then drops.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    sink = std::make_unique<QAudioSink>(device, stream->audioFormat());
    connect(sink.get(), &QAudioSink::stateChanged, this, &CEnginePlayer::sinkStateChanged);
    sink->start(stream.get());
    return sink->error() == QAudio::NoError;
}

void CEnginePlayer::dropSink() {
    notifier.stop();
    if (!sink)
        return;
    // Stopping changes the sink's state. Without disconnecting first, sinkStateChanged() would run
    // in the middle of the teardown.
    sink->disconnect(this);
    sink->stop();
    sink.reset();
}

void CEnginePlayer::play() {
    if (state == QMediaPlayer::PlayingState || status == QMediaPlayer::InvalidMedia ||
        status == QMediaPlayer::NoMedia)
        return;
    // The status has to leave EndOfMedia as well, or position() would go on returning the full
    // length during the replay.
    if (status == QMediaPlayer::EndOfMedia) {
        stream->seekTo(0);
        setStatus(QMediaPlayer::LoadedMedia);
    }
    if (sink && sink->state() == QAudio::SuspendedState) {
        sink->resume();
    } else if (!startSink()) {
        dropSink();
        return;
    }
    notifier.start();
    setState(QMediaPlayer::PlayingState);
}

void CEnginePlayer::pause() {
    if (state != QMediaPlayer::PlayingState)
        return;
    notifier.stop();
    if (sink)
        sink->suspend();
    setState(QMediaPlayer::PausedState);
    // The timer has just stopped, so the resting position is reported once by hand.
    emit positionChanged(position());
}

void CEnginePlayer::stop() {
    if (state == QMediaPlayer::StoppedState)
        return;
    dropSink();
    stream->seekTo(0);
    setState(QMediaPlayer::StoppedState);
    emit positionChanged(0);
}

void CEnginePlayer::setPosition(qint64 milliseconds) {
    if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::NoMedia)
        return;
    const QMediaPlayer::PlaybackState before = state;
    dropSink();
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds
    // in order.
    stream->seekTo(std::clamp<qint64>(milliseconds, 0, std::max<qint64>(duration(), 0)));
    // After the end this clears EndOfMedia, so the next play() starts from the chosen place and
    // not from 0.
    setStatus(QMediaPlayer::LoadedMedia);
    // A paused player starts a new sink when it resumes.
    if (before == QMediaPlayer::PlayingState) {
        // Set directly, without a signal: play() would return at once in the playing state, and
        // listeners see no pause in between.
        state = QMediaPlayer::PausedState;
        play();
    }
    emit positionChanged(position());
}

qint64 CEnginePlayer::position() const {
    if (status == QMediaPlayer::EndOfMedia)
        return duration();
    qint64 played = 0;
    if (sink) {
        // Handed to the device, less what still waits in its buffer.
        const qint64 waiting = qint64(sink->bufferSize()) - qint64(sink->bytesFree());
        // For example, with 2,000,000 µs processed and 19,200 bytes waiting at 192,000 bytes a
        // second, 100,000 µs are not heard yet, so 1,900 ms count as played.
        played = sink->processedUSecs() -
                 stream->audioFormat().durationForBytes(qint32(std::max<qint64>(waiting, 0)));
    }
    const qint64 at = stream->startMs() + std::max<qint64>(played, 0) / 1000;
    // A length of 0 or less sets no upper limit.
    return duration() > 0 ? std::min(at, duration()) : at;
}

qint64 CEnginePlayer::duration() const {
    return stream->lengthMs();
}

void CEnginePlayer::sinkStateChanged() {
    if (!sink)
        return;
    const QAudio::State sinkState = sink->state();
    // A sink also goes idle when it merely runs short of data, so the stream has to be at its end
    // too.
    if (sinkState == QAudio::IdleState && stream->atEnd()) {
        // Played to the end: the player stops there and does not repeat.
        dropSink();
        // Set before the state, so that a listener told of the stop already finds EndOfMedia and
        // the full length as the position.
        setStatus(QMediaPlayer::EndOfMedia);
        setState(QMediaPlayer::StoppedState);
        emit positionChanged(duration());
    } else if (sinkState == QAudio::StoppedState && sink->error() != QAudio::NoError) {
        dropSink();
        setState(QMediaPlayer::StoppedState);
    }
}

void CEnginePlayer::setState(QMediaPlayer::PlaybackState newState) {
    if (state == newState)
        return;
    // Stored before the signal, so that a slot reading the state back gets the new one.
    state = newState;
    emit playbackStateChanged(state);
}

void CEnginePlayer::setStatus(QMediaPlayer::MediaStatus newStatus) {
    if (status == newStatus)
        return;
    status = newStatus;
    emit mediaStatusChanged(status);
}
