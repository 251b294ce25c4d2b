#include "CDlgRipCD.h"

#include "AppEvents.h"
#include "cdrip/CBassCDLibrary.h"
#include "cdrip/CLstctlRip.h"
#include "kit/CColorButton.h"
#include "kit/CDialogUnits.h"

#include "SettingsVariable.h"
#include "tvPlatform.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"
#include "tvUISettings.h"
#include "tvWaveOutputModule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

const char* const appTitle = "Vornic Audio Converter";
constexpr int discCheckInterval = 2000;
constexpr DWORD readSize = 131072; // 32768 stereo 16-bit frames, about 0.74 s
constexpr DWORD bytesPerSecond = 176400;
constexpr DWORD bytesPerMinute = bytesPerSecond * 60;
constexpr int notAudioError = 17;

const CBassCDLibrary& cdLibrary() {
    return CBassCDLibrary::instance();
}

bool isReady(int drive) {
    return drive >= 0 && cdLibrary().isLoaded() && cdLibrary().IsReady(DWORD(drive)) == 1;
}

std::string discIdentity(int drive) {
    const char* text = drive >= 0 && cdLibrary().isLoaded()
                           ? cdLibrary().GetID(DWORD(drive), BASS_CDID_CDDB)
                           : nullptr;
    return text ? text : "";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

CDlgRipCD::CDlgRipCD(QWidget* owner) : QDialog(owner), owner(owner) {
    setWindowTitle("Rip Audio CD");
    const CDialogUnits units(font());
    setFixedSize(units.size(281, 206));

    auto* frame = new QGroupBox(this);
    frame->setGeometry(units.rect(4, 2, 264, 27));
    auto* label = new QLabel("Drive:", this);
    label->setGeometry(units.rect(9, 13, 20, 8));
    // Wider than the template at some fonts; the drive list starts well to its right.
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    drives = new QComboBox(this);
    {
        // The template's height is that of the open list; the closed box keeps its own.
        const QRect row = units.rect(37, 11, 171, 12);
        const int height = std::max(row.height(), drives->sizeHint().height());
        drives->setGeometry(row.x(), row.center().y() - height / 2, row.width(), height);
    }
    refresh = new CColorButton("&Refresh", this);
    refresh->setGeometry(units.rect(214, 10, 50, 14));
    progress = new QProgressBar(this);
    progress->setGeometry(units.rect(4, 37, 205, 13));
    tracks = new CLstctlRip(this);
    tracks->setGeometry(units.rect(4, 52, 205, 146));
    start = new CColorButton("&Start", this);
    start->setGeometry(units.rect(214, 53, 50, 14));
    closeBtn = new CColorButton("&Close", this);
    closeBtn->setGeometry(units.rect(214, 72, 50, 14));
    for (CColorButton* button : {refresh, start, closeBtn})
        button->setAutoDefault(false);

    connect(refresh, &QPushButton::clicked, this, &CDlgRipCD::OnRefresh);
    connect(start, &QPushButton::clicked, this, &CDlgRipCD::OnStart);
    connect(closeBtn, &QPushButton::clicked, this, &CDlgRipCD::accept);
    connect(this, &CDlgRipCD::trackStarted, this, &CDlgRipCD::OnTrackStarted, Qt::QueuedConnection);
    connect(this, &CDlgRipCD::trackStatusChanged, this, &CDlgRipCD::OnTrackStatusChanged,
            Qt::QueuedConnection);
    connect(this, &CDlgRipCD::progressChanged, progress, &QProgressBar::setValue,
            Qt::QueuedConnection);
    connect(this, &CDlgRipCD::outputFailed, this, &CDlgRipCD::OnOutputFailed, Qt::QueuedConnection);
    connect(this, &CDlgRipCD::ripEnded, this, &CDlgRipCD::OnRipEnded, Qt::QueuedConnection);

    tracks->SetupList();
    FillDriveList();
    drives->setCurrentIndex(drives->count() > 0 ? 0 : -1);
    CheckDisc();
    discTimer.setInterval(discCheckInterval);
    connect(&discTimer, &QTimer::timeout, this, [this] {
        if (!busy)
            CheckDisc();
    });
    discTimer.start();
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(0);

    // Escape and Enter never reach the dialog or its buttons.
    qApp->installEventFilter(this);
}

CDlgRipCD::~CDlgRipCD() {
    qApp->removeEventFilter(this);
    if (worker.joinable()) {
        cancelEvent = true;
        worker.join();
    }
}

void CDlgRipCD::FillDriveList() {
    drives->clear();
    if (!cdLibrary().isLoaded())
        return;
    for (DWORD drive = 0;; ++drive) {
        const char* description = cdLibrary().GetDriveDescription(drive);
        if (!description)
            break;
        const int letter = int(cdLibrary().GetDriveLetter(drive));
        const QString text = letter == -1
                                 ? QString::fromUtf8(description)
                                 : QString::asprintf("[%c:] %s", 'A' + letter, description);
        int position = 0;
        while (position < drives->count() &&
               QString::localeAwareCompare(drives->itemText(position), text) <= 0)
            ++position;
        drives->insertItem(position, text, int(drive));
    }
}

int CDlgRipCD::SelectedDrive() const {
    return drives->currentIndex() < 0 ? -1 : drives->currentData().toInt();
}

void CDlgRipCD::CheckDisc() {
    const bool ready = isReady(SelectedDrive());
    if (ready != discPresent) {
        RefreshTrackList();
        CaptureDisc();
    }
    start->setEnabled(discPresent);
}

void CDlgRipCD::OnRefresh() {
    RefreshTrackList();
}

void CDlgRipCD::RefreshTrackList() {
    const int drive = SelectedDrive();
    tracks->setUpdatesEnabled(false);
    tracks->clear();
    if (!isReady(drive)) {
        discPresent = false;
        tracks->setUpdatesEnabled(true);
        return;
    }
    discPresent = true;
    const CBassCDLibrary& cd = cdLibrary();
    const DWORD count = cd.GetTracks(DWORD(drive));
    if (count == DWORD(-1)) {
        tracks->setUpdatesEnabled(true);
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const DWORD length = cd.GetTrackLength(DWORD(drive), i);
        QString status;
        if (length == DWORD(-1))
            status = cd.ErrorGetCode() == notAudioError ? "Data" : "unknown";
        else
            status = QString::asprintf("%u:%02u", unsigned(length / bytesPerMinute),
                                       unsigned(length / bytesPerSecond % 60));
        tracks->AddRow(QString::asprintf("%u", unsigned(i + 1)),
                       QString::asprintf("Track %u", unsigned(i + 1)), status, unsigned(i));
    }

    if (const char* entry = cd.GetID(DWORD(drive), BASS_CDID_TEXT)) {
        std::vector<std::string> titles(count + 1), performers(count + 1);
        for (; *entry; entry += std::strlen(entry) + 1) {
            std::vector<std::string>* table = nullptr;
            const char* number = nullptr;
            if (std::strncmp(entry, "TITLE", 5) == 0) {
                table = &titles;
                number = entry + 5;
            } else if (std::strncmp(entry, "PERFORMER", 9) == 0) {
                table = &performers;
                number = entry + 9;
            }
            if (!table)
                continue;
            char* end = nullptr;
            const unsigned long n = std::strtoul(number, &end, 10);
            if (n < count + 1)
                (*table)[n] = *end ? end + 1 : "";
        }
        for (DWORD n = 1; n <= count; ++n) {
            const std::string text =
                performers[n].empty() ? titles[n] : performers[n] + " / " + titles[n];
            tracks->topLevelItem(int(n - 1))
                ->setText(CLstctlRip::columnTitle, QString::fromUtf8(text.c_str()));
        }
    }
    tracks->setUpdatesEnabled(true);
}

void CDlgRipCD::CaptureDisc() {
    CCDInfo& info = getCDInfo();
    info.drive = SelectedDrive();
    info.discIdentity = discIdentity(info.drive);
    info.tracks.clear();
    for (int row = 0; row < tracks->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = tracks->topLevelItem(row);
        CCDInfo::Track entry;
        entry.number = CLstctlRip::TrackIndex(item);
        entry.title = item->text(CLstctlRip::columnTitle).toUtf8().toStdString();
        info.tracks.push_back(entry);
    }
}

void CDlgRipCD::OnStart() {
    const CCDInfo& info = getCDInfo();
    if (!isReady(info.drive)) {
        QMessageBox::critical(this, appTitle, "No CD in disc drive!");
        return;
    }
    if (discIdentity(info.drive) != info.discIdentity) {
        QMessageBox::critical(this, appTitle, "Wrong CD in disc drive!");
        return;
    }
    busy = true;
    for (CColorButton* button : {refresh, start, closeBtn})
        button->setEnabled(false);
    progress->setTextVisible(true);
    cancelEvent = false;
    if (worker.joinable())
        worker.join();
    ripFolder = theUISettings.cdRipFolder;
    worker = std::thread(&CDlgRipCD::ripThreadProc, this);
}

std::string CDlgRipCD::CleanFileTitle(std::string title) {
    replaceAll(title, " / ", " - ");
    title.erase(std::remove_if(title.begin(), title.end(),
                               [](char c) { return std::strchr("\\/:*?\"<>|", c) && c != '\0'; }),
                title.end());
    std::replace(title.begin(), title.end(), '{', '(');
    std::replace(title.begin(), title.end(), '}', ')');
    return title;
}

std::string CDlgRipCD::RunTag(unsigned processId, unsigned threadId) {
    char tag[32];
    std::snprintf(tag, sizeof(tag), "{%08x-%08x}", processId, threadId);
    return tag;
}

std::string CDlgRipCD::TrackFileName(const std::string& folder, unsigned number,
                                     const std::string& fileTitle, const std::string& runTag) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "(%02u) ", number + 1);
    return path + prefix + fileTitle + runTag + ".wav";
}

void CDlgRipCD::ripThreadProc(CDlgRipCD* dialog) {
    dialog->ripAllTracks();
}

void CDlgRipCD::ripAllTracks() {
    CCDInfo& info = getCDInfo();
    const std::string runTag = RunTag(unsigned(getpid()), unsigned(tvPlatform::currentThreadId()));
    for (size_t i = 0; i < info.tracks.size(); ++i) {
        CCDInfo::Track& entry = info.tracks[i];
        emit trackStarted(int(i));
        const std::string fileTitle =
            CleanFileTitle(info.variousArtists ? entry.title : info.album + " - " + entry.title);
        entry.waveFile = TrackFileName(ripFolder, entry.number, fileTitle, runTag);
        if (!ripTrack(entry, entry.waveFile)) {
            emit trackStatusChanged(int(i), "cancelled");
            busy = false;
            emit ripEnded(false);
            return;
        }
        emit trackStatusChanged(int(i), "finished");
    }
    busy = false;
    emit ripEnded(true);
}

bool CDlgRipCD::ripTrack(CCDInfo::Track& entry, const std::string& outputPath) {
    const CBassCDLibrary& cd = cdLibrary();
    if (!cd.isLoaded())
        return false;
    const DWORD drive = DWORD(getCDInfo().drive);
    const DWORD hundredth = cd.GetTrackLength(drive, entry.number) / 100;
    uint64_t bytesDone = 0;
    cd.Init(0, 44100, 0, nullptr, nullptr);
    const HSTREAM stream = cd.StreamCreate(drive, entry.number, BASS_STREAM_DECODE);
    if (!stream) {
        cd.Free();
        return false;
    }

    tvWaveOutputModule output;
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    samples.setInputFormat(16, 44100, 2);
    // Always plain 16-bit PCM WAV, whatever the WAV page says: the encode loop's CD shortcut
    // moves exactly such a file into place.
    settings.setValue(SettingsID::waveRaw, 0);
    settings.setValue(SettingsID::waveWavEx, 0);
    settings.setValue(SettingsID::waveOutFmt, WaveOutFmt::pcm16);
    settings.setValue(SettingsID::waveFileFmt, WaveFileFmt::wav);
    output.prepareOutput(settings);
    if (output.initOutput(outputPath.c_str(), settings, trackInfo, samples) < 0) {
        emit outputFailed(QFile::decodeName(outputPath.c_str()));
        cd.StreamFree(stream);
        cd.Free();
        return false;
    }

    std::vector<char> buffer(readSize);
    uint64_t previousPercent = 100;
    bool result = true;
    while (cd.ChannelIsActive(stream)) {
        const DWORD read = cd.ChannelGetData(stream, buffer.data(), readSize);
        if (read == 0)
            break;
        if (read == DWORD(-1) || read > readSize) {
            // The file misses the rest of the track: it is not a finished track.
            result = false;
            break;
        }
        samples.putSamplesInterleaved(buffer.data(), int(read / 4));
        bytesDone += read;
        if (cancelEvent.exchange(false)) {
            result = false;
            break;
        }
        // Tracks under 100 bytes have no hundredth to divide by.
        const uint64_t percent = hundredth ? bytesDone / hundredth : 100;
        if (percent != previousPercent) {
            emit progressChanged(int(std::min<uint64_t>(percent, 100)));
            previousPercent = percent;
        }
        if (output.encodeSamples(samples) < 0)
            break;
    }
    cd.StreamFree(stream);
    cd.Free();
    output.doneOutput();
    return result;
}

void CDlgRipCD::OnTrackStarted(int row) {
    if (QTreeWidgetItem* item = tracks->topLevelItem(row)) {
        tracks->scrollToItem(item);
        item->setText(CLstctlRip::columnStatus, "processing...");
    }
}

void CDlgRipCD::OnTrackStatusChanged(int row, const QString& status) {
    if (QTreeWidgetItem* item = tracks->topLevelItem(row))
        item->setText(CLstctlRip::columnStatus, status);
}

void CDlgRipCD::OnOutputFailed(const QString& path) {
    QMessageBox::critical(this, appTitle, "Could not create output file: " + path);
}

void CDlgRipCD::OnRipEnded(bool allTracks) {
    for (CColorButton* button : {refresh, start, closeBtn})
        button->setEnabled(true);
    if (allTracks && owner)
        QApplication::postEvent(owner, new QEvent(AppEvents::WM_RIP_FINISHED));
}

void CDlgRipCD::reject() {
    if (!busy)
        QDialog::reject();
}

void CDlgRipCD::closeEvent(QCloseEvent* event) {
    if (busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

bool CDlgRipCD::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
