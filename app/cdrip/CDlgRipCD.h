#pragma once

#include "CCDInfo.h"
#include "RipLog.h"
#include "TagSet.h"
#include "TrackChecksums.h"
#include "cdrip/CDiscLookup.h"
#include "tvSettingsManager.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>

class CColorButton;
class CLstctlRip;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class tvOutputModule;

// "Rip Audio CD": lists the drives and the tracks of the disc in the chosen drive, captures
// the disc in getCDInfo(), and on Start extracts every captured track to a 16-bit stereo
// 44100 Hz WAV file in the CD rip folder on a worker thread. The worker reaches the dialog
// only through queued signals. When every track is extracted, WM_RIP_FINISHED is posted to
// the owner.
//
// Beyond that, the options row below the list: the output format (wave files by default; any
// other format is encoded while reading, with the disc's tags and the naming pattern), the
// drive's read offset, test and copy (each track read twice, CRC32s compared), the AccurateRip
// check and a rip log with a cue sheet. And the disc row: album, artist and year, and "Look
// up", which asks MusicBrainz (then GnuDB) for the disc off the user-interface thread and fills
// the list's titles and the disc's tags from the release the user picks; titles stay editable
// (double-click). Nothing of this is needed for a rip: without the network the disc keeps its
// CD-TEXT or default names.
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
    QComboBox* formatList() const { return formats; }
    QSpinBox* readOffsetBox() const { return readOffset; }
    QCheckBox* testAndCopyBox() const { return testAndCopy; }
    QCheckBox* accurateRipBox() const { return accurateRip; }
    QCheckBox* ripLogBox() const { return ripLog; }
    QLineEdit* albumBox() const { return albumEdit; }
    QLineEdit* artistBox() const { return artistEdit; }
    QLineEdit* yearBox() const { return yearEdit; }
    CColorButton* lookUpButton() const { return lookUp; }
    QLabel* statusLine() const { return statusText; }
    bool isLookingUp() const { return lookupWorker.joinable() && lookupRunning; }
    bool isBusy() const { return busy; }
    // What the last rip proved, track by track (valid once it has ended).
    const RipLog& LastLog() const { return log; }
    // The log and cue sheet the last rip wrote; empty when it wrote none.
    const std::string& LastLogFile() const { return logFile; }
    const std::string& LastCueFile() const { return cueFile; }
    bool isDiscPresent() const { return discPresent; }

    void OnRefresh();
    void OnStart();
    void OnLookUp();
    // Fills the list and the disc record from a release of a lookup.
    void ApplyRelease(const CDiscLookup::Release& release);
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
    // The tags a track is encoded with: the disc's fields and the track's own.
    static TagSet TrackTags(const CCDInfo& info, const CCDInfo::Track& entry, unsigned trackCount);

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

    // What one read of a track does: sums it always, writes it unless it is the test read.
    struct TrackRead {
        explicit TrackRead(uint64_t frames, bool first, bool last) : sums(frames, first, last) {}
        TrackChecksums sums;
        bool write = true;
        tvOutputModule* encoder = nullptr; // null: the described wave output
        const TagSet* tags = nullptr;
        std::string error;
    };
    struct RipOptions {
        std::string driveName;
        int readOffset = 0;
        bool testAndCopy = false;
        bool accurateRip = false;
        bool log = false;
        int moduleID = 3;
        std::string accurateRipServer;
        std::string coverArtServer;
        std::string namePattern;
        tvSettingsManager settings;
    };

    void BuildOptionRow(const class CDialogUnits& units);
    void BuildDiscRow(const class CDialogUnits& units);
    void OnLookupFinished(const CDiscLookup::Result& result);
    void ShowDiscFields();
    void FillFormatList();
    struct RipRun;
    static void ripThreadProc(CDlgRipCD* dialog);
    void ripAllTracks();
    // The steps of ripAllTracks: the drive, the output and the database set up for a Start,
    // a track's file, and one track read (twice with test and copy), summed and judged.
    void startRun(RipRun& run);
    void fetchAccurateRip(RipRun& run);
    std::string trackOutputPath(const RipRun& run, CCDInfo::Track& entry, const TagSet& tags);
    RipLog::Track ripOneTrack(RipRun& run, CCDInfo::Track& entry);
    // Reads one track through the stream: into the output unless it is the test read.
    bool ripTrack(CCDInfo::Track& entry, const std::string& outputPath, TrackRead& read);
    void writeLogAndCue(const std::string& folder, const std::string& runTag);

    QPointer<QWidget> owner;
    QComboBox* drives = nullptr;
    CLstctlRip* tracks = nullptr;
    QProgressBar* progress = nullptr;
    CColorButton* refresh = nullptr;
    CColorButton* start = nullptr;
    CColorButton* closeBtn = nullptr;
    QComboBox* formats = nullptr;
    QSpinBox* readOffset = nullptr;
    QCheckBox* testAndCopy = nullptr;
    QCheckBox* accurateRip = nullptr;
    QCheckBox* ripLog = nullptr;
    QLineEdit* albumEdit = nullptr;
    QLineEdit* artistEdit = nullptr;
    QLineEdit* yearEdit = nullptr;
    CColorButton* lookUp = nullptr;
    QLabel* statusText = nullptr;
    QTimer discTimer;

    bool discPresent = false;
    std::atomic<bool> busy{false};
    std::atomic<bool> cancelEvent{false}; // manual reset: set by the destructor only
    std::thread worker;
    std::thread lookupWorker;
    std::atomic<bool> lookupRunning{false};
    std::string ripFolder; // the CD rip folder, read at Start
    RipOptions options;    // the option row and settings, read at Start
    RipLog log;
    std::string logFile;
    std::string cueFile;
};
