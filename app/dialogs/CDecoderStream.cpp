/*
 * Turns an audio file into a stream of PCM that is decoded only as it is read. openFile() picks
 * the module and the format through openDecoder(); reads then call decodeBlock() until pending
 * holds enough bytes, with pendingStart marking how far they are consumed. seekTo() rebuilds the
 * decoder and discards audio from the beginning.
 */
#include "CDecoderStream.h"

#include "tvInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr int bytesPerSample = 2;
// Bytes already read are dropped from the buffer once there are this many.
constexpr qsizetype compactAfter = 1 << 16;

} // namespace

CDecoderStream::CDecoderStream(QObject* parent) : QIODevice(parent) {}

CDecoderStream::~CDecoderStream() {
    closeFile();
}

bool CDecoderStream::openFile(const QString& path, tvModuleManager* manager) {
    closeFile();
    // Path and manager are remembered because seekTo() opens the file again; the manager is not
    // owned and must stay valid until then.
    filePath = path;
    moduleManager = manager;
    if (!openDecoder())
        return false;
    int channels = 0, bitrate = 0, seconds = 0, samplerate = 0;
    input->getInfo(channels, bitrate, seconds, samplerate);
    length = qint64(std::max(seconds, 0)) * 1000;
    return QIODevice::open(QIODevice::ReadOnly);
}

// Drops the previous module without closing it, so both callers call closeInput() beforehand.
bool CDecoderStream::openDecoder() {
    input.reset();
    pending.clear();
    pendingStart = 0;
    ended = false;
    // The job's way of choosing a module: the first that claims the file, else by extension.
    auto* manager = static_cast<tvModuleManagerImpl*>(moduleManager);
    const QByteArray name = QFile::encodeName(filePath);
    input.reset(manager ? manager->chooseInputModule(name.constData()) : nullptr);
    if (!input) {
        setErrorString("No input module reads this type of file");
        return false;
    }
    settings = std::make_unique<tvSettingsManager>();
    trackInfo = std::make_unique<tvTrackInfo>();
    samples = std::make_unique<tvSampleContainer>();
    if (input->initInput(name.constData(), *settings, *trackInfo, *samples) < 0) {
        setErrorString(QString::fromUtf8(input->getLastError()));
        input.reset();
        return false;
    }
    const int channels = samples->getInputChannels();
    const int rate = samples->getInputSamplerate();
    if (channels < 1 || rate < 1) {
        setErrorString("The file declares no sample format");
        // Needed here because initInput() has succeeded; the failure branch above only frees the
        // module.
        input->closeInput();
        input.reset();
        return false;
    }
    samples->setOutputFormat(8 * bytesPerSample, tvSampleContainer::layoutInterleaved);
    format.setSampleFormat(QAudioFormat::Int16);
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    return true;
}

void CDecoderStream::closeFile() {
    if (input)
        input->closeInput();
    input.reset();
    pending.clear();
    pendingStart = 0;
    ended = true;
    start = 0;
    if (isOpen())
        QIODevice::close();
}

bool CDecoderStream::decodeBlock() {
    if (ended || !input)
        return false;
    if (input->decodeSamples(*samples) <= 0) {
        ended = true; // the end, or a damaged part the module cannot pass
        return false;
    }
    int frames = 0;
    const void* block = samples->getSamplesInterleaved(frames);
    // A block without frames still returns true, so the callers' loops ask again instead of taking
    // it for the end.
    if (block && frames > 0)
        pending.append(static_cast<const char*>(block),
                       qsizetype(frames) * format.channelCount() * bytesPerSample);
    return true;
}

bool CDecoderStream::seekTo(qint64 milliseconds) {
    if (input)
        input->closeInput();
    if (!openDecoder())
        return false;
    start = std::max<qint64>(milliseconds, 0);
    // bytesForDuration() takes microseconds and gives whole frames. At 44100 Hz stereo, 1500 ms is
    // 264600 bytes: with blocks of 4608 bytes, 57 are dropped whole and the 58th loses its first
    // 1944 bytes.
    qint64 skip = qint64(format.bytesForDuration(start * 1000));
    while (skip > 0 && decodeBlock()) {
        const qint64 dropped = std::min<qint64>(skip, pending.size());
        pending.remove(0, qsizetype(dropped));
        skip -= dropped;
    }
    return true;
}

bool CDecoderStream::atEnd() const {
    return ended && pendingStart >= pending.size();
}

qint64 CDecoderStream::bytesAvailable() const {
    // Counts only audio already decoded plus what the base class has buffered, so 0 does not mean
    // the end; atEnd() tells that.
    return pending.size() - pendingStart + QIODevice::bytesAvailable();
}

qint64 CDecoderStream::readData(char* data, qint64 maxSize) {
    // Decodes until the request is covered or the input ends, so only the last reads come up
    // short.
    while (pending.size() - pendingStart < maxSize && decodeBlock()) {
    }
    const qint64 count = std::min<qint64>(maxSize, pending.size() - pendingStart);
    std::copy_n(pending.constData() + pendingStart, count, data);
    pendingStart += qsizetype(count);
    // Moving the remainder on every read would be wasteful; reads of 4096 bytes trigger it at
    // every 16th.
    if (pendingStart >= compactAfter) {
        pending.remove(0, pendingStart);
        pendingStart = 0;
    }
    return count;
}

qint64 CDecoderStream::writeData(const char*, qint64) {
    return -1;
}
