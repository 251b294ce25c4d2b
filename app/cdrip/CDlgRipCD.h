#pragma once

#include "CCDInfo.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>

class CColorButton;
class CLstctlRip;
class QComboBox;
class QProgressBar;

// "Rip Audio CD": lists the drives and the tracks of the disc in the chosen drive, captures
// the disc in getCDInfo(), and on Start extracts every captured track to a 16-bit stereo
// 44100 Hz WAV file in the CD rip folder on a worker thread. The worker reaches the dialog
// only through queued signals. When every track is extracted, WM_RIP_FINISHED is posted to
// the owner.
class CDlgRipCD : public QDialog {
    Q_OBJECT
public:
    explicit CDlgRipCD(QWidget* owner = nullptr);
    // Cancels a running worker and waits for it to end.
    ~CDlgRipCD() override;

    QComboBox* driveList() const { return drives; }
    CLstctlRip* trackList() const { return tracks; }
    QProgressBar* progressBar() const { return progress; }
    CColorButton* refreshButton() const { return refresh; }
    CColorButton* startButton() const { return start; }
    CColorButton* closeButton() const { return closeBtn; }
    bool isBusy() const { return busy; }
    bool isDiscPresent() const { return discPresent; }

    void OnRefresh();
    void OnStart();
    // The 2-second check: a change of the drive's ready state refreshes and captures.
    void CheckDisc();

    // The file title of a track: " / " becomes " - ", characters that file names cannot
    // carry are removed and braces (which mark the run tag) become parentheses.
    static std::string CleanFileTitle(std::string title);
    // "{pid-tid}" in lower-case hexadecimal, 8 digits each.
    static std::string RunTag(unsigned processId, unsigned threadId);
    // folder + one separator + "(%02u) %s%s.wav".
    static std::string TrackFileName(const std::string& folder, unsigned number,
                                     const std::string& fileTitle, const std::string& runTag);

signals:
    void trackStarted(int row);
    void trackStatusChanged(int row, const QString& status);
    void progressChanged(int percent);
    void outputFailed(const QString& path);
    void ripEnded(bool allTracks);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillDriveList();
    int SelectedDrive() const;
    void RefreshTrackList();
    void CaptureDisc();
    void OnTrackStarted(int row);
    void OnTrackStatusChanged(int row, const QString& status);
    void OnOutputFailed(const QString& path);
    void OnRipEnded(bool allTracks);

    static void ripThreadProc(CDlgRipCD* dialog);
    void ripAllTracks();
    bool ripTrack(CCDInfo::Track& entry, const std::string& outputPath);

    QPointer<QWidget> owner;
    QComboBox* drives = nullptr;
    CLstctlRip* tracks = nullptr;
    QProgressBar* progress = nullptr;
    CColorButton* refresh = nullptr;
    CColorButton* start = nullptr;
    CColorButton* closeBtn = nullptr;
    QTimer discTimer;

    bool discPresent = false;
    std::atomic<bool> busy{false};
    std::atomic<bool> cancelEvent{false}; // manual reset: set by the destructor only
    std::thread worker;
    std::string ripFolder; // the CD rip folder, read at Start
};
