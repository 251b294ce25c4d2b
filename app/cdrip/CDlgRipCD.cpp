/*
 * Runs the dialog that copies an audio CD's tracks to wave or encoded files. A timer polls the
 * drive; when a disc appears, the track list is filled and then copied into the shared record
 * behind getCDInfo(), which lookups and the user's edits change. Start checks that record against
 * the disc, copies the settings into options and hands the work to one thread, which reads, writes
 * and verifies the tracks in order. That thread touches no widgets but reports through queued
 * signals, while busy holds off edits, polling and closing.
 */
#include "CDlgRipCD.h"

#include "AppEvents.h"
#include "cdrip/CBassCDLibrary.h"
#include "cdrip/CHttpFetch.h"
#include "cdrip/CLstctlRip.h"
#include "kit/CColorButton.h"
#include "kit/CDialogUnits.h"

#include "AccurateRipRecord.h"
#include "CueSheet.h"
#include "DiscToc.h"
#include "OutputNaming.h"
#include "SettingsVariable.h"
#include "TagWriter.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvPlatform.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"
#include "tvUISettings.h"
#include "tvWaveOutputModule.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char* const appTitle = "Vornic Audio Converter";
// In milliseconds; the timer runs CheckDisc this often.
constexpr int discCheckInterval = 2000;
constexpr DWORD readSize = 131072; // 32768 stereo 16-bit frames, about 0.74 s
// 44100 frames a second of 4 bytes, two 16-bit channels: 44100 * 4 = 176400. Track lengths come in
// bytes, so the two rates turn them into minutes and seconds.
constexpr DWORD bytesPerSecond = 176400;
constexpr DWORD bytesPerMinute = bytesPerSecond * 60;
constexpr int notAudioError = 17;

const CBassCDLibrary& cdLibrary() {
    return CBassCDLibrary::instance();
}

// The sign of drive is tested before the cast, since -1 (nothing selected) would become a huge
// DWORD. Comparing with 1 makes an error value count as not ready, just as 0 does.
bool isReady(int drive) {
    return drive >= 0 && cdLibrary().isLoaded() && cdLibrary().IsReady(DWORD(drive)) == 1;
}

// Empty when no drive is selected, the library is not loaded or it gives no id, so callers can
// compare and store the result without a null test.
std::string discIdentity(int drive) {
    const char* text = drive >= 0 && cdLibrary().isLoaded()
                           ? cdLibrary().GetID(DWORD(drive), BASS_CDID_CDDB)
                           : nullptr;
    return text ? text : "";
}

// The largest read offset drives are known to need is some 1800 samples; more is a typo.
constexpr int readOffsetLimit = 5000;
const char* const paranoiaMode = "full, skipping what cannot be read";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// The order matters at the end: the option and disc rows must exist before CheckDisc, which
// enables the start button and may fill the disc fields, and the drive list must be filled before
// a drive can be selected.
CDlgRipCD::CDlgRipCD(QWidget* owner) : QDialog(owner), owner(owner) {
    setWindowTitle("Rip Audio CD");
    const CDialogUnits units(font());
    // The described window and, below it, the row of the ripper's options.
    setFixedSize(units.size(281, 296));

    // The box is only a frame. The controls are children of the dialog, not of the box, and lie
    // above it because they are created later.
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
        // A combo box squeezed below its size hint would cut its text, so the larger height wins
        // and the box is centred on the template's row.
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
    BuildOptionRow(units);
    BuildDiscRow(units);

    connect(refresh, &QPushButton::clicked, this, &CDlgRipCD::OnRefresh);
    connect(start, &QPushButton::clicked, this, &CDlgRipCD::OnStart);
    connect(closeBtn, &QPushButton::clicked, this, &CDlgRipCD::accept);
    // These signals are emitted on the rip thread. The queued connection runs the slots on the
    // dialog's thread, in the order of emission, which is the only place where widgets may be
    // touched.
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
    // No polling during a rip: a refresh would clear the rows that the rip's signals address by
    // number and replace the record the rip thread is working from.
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

// Both threads use this object, so they must end before its members go; destroying a std::thread
// that is still joinable would also terminate the program. A running lookup is waited for, while a
// rip is told to stop and leaves its read loop at the next block.
CDlgRipCD::~CDlgRipCD() {
    qApp->removeEventFilter(this);
    if (lookupWorker.joinable())
        lookupWorker.join();
    if (worker.joinable()) {
        cancelEvent = true;
        worker.join();
    }
}

void CDlgRipCD::BuildOptionRow(const CDialogUnits& units) {
    auto* frame = new QGroupBox("Options", this);
    frame->setGeometry(units.rect(4, 201, 264, 41));
    auto* formatLabel = new QLabel("&Format:", this);
    formatLabel->setGeometry(units.rect(9, 214, 28, 8));
    formats = new QComboBox(this);
    formats->setGeometry(units.rect(37, 211, 86, 13));
    formatLabel->setBuddy(formats);
    FillFormatList();
    auto* offsetLabel = new QLabel("Read &offset:", this);
    offsetLabel->setGeometry(units.rect(130, 214, 44, 8));
    readOffset = new QSpinBox(this);
    readOffset->setGeometry(units.rect(174, 211, 40, 13));
    // The range comes before the value: a spin box starts with 0 to 99 and would clamp a stored
    // offset such as -582 to 0.
    readOffset->setRange(-readOffsetLimit, readOffsetLimit);
    readOffset->setValue(theUISettings.cdReadOffset);
    readOffset->setToolTip("The drive's read offset in samples, as the drive lists give it");
    offsetLabel->setBuddy(readOffset);
    testAndCopy = new QCheckBox("&Test and copy", this);
    testAndCopy->setGeometry(units.rect(9, 228, 62, 10));
    testAndCopy->setChecked(theUISettings.cdTestAndCopy);
    accurateRip = new QCheckBox("&AccurateRip", this);
    accurateRip->setGeometry(units.rect(76, 228, 56, 10));
    accurateRip->setChecked(theUISettings.cdAccurateRip);
    ripLog = new QCheckBox("&Log and cue sheet", this);
    ripLog->setGeometry(units.rect(137, 228, 90, 10));
    ripLog->setChecked(theUISettings.cdRipLog);
}

void CDlgRipCD::BuildDiscRow(const CDialogUnits& units) {
    auto* frame = new QGroupBox("Disc", this);
    frame->setGeometry(units.rect(4, 244, 264, 40));
    const auto label = [&](const char* text, int x, int y, int width, QWidget* buddy) {
        auto* widget = new QLabel(text, this);
        widget->setGeometry(units.rect(x, y, width, 8));
        widget->setBuddy(buddy);
    };
    artistEdit = new QLineEdit(this);
    artistEdit->setGeometry(units.rect(37, 254, 120, 12));
    label("A&rtist:", 9, 256, 28, artistEdit);
    yearEdit = new QLineEdit(this);
    yearEdit->setGeometry(units.rect(180, 254, 28, 12));
    yearEdit->setMaxLength(4);
    label("&Year:", 160, 256, 20, yearEdit);
    albumEdit = new QLineEdit(this);
    albumEdit->setGeometry(units.rect(37, 269, 171, 12));
    label("Al&bum:", 9, 271, 28, albumEdit);
    lookUp = new CColorButton("Look &up", this);
    lookUp->setGeometry(units.rect(214, 253, 50, 14));
    lookUp->setAutoDefault(false);
    statusText = new QLabel(this);
    statusText->setGeometry(units.rect(4, 286, 273, 8));
    connect(lookUp, &QPushButton::clicked, this, &CDlgRipCD::OnLookUp);
    // Edits go straight into the shared disc record, without a lock. The busy test here and in the
    // handlers below keeps them out while the rip thread reads the same strings.
    connect(artistEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (busy)
            return;
        // The album artist a lookup set follows the disc's artist while they are the same.
        CCDInfo& info = getCDInfo();
        if (info.albumArtist == info.artist)
            info.albumArtist = text.toStdString();
        info.artist = text.toStdString();
    });
    connect(albumEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!busy)
            getCDInfo().album = text.toStdString();
    });
    // Text that is no number gives 0, which stands for an unknown year: the field is then shown
    // empty and no DATE tag is written.
    connect(yearEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!busy)
            getCDInfo().year = text.toUInt();
    });
    // Titles are edited in place; the disc record follows.
    connect(tracks, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int column) {
                if (column == CLstctlRip::columnTitle && !busy) {
                    item->setFlags(item->flags() | Qt::ItemIsEditable);
                    tracks->editItem(item, column);
                }
            });
    // Fires for changes to any column, so the status texts set during a rip come through here too
    // and are dropped by the column test. The row is checked against the record because list and
    // record are filled in separate steps.
    connect(tracks, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const int row = tracks->indexOfTopLevelItem(item);
        CCDInfo& info = getCDInfo();
        if (column == CLstctlRip::columnTitle && !busy && row >= 0 &&
            size_t(row) < info.tracks.size())
            info.tracks[size_t(row)].title = item->text(column).toStdString();
    });
}

// Sets the fields from the record without writing back: setText does not emit textEdited, the
// signal the edit handlers listen to.
void CDlgRipCD::ShowDiscFields() {
    const CCDInfo& info = getCDInfo();
    artistEdit->setText(QString::fromStdString(info.artist));
    albumEdit->setText(QString::fromStdString(info.album));
    yearEdit->setText(info.year ? QString::number(info.year) : QString());
}

// Gathers the ids and server names here, on the dialog's thread, and starts a thread for the
// waiting web calls. The answer comes back to OnLookupFinished.
void CDlgRipCD::OnLookUp() {
    // A thread that has finished stays joinable until it is joined, and assigning a new thread
    // over a joinable one terminates the program. lookupRunning tells the finished thread, whose
    // join is short, from one still waiting for the web.
    if (lookupWorker.joinable()) {
        if (lookupRunning)
            return;
        lookupWorker.join();
    }
    const CCDInfo& info = getCDInfo();
    const CBassCDLibrary& cd = cdLibrary();
    if (!isReady(info.drive)) {
        statusText->setText("No CD in disc drive!");
        return;
    }
    CDiscLookup::Request request;
    const char* id = cd.GetID(DWORD(info.drive), BASS_CDID_MUSICBRAINZ);
    request.musicBrainzId = id ? QString::fromUtf8(id) : QString();
    request.cddbId = QString::fromStdString(discIdentity(info.drive));
    DiscToc toc;
    // Without a readable table of contents the query arguments stay empty and the lookup still
    // goes ahead with the ids.
    const char* tocText = cd.GetID(DWORD(info.drive), BASS_CDID_TOC);
    if (tocText && DiscToc::parse(tocText, toc))
        request.cddbQueryArguments = QString::fromStdString(toc.cddbQueryArguments());
    request.musicBrainzServer = QString::fromStdString(theUISettings.musicBrainzServer);
    request.gnudbServer = QString::fromStdString(theUISettings.gnudbServer);
    lookUp->setEnabled(false);
    statusText->setText("Looking the disc up...");
    lookupRunning = true;
    // The request is captured by value, so the thread depends neither on this function's locals
    // nor on the disc record, which may change meanwhile.
    lookupWorker = std::thread([this, request] {
        const CDiscLookup::Result result = CDiscLookup::lookUp(request);
        // Posts the result to the dialog's thread. With the dialog as context, Qt drops the call
        // if the dialog is destroyed before it is delivered.
        QMetaObject::invokeMethod(
            this, [this, result] { OnLookupFinished(result); }, Qt::QueuedConnection);
        lookupRunning = false;
    });
}

// Runs on the dialog's thread. One release is taken at once, several are offered as a list of
// their summaries, and cancelling that list leaves the disc record as it was.
void CDlgRipCD::OnLookupFinished(const CDiscLookup::Result& result) {
    lookUp->setEnabled(true);
    if (result.releases.isEmpty()) {
        statusText->setText("The disc lookup failed: " + result.error);
        return;
    }
    int chosen = 0;
    if (result.releases.size() > 1) {
        QStringList lines;
        for (const CDiscLookup::Release& release : result.releases)
            lines << release.summary();
        bool ok = false;
        const QString line = QInputDialog::getItem(this, "Choose the release",
                                                   "Releases of this disc:", lines, 0, false, &ok);
        if (!ok) {
            statusText->setText("No release chosen");
            return;
        }
        chosen = int(lines.indexOf(line));
    }
    // Tested only after the choice, since the choice dialog runs its own event loop and the web
    // calls take time: a rip may have begun in between, and its thread reads the record that
    // ApplyRelease would rewrite.
    if (busy) {
        statusText->setText("The lookup ended while tracks were extracted; look up again");
        return;
    }
    ApplyRelease(result.releases[chosen]);
}

// Replaces the names and tags in the disc record and the titles in the list with those of the
// release. A genre already set is kept when the release has none. It must not run during a rip.
void CDlgRipCD::ApplyRelease(const CDiscLookup::Release& release) {
    CCDInfo& info = getCDInfo();
    info.album = release.album.toStdString();
    info.artist = release.artist.toStdString();
    // Equal at first, so a later edit of the artist field carries the album artist along.
    info.albumArtist = info.artist;
    // Clamped before the cast, because a negative number would turn into a huge unsigned year. A
    // date of "2001-05-14" gives 2001 and an empty one 0, meaning unknown.
    info.year = unsigned(std::max(release.year(), 0));
    if (!release.genre.isEmpty())
        info.genre = release.genre.toStdString();
    info.discTags.clear();
    info.discTags.add("MUSICBRAINZ_ALBUMID", release.id.toStdString());
    info.discTags.add("MUSICBRAINZ_ALBUMARTISTID", release.artistId.toStdString());
    if (release.discCount > 0)
        info.discTags.add("DISCNUMBER", std::to_string(release.discNumber) + "/" +
                                            std::to_string(release.discCount));
    if (const char* id = cdLibrary().isLoaded()
                             ? cdLibrary().GetID(DWORD(info.drive), BASS_CDID_MUSICBRAINZ)
                             : nullptr;
        id && release.source == "MusicBrainz")
        info.discTags.add("MUSICBRAINZ_DISCID", id);
    // One empty set per track, which also drops the tags of an earlier lookup. Rows the release
    // does not cover keep an empty set and their old title.
    info.trackTags.assign(info.tracks.size(), TagSet());
    // The release's tracks are the disc's audio tracks in order.
    int next = 0;
    // Setting a title would otherwise run the itemChanged handler, which is meant for the user's
    // edits.
    tracks->blockSignals(true);
    // next moves only on audio rows. With a data track in row 0 and audio in rows 1 and 2, the
    // release's first track goes to row 1 and its second to row 2.
    for (size_t row = 0; row < info.tracks.size(); ++row) {
        QTreeWidgetItem* item = tracks->topLevelItem(int(row));
        if (!item || item->text(CLstctlRip::columnStatus) == "Data" ||
            next >= release.tracks.size())
            continue;
        const CDiscLookup::Track& track = release.tracks[next++];
        info.tracks[row].title = track.title.toStdString();
        item->setText(CLstctlRip::columnTitle, track.title);
        // The slot is chosen by track number because TrackTags looks it up by number; the row
        // serves only when the number is out of range.
        TagSet& tags =
            info.trackTags[info.tracks[row].number < info.trackTags.size() ? info.tracks[row].number
                                                                           : row];
        tags.add("ARTIST", track.artist.toStdString());
        tags.add("MUSICBRAINZ_ARTISTID", track.artistId.toStdString());
        tags.add("MUSICBRAINZ_TRACKID", track.recordingId.toStdString());
        tags.add("MUSICBRAINZ_RELEASETRACKID", track.trackId.toStdString());
    }
    tracks->blockSignals(false);
    ShowDiscFields();
    statusText->setText("Names from " + release.source + ": " + release.summary());
}

// The module id travels as the item's data, so position and id need not agree. If the stored id is
// not among the modules, the first entry stays selected, as a combo box does when it is filled.
void CDlgRipCD::FillFormatList() {
    tvModuleManagerImpl manager;
    for (int index = 0; index < manager.getOutputModuleCount(); ++index) {
        const int id = manager.getOutputModuleID(index);
        formats->addItem(QString::fromUtf8(manager.getOutputModuleName(index)), id);
        if (id == theUISettings.cdRipModuleID)
            formats->setCurrentIndex(formats->count() - 1);
    }
}

// Asks for drives 0, 1, 2 and so on until one has no description. The entries are sorted by text,
// so the drive number is kept as item data and must not be taken from the position in the list.
void CDlgRipCD::FillDriveList() {
    drives->clear();
    if (!cdLibrary().isLoaded())
        return;
    for (DWORD drive = 0;; ++drive) {
        const char* description = cdLibrary().GetDriveDescription(drive);
        if (!description)
            break;
        // A letter number of -1 means the drive has none; otherwise 0 is A, so 3 shows as "[D:]"
        // before the description.
        const int letter = int(cdLibrary().GetDriveLetter(drive));
        const QString text = letter == -1
                                 ? QString::fromUtf8(description)
                                 : QString::asprintf("[%c:] %s", 'A' + letter, description);
        // Finds the place behind the entries that sort before or equal to the new one, so drives
        // with the same text stay in drive order.
        int position = 0;
        while (position < drives->count() &&
               QString::localeAwareCompare(drives->itemText(position), text) <= 0)
            ++position;
        drives->insertItem(position, text, int(drive));
    }
}

// Gives -1 when nothing is selected, which isReady and discIdentity accept.
int CDlgRipCD::SelectedDrive() const {
    return drives->currentIndex() < 0 ? -1 : drives->currentData().toInt();
}

// Acts only when readiness differs from discPresent, so a poll with the disc still in place leaves
// the list and the user's edits alone.
void CDlgRipCD::CheckDisc() {
    const bool ready = isReady(SelectedDrive());
    if (ready != discPresent) {
        // This order is needed: RefreshTrackList fills the rows and updates discPresent, then
        // CaptureDisc copies those rows into the record.
        RefreshTrackList();
        CaptureDisc();
    }
    start->setEnabled(discPresent);
}

void CDlgRipCD::OnRefresh() {
    RefreshTrackList();
}

// Rebuilds the rows from the disc and sets discPresent, but leaves the disc record untouched.
// Painting is held back while rows come and go, so every return must switch updates on again; the
// signal blocker releases itself.
void CDlgRipCD::RefreshTrackList() {
    // Only the user's edits of a title reach the captured disc.
    const QSignalBlocker quiet(tracks);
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
    // The drive is ready but its track count cannot be read: the disc counts as present, with an
    // empty list.
    if (count == DWORD(-1)) {
        tracks->setUpdatesEnabled(true);
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const DWORD length = cd.GetTrackLength(DWORD(drive), i);
        QString status;
        // A length that cannot be read is told apart by the error code: a data track shows "Data",
        // which ApplyRelease later looks for, and other errors show "unknown". A length of
        // 37044000 bytes is 210 seconds and shows as 3:30.
        if (length == DWORD(-1))
            status = cd.ErrorGetCode() == notAudioError ? "Data" : "unknown";
        else
            status = QString::asprintf("%u:%02u", unsigned(length / bytesPerMinute),
                                       unsigned(length / bytesPerSecond % 60));
        tracks->AddRow(QString::asprintf("%u", unsigned(i + 1)),
                       QString::asprintf("Track %u", unsigned(i + 1)), status, unsigned(i));
    }

    // CD-TEXT arrives as strings laid end to end, each closed by a zero byte, with an empty string
    // after the last. Stepping by the length plus one therefore reaches the next entry or the end.
    if (const char* entry = cd.GetID(DWORD(drive), BASS_CDID_TEXT)) {
        // Numbers in the entries count from 1, so the tables have one more place than there are
        // tracks; place 0 takes an entry numbered 0 and is not shown.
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
            // For "TITLE3=Name" the conversion stops at the equals sign with n = 3, and the text
            // starts one character later. Numbers beyond the track count are dropped, as the
            // tables have no place for them.
            const unsigned long n = std::strtoul(number, &end, 10);
            if (n < count + 1)
                (*table)[n] = *end ? end + 1 : "";
        }
        // Track n belongs to row n - 1. A performer is put in front as "performer / title", the
        // form that TrackTags, CleanFileTitle and the cue sheet take apart again.
        for (DWORD n = 1; n <= count; ++n) {
            const std::string text =
                performers[n].empty() ? titles[n] : performers[n] + " / " + titles[n];
            tracks->topLevelItem(int(n - 1))
                ->setText(CLstctlRip::columnTitle, QString::fromUtf8(text.c_str()));
        }
    }
    tracks->setUpdatesEnabled(true);
}

// Makes the record describe the disc now in the list: names and tags of the former disc are
// dropped, and drive, identity and titles are taken over. OnStart later compares the stored
// identity with the disc in the drive.
void CDlgRipCD::CaptureDisc() {
    CCDInfo& info = getCDInfo();
    // A lookup's names belong to the disc it was made for.
    info.album.clear();
    info.artist.clear();
    info.year = 0;
    info.albumArtist.clear();
    info.discTags.clear();
    info.trackTags.clear();
    info.genre.clear();
    // Null until BuildDiscRow has made the fields.
    if (albumEdit)
        ShowDiscFields();
    info.drive = SelectedDrive();
    info.discIdentity = discIdentity(info.drive);
    info.tracks.clear();
    for (int row = 0; row < tracks->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = tracks->topLevelItem(row);
        CCDInfo::Track entry;
        // The track's index on the disc, counted from 0; names and tags add 1 where a number is
        // shown.
        entry.number = CLstctlRip::TrackIndex(item);
        entry.title = item->text(CLstctlRip::columnTitle).toUtf8().toStdString();
        info.tracks.push_back(entry);
    }
}

// Checks the disc, locks the dialog, stores the choices as settings and starts the rip thread.
// Busy must be set before the thread starts, since the edit handlers and the timer rely on it to
// stay away from the record.
void CDlgRipCD::OnStart() {
    const CCDInfo& info = getCDInfo();
    if (!isReady(info.drive)) {
        QMessageBox::critical(this, appTitle, "No CD in disc drive!");
        return;
    }
    // The names and track numbers in the record belong to the captured disc; a disc exchanged
    // since then would be written under the wrong titles.
    if (discIdentity(info.drive) != info.discIdentity) {
        QMessageBox::critical(this, appTitle, "Wrong CD in disc drive!");
        return;
    }
    busy = true;
    for (CColorButton* button : {refresh, start, closeBtn})
        button->setEnabled(false);
    progress->setTextVisible(true);
    cancelEvent = false;
    // The thread of an earlier rip has ended but is still joinable, and assigning over it would
    // terminate the program.
    if (worker.joinable())
        worker.join();
    ripFolder = theUISettings.cdRipFolder;
    theUISettings.cdReadOffset = readOffset->value();
    theUISettings.cdTestAndCopy = testAndCopy->isChecked();
    theUISettings.cdAccurateRip = accurateRip->isChecked();
    theUISettings.cdRipLog = ripLog->isChecked();
    if (formats->currentIndex() >= 0)
        theUISettings.cdRipModuleID = formats->currentData().toInt();
    // The rip thread works from this copy, so settings changed elsewhere during the rip do not
    // affect it.
    options.driveName = drives->currentText().toStdString();
    options.readOffset = theUISettings.cdReadOffset;
    options.testAndCopy = theUISettings.cdTestAndCopy;
    options.accurateRip = theUISettings.cdAccurateRip;
    options.log = theUISettings.cdRipLog;
    options.moduleID = theUISettings.cdRipModuleID;
    options.accurateRipServer = theUISettings.accurateRipServer;
    options.coverArtServer = theUISettings.coverArtServer;
    options.namePattern = theUISettings.namePattern;
    options.settings = theUISettings.settingsManager;
    worker = std::thread(&CDlgRipCD::ripThreadProc, this);
}

// Turns a title into part of a file name. The performer separator is replaced first, while its
// slash is still there: "Who / What?" becomes "Who - What", whereas a lone slash, as in "A/B", is
// simply removed and gives "AB".
std::string CDlgRipCD::CleanFileTitle(std::string title) {
    replaceAll(title, " / ", " - ");
    // strchr also finds the terminating zero of its string, so a zero character needs its own test
    // to count as no match.
    title.erase(std::remove_if(title.begin(), title.end(),
                               [](char c) { return std::strchr("\\/:*?\"<>|", c) && c != '\0'; }),
                title.end());
    // Braces enclose the run tag that is appended to wave file names, so a title may not bring its
    // own.
    std::replace(title.begin(), title.end(), '{', '(');
    std::replace(title.begin(), title.end(), '}', ')');
    return title;
}

// Marks the wave files of one run by process and thread, in hexadecimal: 4660 and 22136 give
// "{00001234-00005678}". With 32-bit numbers the tag has 19 characters and fits the buffer.
std::string CDlgRipCD::RunTag(unsigned processId, unsigned threadId) {
    char tag[32];
    std::snprintf(tag, sizeof(tag), "{%08x-%08x}", processId, threadId);
    return tag;
}

// Takes the index counted from 0 and prints it from 1, so track 0 in folder "/music" gives
// "/music/(01) " followed by the title, the run tag and ".wav". An empty folder gives a path from
// the root.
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

// Builds a track's tags in layers: first the record's names, then the disc's tags, then the
// track's own. The later layers use set, so they win over the earlier ones.
TagSet CDlgRipCD::TrackTags(const CCDInfo& info, const CCDInfo::Track& entry, unsigned trackCount) {
    TagSet tags;
    const TagSet* own =
        entry.number < info.trackTags.size() ? &info.trackTags[entry.number] : nullptr;
    std::string title = entry.title, artist = own ? own->first("ARTIST") : "";
    // A CD-TEXT row reads "performer / title".
    const size_t slash = title.find(" / ");
    // Only split when no lookup gave the track an artist; a looked-up title that contains " / "
    // stays whole. "Who / What" gives artist "Who" and title "What", the 3 being the length of the
    // separator.
    if (artist.empty() && slash != std::string::npos) {
        artist = title.substr(0, slash);
        title = title.substr(slash + 3);
    }
    tags.add("TITLE", title);
    tags.add("ARTIST", !artist.empty() ? artist : info.variousArtists ? "Various" : info.artist);
    tags.add("ALBUM", info.album);
    tags.add("ALBUMARTIST", info.variousArtists && info.albumArtist.empty() ? "Various Artists"
                                                                            : info.albumArtist);
    if (info.year)
        tags.add("DATE", std::to_string(info.year));
    tags.add("GENRE", info.genre);
    tags.add("TRACKNUMBER", std::to_string(entry.number + 1) + "/" + std::to_string(trackCount));
    for (const TagSet::Field& field : info.discTags.fields())
        tags.set(field.first, field.second);
    if (own)
        for (const TagSet::Field& field : own->fields())
            if (field.first != "TITLE")
                tags.set(field.first, field.second);
    for (const TagPicture& picture : info.discTags.pictures())
        tags.addPicture(picture);
    return tags;
}

// What a Start holds for all its tracks.
struct CDlgRipCD::RipRun {
    std::string runTag;
    // True when the wave module is chosen; then manager and encoder stay null and ripTrack uses
    // its own wave output.
    bool wave = true;
    DiscToc toc;
    bool haveToc = false;
    // Declared before encoder, so it is destroyed after it.
    std::unique_ptr<tvModuleManagerImpl> manager;
    std::unique_ptr<tvOutputModule> encoder; // names the files; each track has its own
    AccurateRipRecord record;
    std::string notChecked; // why the AccurateRip verdicts cannot be given
};

// The body of the rip thread. Prepares the run, rips track by track and stops at the first one
// that is not finished, reporting each step by signal. Status text for such a track is
// "cancelled", while the reason goes into the log.
void CDlgRipCD::ripAllTracks() {
    CCDInfo& info = getCDInfo();
    RipRun run;
    run.runTag = RunTag(unsigned(getpid()), unsigned(tvPlatform::currentThreadId()));
    startRun(run);
    bool complete = true;
    std::string folder = ripFolder;
    for (size_t i = 0; i < info.tracks.size(); ++i) {
        CCDInfo::Track& entry = info.tracks[i];
        emit trackStarted(int(i));
        RipLog::Track report = ripOneTrack(run, entry);
        // A naming pattern may put the files into subfolders, so the log and cue sheet follow the
        // first track's file. When that track has no path, they go into the rip folder.
        if (i == 0 && !report.file.empty())
            folder = std::filesystem::path(report.file).parent_path().string();
        log.tracks.push_back(report);
        if (!report.ripped) {
            emit trackStatusChanged(int(i), "cancelled");
            complete = false;
            break;
        }
        std::string status;
        // A differing test pass and an AccurateRip verdict share the status column, joined by a
        // comma; with neither, it says "finished".
        if (report.testCrc && *report.testCrc != report.copyCrc)
            status = "test and copy differ";
        if (report.verdict)
            status += (status.empty() ? "" : ", ") + report.verdict->text();
        emit trackStatusChanged(int(i),
                                QString::fromStdString(status.empty() ? "finished" : status));
    }
    // Also done after an early end, with the tracks handled so far. Wave files carry the run tag
    // in their names, so log and cue sheet get it too; encoded files do not.
    if (options.log)
        writeLogAndCue(folder, run.wave ? run.runTag : "");
    // Comes after the last use of the record, since from here on edits and closing are accepted
    // again. OnRipEnded can read log and the two file names because nothing in this run changes
    // them after the signal.
    busy = false;
    emit ripEnded(complete);
}

// Done once per run, before the first track: sets the drive's read offset, reads the table of
// contents, chooses the output and starts a new log. The web requests for cover and AccurateRip
// data are made here too, so the first track waits for them.
void CDlgRipCD::startRun(RipRun& run) {
    CCDInfo& info = getCDInfo();
    const CBassCDLibrary& cd = cdLibrary();
    const DWORD drive = DWORD(info.drive);
    if (cd.isLoaded())
        cd.SetOffset(drive, options.readOffset);
    const char* tocText = cd.isLoaded() ? cd.GetID(drive, BASS_CDID_TOC) : nullptr;
    run.haveToc = tocText && DiscToc::parse(tocText, run.toc);
    run.wave = options.moduleID == moduleWaveOutput;
    if (!run.wave) {
        run.manager = std::make_unique<tvModuleManagerImpl>();
        // Null when no module has the stored id. The run goes on, and ripOneTrack reports the
        // error for the track.
        run.encoder.reset(run.manager->getOutputModule(options.moduleID));
    }

    log = RipLog();
    logFile.clear();
    cueFile.clear();
    log.programVersion = "Vornic Audio Converter 1.2";
    log.drive = options.driveName;
    log.readOffset = options.readOffset;
    log.paranoiaMode = paranoiaMode;
    log.discId = info.discIdentity;
    log.artist = info.artist;
    log.album = info.album;
    log.outputFormat = run.wave ? "WAV (16-bit PCM)"
                       : run.encoder
                           ? run.encoder->getModuleName()
                           : "unavailable output module " + std::to_string(options.moduleID);

    // The front cover of a looked-up release goes into every encoded file.
    const std::string release = info.discTags.first("MUSICBRAINZ_ALBUMID");
    // The cover is kept in the disc record, so another Start with the same release finds a picture
    // there and does not fetch again. A failed fetch is passed over and the files get no cover.
    if (run.encoder && info.discTags.pictures().empty() && !release.empty()) {
        TagPicture cover;
        QString error;
        if (CDiscLookup::fetchFrontCover(QString::fromStdString(options.coverArtServer),
                                         QString::fromStdString(release), cover, error))
            info.discTags.addPicture(cover);
    }
    if (options.accurateRip)
        fetchAccurateRip(run);
}

// Sorts the answer into two kinds. With notChecked set, verdicts carry that reason; with it empty,
// ripOneTrack asks the record. Either way the log gets a note.
void CDlgRipCD::fetchAccurateRip(RipRun& run) {
    if (!run.haveToc) {
        run.notChecked = "the disc's table of contents cannot be read";
    } else {
        const QUrl url(QString::fromStdString(options.accurateRipServer + "/" +
                                              AccurateRipRecord::recordPath(run.toc)));
        const CHttpFetch::Result answer = CHttpFetch::get(url);
        // Not a failure: notChecked stays empty, so the tracks are still judged, against a record
        // without responses.
        if (answer.status == 404)
            log.accurateRipNote = "the disc is not in the database";
        else if (!answer.ok())
            run.notChecked =
                "lookup failed: " + (answer.error.isEmpty()
                                         ? "HTTP status " + std::to_string(answer.status)
                                         : answer.error.toStdString());
        else if (!run.record.parse(answer.body.toStdString()))
            run.notChecked = "the database's answer is damaged";
        else
            log.accurateRipNote =
                "the disc is in the database (" + std::to_string(run.record.responses().size()) +
                (run.record.responses().size() == 1 ? " pressing)" : " pressings)");
    }
    if (!run.notChecked.empty())
        log.accurateRipNote = "not checked: " + run.notChecked;
}

// Chooses where a track is written. For a wave file the path is also stored in the entry; for an
// encoded one its folder is created. An empty result means that the output module is not
// available.
std::string CDlgRipCD::trackOutputPath(const RipRun& run, CCDInfo::Track& entry,
                                       const TagSet& tags) {
    const CCDInfo& info = getCDInfo();
    const std::string fileTitle =
        CleanFileTitle(info.variousArtists ? entry.title : info.album + " - " + entry.title);
    if (run.wave) {
        entry.waveFile = TrackFileName(ripFolder, entry.number, fileTitle, run.runTag);
        return entry.waveFile;
    }
    if (!run.encoder)
        return {};
    // Encoded files are named by the naming pattern; without one, as the wave files are,
    // less the run tag.
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "(%02u) ", entry.number + 1);
    // The plain "(01) title" name is also handed to the pattern as its fallback.
    const std::string name =
        options.namePattern.empty()
            ? prefix + fileTitle
            : OutputNaming::fromPattern(options.namePattern, tags, prefix + fileTitle, "");
    // Slashes in the name are subfolders below the rip folder: that part is put in front, and the
    // file name with the module's extension follows.
    std::string path = ripFolder.empty() || ripFolder.back() != '/' ? ripFolder + '/' : ripFolder;
    const size_t slash = name.find_last_of('/');
    path += (slash == std::string::npos ? "" : name.substr(0, slash + 1)) +
            OutputNaming::withExtension(name, "", run.encoder->getOutputExtension());
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return path;
}

// Rips one track and fills its log entry. With test and copy the track is read twice, first only
// for its checksum and then for the file; if the test read fails or is cancelled, there is no
// second read.
RipLog::Track CDlgRipCD::ripOneTrack(RipRun& run, CCDInfo::Track& entry) {
    const CCDInfo& info = getCDInfo();
    const CBassCDLibrary& cd = cdLibrary();
    const TagSet tags =
        TrackTags(info, entry, unsigned(run.haveToc ? run.toc.tracks.size() : info.tracks.size()));
    RipLog::Track report;
    report.number = entry.number + 1;
    report.title = entry.title;
    report.file = trackOutputPath(run, entry, tags);

    const int index = int(entry.number);
    const DWORD length =
        cd.isLoaded() ? cd.GetTrackLength(DWORD(info.drive), entry.number) : DWORD(-1);
    // A stereo 16-bit frame has 4 bytes, so 37044000 bytes are 9261000 frames. An unreadable
    // length counts as 0.
    const uint64_t frames = length == DWORD(-1) ? 0 : length / 4;
    // AccurateRip's checksums leave out samples at the very start and end of the disc's audio, so
    // the sums must know the first and last audio track. Without a table of contents both stay
    // false.
    const bool first = run.haveToc && index == run.toc.firstAudio();
    const bool last = run.haveToc && index == run.toc.lastAudio();
    bool ok = true;
    if (options.testAndCopy) {
        TrackRead test(frames, first, last);
        test.write = false;
        ok = ripTrack(entry, report.file, test);
        report.testCrc = test.sums.crc32();
        report.error = test.error;
    }
    // A fresh encoder for every track, as the encoding job takes one for every file: nothing
    // of one track's stream carries into the next.
    std::unique_ptr<tvOutputModule> encoder;
    if (run.encoder)
        encoder.reset(run.manager->getOutputModule(options.moduleID));
    TrackRead copy(frames, first, last);
    copy.encoder = encoder.get();
    copy.tags = &tags;
    if (ok && !run.wave && !encoder) {
        report.error = "the output module is not available";
        ok = false;
    }
    if (ok) {
        ok = ripTrack(entry, report.file, copy);
        report.error = copy.error;
    }
    report.ripped = ok;
    report.peak = copy.sums.peak();
    report.copyCrc = copy.sums.crc32();
    report.accurateRipV1 = copy.sums.accurateRipV1();
    report.accurateRipV2 = copy.sums.accurateRipV2();
    // A read that stopped without a message of its own is logged as cancelled.
    if (!ok && report.error.empty())
        report.error = "cancelled";
    if (ok && options.accurateRip) {
        AccurateRipRecord::Verdict verdict;
        verdict.reason = run.notChecked;
        if (run.notChecked.empty()) {
            // The record counts audio tracks only, so data tracks before this one are left out.
            // With a data track at 0 and audio at 1 and 2, the track with index 2 gets audio index
            // 1.
            int audioIndex = 0;
            for (int k = 0; k < index && size_t(k) < run.toc.tracks.size(); ++k)
                audioIndex += run.toc.tracks[size_t(k)].audio ? 1 : 0;
            verdict =
                run.record.verdict(run.toc, audioIndex, report.accurateRipV1, report.accurateRipV2);
        }
        report.verdict = verdict;
    }
    return report;
}

// Writes the two text files beside the tracks. Their name is the album, or "Audio CD" and the disc
// identity when there is none. logFile and cueFile are set only after a successful save, so
// OnRipEnded names a log only if it exists.
void CDlgRipCD::writeLogAndCue(const std::string& folder, const std::string& runTag) {
    const CCDInfo& info = getCDInfo();
    const std::string base =
        OutputNaming::cleanPart(info.album.empty() ? "Audio CD " + info.discIdentity : info.album);
    CueSheet sheet;
    sheet.performer = info.variousArtists ? "Various Artists" : info.artist;
    sheet.title = info.album;
    sheet.date = info.year ? std::to_string(info.year) : "";
    sheet.genre = info.genre;
    sheet.discId = info.discIdentity;
    sheet.comment = log.programVersion;
    for (const RipLog::Track& track : log.tracks) {
        // The cue sheet refers to files, so it lists finished tracks only, while the log covers
        // the others too.
        if (!track.ripped)
            continue;
        const size_t slash = track.title.find(" / ");
        sheet.tracks.push_back(
            {track.number, slash == std::string::npos ? track.title : track.title.substr(slash + 3),
             slash == std::string::npos ? "" : track.title.substr(0, slash), track.file});
    }
    // QSaveFile writes to a temporary file and puts it in place on commit. A failed or short write
    // never gets that far, and an older file of that name survives.
    const auto save = [](const std::string& path, const std::string& text) {
        QSaveFile file(QFile::decodeName(path.c_str()));
        return file.open(QIODevice::WriteOnly) &&
               file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
    };
    const std::string stem = folder + "/" + base + runTag;
    if (save(stem + ".log", log.text()))
        logFile = stem + ".log";
    if (save(stem + ".cue", sheet.text()))
        cueFile = stem + ".cue";
}

// Reads one track from start to end, adding it to read.sums and, if read.write is set, sending it
// to the output. Returns false when cancelled or failed; for failures while reading, creating or
// finishing the file, read.error holds the reason.
bool CDlgRipCD::ripTrack(CCDInfo::Track& entry, const std::string& outputPath, TrackRead& read) {
    const CBassCDLibrary& cd = cdLibrary();
    if (!cd.isLoaded())
        return false;
    const DWORD drive = DWORD(getCDInfo().drive);
    const DWORD hundredth = cd.GetTrackLength(drive, entry.number) / 100;
    uint64_t bytesDone = 0;
    // Device 0 is BASS's "no sound" device: the stream is only decoded, not played. From here on
    // the ways out must call Free, and StreamFree once the stream exists.
    cd.Init(0, 44100, 0, nullptr, nullptr);
    const HSTREAM stream = cd.StreamCreate(drive, entry.number, BASS_STREAM_DECODE);
    if (!stream) {
        read.error = "the track cannot be read (error " + std::to_string(cd.ErrorGetCode()) + ")";
        cd.Free();
        return false;
    }

    tvWaveOutputModule wave;
    // Without an encoder the local wave output is used, together with its own settings, so the
    // fixed values set below do not reach the user's settings.
    tvOutputModule& output = read.encoder ? *read.encoder : wave;
    tvSettingsManager waveSettings;
    tvSettingsManager& settings = read.encoder ? options.settings : waveSettings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    samples.setInputFormat(16, 44100, 2);
    // Always plain 16-bit PCM WAV, whatever the WAV page says: the encode loop's CD shortcut
    // moves exactly such a file into place.
    waveSettings.setValue(SettingsID::waveRaw, 0);
    waveSettings.setValue(SettingsID::waveWavEx, 0);
    waveSettings.setValue(SettingsID::waveOutFmt, WaveOutFmt::pcm16);
    waveSettings.setValue(SettingsID::waveFileFmt, WaveFileFmt::wav);
    // A test pass skips this block and the encoding below, so it leaves no file.
    if (read.write) {
        if (read.encoder && read.tags)
            output.setSourceTags(read.tags, true);
        output.prepareOutput(settings);
        if (output.initOutput(outputPath.c_str(), settings, trackInfo, samples) < 0) {
            const char* text = output.getLastError();
            read.error = "could not create the output file" +
                         (text && *text ? std::string(": ") + text : "");
            if (read.encoder)
                output.doneOutput();
            emit outputFailed(QFile::decodeName(outputPath.c_str()));
            cd.StreamFree(stream);
            cd.Free();
            return false;
        }
    }

    std::vector<char> buffer(readSize);
    // Starts at a value that the first block of a normal track does not have, so that 0 percent is
    // reported too.
    uint64_t previousPercent = 100;
    bool result = true;
    while (cd.ChannelIsActive(stream)) {
        const DWORD got = cd.ChannelGetData(stream, buffer.data(), readSize);
        if (got == 0)
            break;
        // Errors come back as the largest DWORD. The size test also guards the buffer, since the
        // sums read as many bytes as got says.
        if (got == DWORD(-1) || got > readSize) {
            // The file misses the rest of the track: it is not a finished track.
            read.error = "read error after " + std::to_string(bytesDone / 4) + " samples";
            result = false;
            break;
        }
        read.sums.update(buffer.data(), got);
        if (read.write)
            samples.putSamplesInterleaved(buffer.data(), int(got / 4));
        bytesDone += got;
        // Reads and clears the request in one step. Returning false is enough to end the run, as
        // ripAllTracks stops at a track that was not ripped.
        if (cancelEvent.exchange(false)) {
            result = false;
            break;
        }
        // Tracks under 100 bytes have no hundredth to divide by.
        const uint64_t percent = hundredth ? bytesDone / hundredth : 100;
        // Signals only when the number changes, not for every block. For 37044000 bytes a
        // hundredth is 370440, so two blocks give 0 and the third, at 393216 bytes, gives 1. The
        // hundredth is rounded down, which can push the result above 100, hence the limit.
        if (percent != previousPercent) {
            emit progressChanged(int(std::min<uint64_t>(percent, 100)));
            previousPercent = percent;
        }
        if (read.write && output.encodeSamples(samples) < 0) {
            const char* text = output.getLastError();
            read.error = std::string("write error: ") + (text ? text : "");
            break;
        }
    }
    cd.StreamFree(stream);
    cd.Free();
    if (!read.write)
        return result;
    // Closes the file, also after a cancelled or broken read. This comes before the tags, which
    // are written into the finished file.
    output.doneOutput();
    if (read.encoder) {
        // Some encoders show an error only when they finish, so the outcome is asked for after
        // doneOutput.
        if (output.finishFailed()) {
            const char* text = output.getLastError();
            read.error = std::string("the encoder failed: ") + (text ? text : "");
            return false;
        }
        // A file cut short by a read error or a cancel gets no tags.
        if (result && read.tags) {
            TagWriter::Options tagOptions;
            // Only a stored 3 selects ID3v2.3; other values mean 2.4.
            tagOptions.id3v2Version =
                options.settings.getValue(SettingsID::id3v2Version) == 3 ? 3 : 4;
            std::string error;
            if (!TagWriter::write(outputPath, output.getTagFormat(), *read.tags, tagOptions,
                                  error)) {
                read.error = "the tags could not be written: " + error;
                return false;
            }
        }
    }
    return result;
}

void CDlgRipCD::OnTrackStarted(int row) {
    // The row may be gone by the time a queued signal arrives, so a null item is skipped.
    if (QTreeWidgetItem* item = tracks->topLevelItem(row)) {
        tracks->scrollToItem(item);
        item->setText(CLstctlRip::columnStatus, "processing...");
    }
}

void CDlgRipCD::OnTrackStatusChanged(int row, const QString& status) {
    if (QTreeWidgetItem* item = tracks->topLevelItem(row)) {
        item->setText(CLstctlRip::columnStatus, status);
        item->setToolTip(CLstctlRip::columnStatus, status); // a verdict is wider than the column
    }
}

void CDlgRipCD::OnOutputFailed(const QString& path) {
    QMessageBox::critical(this, appTitle, "Could not create output file: " + path);
}

// Runs on the dialog's thread after the rip thread's last step. It unlocks the buttons, sums up
// the log in one line and tells the owner only if the run was complete.
void CDlgRipCD::OnRipEnded(bool allTracks) {
    for (CColorButton* button : {refresh, start, closeBtn})
        button->setEnabled(true);
    // What the rip proved, in one line under the list.
    unsigned checked = 0, accurate = 0, differ = 0;
    // Tracks without a verdict or a test checksum do not count, so "3 of 5" means 5 tracks with a
    // verdict, which includes those whose verdict only says why it could not be given.
    for (const RipLog::Track& track : log.tracks) {
        checked += track.verdict ? 1 : 0;
        accurate += track.verdict && track.verdict->outcome == AccurateRipRecord::Outcome::Accurate;
        differ += track.testCrc && *track.testCrc != track.copyCrc;
    }
    QStringList summary;
    summary << (allTracks ? "Rip finished" : "Rip ended early");
    if (checked > 0)
        summary << QString("%1 of %2 tracks accurately ripped").arg(accurate).arg(checked);
    if (differ > 0)
        summary << QString("%1 tracks whose test and copy differ").arg(differ);
    if (!logFile.empty())
        summary << "log: " + QFile::decodeName(std::filesystem::path(logFile).filename().c_str());
    statusText->setText(summary.join("; "));
    // Posted rather than sent, so the owner handles it later from the event loop; Qt then deletes
    // the event.
    if (allTracks && owner)
        QApplication::postEvent(owner, new QEvent(AppEvents::WM_RIP_FINISHED));
}

// Holds the dialog open during a rip; closeEvent does the same for the window's close button.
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

// Installed on the application, so it sees events before the widget they are meant for. Returning
// true swallows the key.
bool CDlgRipCD::eventFilter(QObject* watched, QEvent* event) {
    // Limited to widgets of this window: message boxes and the release choice are windows of their
    // own and keep Enter and Escape. The type test comes before the cast, as the filter also sees
    // objects that are not widgets.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
