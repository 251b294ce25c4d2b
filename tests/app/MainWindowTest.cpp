// The desktop program's start-up, configuration, main window and source list, driven
// through the real widgets (offscreen).
#include "AppEvents.h"
#include "AppValues.h"
#include "CBaseAudio.h"
#include "CConfigFile.h"
#include "CLstctlSource.h"
#include "CMainApp.h"
#include "CMainDlg.h"
#include "CPresetStore.h"
#include "FileHelpers.h"
#include "MessageBoxCloser.h"
#include "QtTestFiles.h"
#include "cdrip/CLstctlRip.h"
#include "kit/CColorButton.h"
#include "kit/CDesktopOpener.h"
#include "kit/COddRowDelegate.h"
#include "kit/CSkinLoader.h"

#include "SettingsVariable.h"
#include "tvModuleBase.h"
#include "tvModuleManager.h"
#include "tvPlatform.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

// Puts the shared globals back to fixed starting values. The window and the application object
// both read them, so this must run before either is built. It leaves the encoder settings, the
// preset-related fields and the CD options alone; a test that changes those restores them itself.
void resetAppValues() {
    AppPath = QCoreApplication::applicationDirPath();
    SkinType = 1;
    ShellTreeDirectry.clear();
    IsPlaySound = 1;
    SoundPath.clear();
    theUISettings.outputPath.clear();
    theUISettings.cdRipFolder.clear();
    theUISettings.inputFiles.clear();
}

// The encoder settings as a new process has them.
void resetEncoderSettings() {
    // Assigning a new manager into the same object drops the stored values in one step. References
    // to theUISettings.settingsManager taken earlier stay valid and see the defaults, which the
    // start preset test relies on.
    theUISettings.settingsManager = tvSettingsManager();
    theUISettings.overwriteExisting = true;
    theUISettings.namePattern.clear();
    theUISettings.sideFilePatterns = SideFiles::defaultPatterns;
}

// Reads the five columns of a row as shown: name, sample rate, bit rate, length and size. The row
// must exist, because topLevelItem() gives null outside the list and the result is used unchecked.
QStringList rowTexts(CLstctlSource* list, int row) {
    QStringList texts;
    for (int column = 0; column < 5; ++column)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

// The main window with the conversion dialog replaced by a counter, and its drop handler
// reachable as the platform's drag and drop would call it.
class RecordingMainDlg : public CMainDlg {
public:
    using CMainDlg::dropEvent;
    int conversions = 0;
    int lastModuleID = -1; // of the encoder the last conversion was given

protected:
    // Stands in for the dialog at the end of a conversion command, so a command can be checked
    // without encoding anything. By then the command has filled theUISettings.inputFiles and
    // chosen the encoder, which is why both can be read afterwards.
    void RunConvertDialog() override {
        ++conversions;
        tvModuleManager* manager = theUISettings.moduleManager;
        // The output index depends on which encoders are present, so it is translated to the
        // module ID, which the tests can compare with a constant.
        lastModuleID = manager->getOutputModuleID(theUISettings.outputModuleIndex);
    }
};

} // namespace

// Drives one real main window per test. initTestCase() makes a folder of sample files that the
// tests share, init() resets the globals and builds a new window, and cleanup() destroys it.
// Encoder settings and the preset file outlive the window, so tests that change them reset them
// before ending.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Shared by the whole run and deleted with the test object. Tests that need files of their own
    // use separate subfolders, so the row counts expected of the fixtures folder stay the same.
    QTemporaryDir scratch;
    // Read while the object is constructed, before initTestCase() points the variable at the
    // scratch folder. cleanupTestCase() puts it back for the test object that runs next.
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QString fixtures;
    std::unique_ptr<RecordingMainDlg> window;

    // The list belongs to the window, so the pointer must not be kept beyond the end of a test.
    CLstctlSource* list() { return window->sourceList(); }

    // Selects a row as a click would. The row must exist.
    void selectRow(int row) {
        QTreeWidgetItem* item = list()->topLevelItem(row);
        list()->clearSelection();
        // Qt reports a current item change only when the item differs. Going through null makes
        // the report come even if this row was current already.
        list()->setCurrentItem(nullptr);
        list()->setCurrentItem(item);
        item->setSelected(true);
    }

    // Builds the menu as a right click would and maps each label to its enabled state, for the
    // selection of that moment. Labels keep their ampersand but lose the key after the tab:
    // "Convert to mp3\tCtrl+M" would be found under "Convert to mp3". Looking up a label the menu
    // lacks with [] gives false, the same as a disabled entry.
    QMap<QString, bool> menuStates() {
        std::unique_ptr<QMenu> menu(window->BuildContextMenu());
        QMap<QString, bool> states;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                states[action->text().section('\t', 0, 0)] = action->isEnabled();
        return states;
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        // The environment is set before a window or settings object is built, so configuration and
        // presets land in the scratch folder and not in the user's own.
        qputenv("VORNIC_CONFIG_DIR", QFile::encodeName(scratch.filePath("config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.filePath("runtime")));
        QDir().mkpath(scratch.filePath("config"));
        QDir().mkpath(scratch.filePath("runtime"));
        // A runtime folder is expected to be open to its owner alone, so the access rights are
        // narrowed to read, write and enter for the owner.
        QFile::setPermissions(scratch.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        fixtures = scratch.filePath("music");
        QDir().mkpath(fixtures);
        // 125 s at 7999 Hz, 16-bit mono: 2:05 and one bit per second short of 128 kbps.
        QVERIFY(makeTone(fixtures + "/a long one.wav", "-r 7999 -c 1 -b 16", 125));
        // The sizes are chosen to show how the size column is cut: 1572864 bytes are exactly 1.5
        // times 1048576, and the next file is one byte short of 1048576. The mixed-case extension
        // checks that matching ignores case.
        writeBytes(fixtures + "/Song.MP3", QByteArray(1572864, 'x'));
        writeBytes(fixtures + "/short.ogg", QByteArray(1048575, 'y'));
        // An empty file has an accepted extension but nothing to play or convert. It is listed,
        // while the commands for it are disabled.
        writeBytes(fixtures + "/zero.wma", QByteArray());
        writeBytes(fixtures + "/song.mp3.bak", QByteArray(100, 'z'));
        writeBytes(fixtures + "/notes.txt", QByteArray(100, 'z')); // read by no module
        // An empty subfolder. It must not get a row when its parent is listed, and it serves as
        // the folder with nothing to show.
        QDir().mkpath(fixtures + "/Music");
    }

    void init() {
        // The reset comes first, so the new window starts from the fixed values and not from what
        // the previous test left.
        resetAppValues();
        window = std::make_unique<RecordingMainDlg>();
    }

    // Destroys the window right after its test. The assignment in init() builds the new window
    // before it drops the old one, so without this two windows would exist side by side for a
    // moment.
    void cleanup() { window.reset(); }
    void cleanupTestCase() { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // Four of the seven entries in the folder are listed: the .bak file, the .txt file and the
    // subfolder are passed over. Names sort without regard to case, so "short.ogg" comes before
    // "Song.MP3"; a plain byte order would put the capital S first.
    void listsAcceptedFilesWithTheirDetails() {
        window->ListFolder(fixtures);
        QCOMPARE(list()->GetRowCount(), 4);
        // The figures are cut, not rounded. 7999 samples of 16 bits make 127984 bits per second,
        // shown as 127 kbps. 125 seconds take 1999750 bytes of sound, about 1.907 MB, shown as
        // 1.90MB where rounding would give 1.91.
        QCOMPARE(rowTexts(list(), 0),
                 (QStringList{"a long one.wav", "7999 Hz", "127 kbps", "2:05", "1.90MB"}));
        // A file whose header cannot be read still gets a row with its size. 1048575 bytes are
        // just under 1 MB and show as 0.99MB, again without rounding up.
        QCOMPARE(rowTexts(list(), 1),
                 (QStringList{"short.ogg", "cant get info", "", "", "0.99MB"}));
        QCOMPARE(rowTexts(list(), 2), (QStringList{"Song.MP3", "cant get info", "", "", "1.50MB"}));
        QCOMPARE(rowTexts(list(), 3), (QStringList{"zero.wma", "cant get info", "", "", "0.00MB"}));
        QCOMPARE(list()->FindEntry(2)->path, fixtures + "/Song.MP3");
        // Listing a folder selects nothing, so commands on a single file have no target until the
        // user picks a row.
        QCOMPARE(list()->GetSelectedRow(), -1);

        // Listing replaces the rows that were there: the four go away for an empty folder. A
        // folder that does not exist leaves an empty list too.
        window->ListFolder(fixtures + "/Music");
        QCOMPARE(list()->GetRowCount(), 0);
        window->ListFolder(scratch.filePath("no such folder"));
        QCOMPARE(list()->GetRowCount(), 0);
    }

    void selectingATreeFolderListsIt() {
        const QModelIndex index =
            static_cast<QFileSystemModel*>(window->folderTree()->model())->index(fixtures);
        // Changing the current folder of the tree is enough to trigger the listing. The path is
        // also stored in ShellTreeDirectry, the value the configuration saves.
        window->folderTree()->setCurrentIndex(index);
        QCOMPARE(ShellTreeDirectry, fixtures);
        QCOMPARE(list()->GetRowCount(), 4);
    }

    void fileHelpers() {
        QString ext = "unchanged";
        // On success the extension comes back in lower case and without its dot. On failure the
        // output argument keeps its old content, which is why it is preset to a marker word here.
        QVERIFY(GetFileExt("/m/Song.MP3", ext));
        QCOMPARE(ext, QString("mp3"));
        ext = "unchanged";
        QVERIFY(!GetFileExt("a.b", ext));
        QVERIFY(!GetFileExt("/music/noext", ext));
        QCOMPARE(ext, QString("unchanged"));
        QString name;
        QVERIFY(GetFileTitleName("/music/a.wav", name));
        QCOMPARE(name, QString("a.wav"));
        // A file directly under the root yields no title, although the same name inside a folder
        // does.
        QVERIFY(!GetFileTitleName("/a.wav", name));
        QVERIFY(IsSupportedFile("/m/Song.MP3"));
        // The last extension decides: "song.mp3.bak" counts as a bak file.
        QVERIFY(!IsSupportedFile("/m/song.mp3.bak"));
        for (const char* path : {"/m/a.FLAC", "/m/b.opus", "/m/c.m4a", "/m/d.M4B", "/m/e.mp4"})
            QVERIFY2(IsSupportedFile(path), path);
        // Formats that are read but not written are listed too.
        for (const char* path : {"/m/song.ape", "/m/song.AIFF", "/m/song.oga", "/m/tune.mod"})
            QVERIFY2(IsSupportedFile(path), path);
        for (const char* path : {"/m/song.m4a.part", "/m/notes.txt"})
            QVERIFY2(!IsSupportedFile(path), path);
        QVERIFY(!IsSupportedFile(""));
        QCOMPARE(GetAudioFileSize(fixtures + "/short.ogg"), 1048575);
        // A missing file has size 0, so the size alone does not tell a missing file from an empty
        // one.
        QCOMPARE(GetAudioFileSize(fixtures + "/missing.ogg"), 0);
        QVERIFY(!IsFileReadable(fixtures + "/Music"));
    }

    // The Add dialog opens on every file the readers of this build take, and the list takes
    // each of them: what Add offers is listed.
    void addDialogFilterOffersWhatTheListTakes() {
        const QStringList filters = window->AddFilter().split(";;");
        QVERIFY(filters.value(0).startsWith("All Supported Audio Files (*."));
        // Takes the patterns out of the first filter: the text after the opening bracket, less the
        // closing one, split at the spaces. Lower-casing and removing duplicates make "*.mp3" and
        // "*.MP3" count as one pattern before the sorted lists are compared.
        QStringList offered = filters.value(0).section('(', 1).chopped(1).toLower().split(' ');
        offered.removeDuplicates();
        offered.sort();
        QStringList expected;
        for (const QString& ext : AcceptedExtensions())
            expected << "*." + ext;
        expected.sort();
        QCOMPARE(offered, expected);
        // Two lists that lack the same format would still be equal, so some formats are also asked
        // for by name.
        for (const char* pattern : {"*.flac", "*.aiff", "*.ape", "*.oga", "*.mod"})
            QVERIFY2(expected.contains(pattern), pattern);
    }

    // FLAC, AIFF and APE files, dropped, added or listed from a folder, get their rows and
    // details; Convert all to flac passes over the FLAC file only.
    // With ReplayGain switched on, the list's menu scans the selected file: its tags get the
    // gain in place and the window tells the values. Off, the menu is as it always was.
    void scanReplayGainTagsTheSelectedFile() {
        const QString folder = scratch.filePath("scan");
        QDir().mkpath(folder);
        QVERIFY(makeTone(folder + "/tone.flac", "-r 44100 -c 2 -b 16", 2));
        window->ListFolder(folder);
        selectRow(0);
        // With ReplayGain off the entry is absent, not just disabled. The menu is built anew for
        // each query, so the changed setting shows at once.
        QVERIFY(!menuStates().contains("Scan Replay&Gain"));

        theUISettings.settingsManager.setValue(SettingsID::replayGain, ReplayGain::track);
        QVERIFY(menuStates().value("Scan Replay&Gain"));
        {
            // Must exist before the command runs, because the texts of the message boxes are
            // gathered in it while they are open.
            MessageBoxCloser closer;
            window->OnScanReplayGain();
            QTRY_COMPARE(closer.texts.size(), 1);
            QVERIFY2(closer.texts[0].contains(" LUFS, track gain "), qPrintable(closer.texts[0]));
        }
        QProcess metaflac;
        // The tag is read back with metaflac, a separate program, so the check does not depend on
        // the converter's own tag code.
        metaflac.start("metaflac", {"--show-tag=REPLAYGAIN_TRACK_GAIN", folder + "/tone.flac"});
        QVERIFY(metaflac.waitForFinished());
        const QString tag = QString::fromUtf8(metaflac.readAllStandardOutput()).trimmed();
        QVERIFY2(tag.startsWith("REPLAYGAIN_TRACK_GAIN=") && tag.endsWith(" dB"), qPrintable(tag));

        // A long scan shows its progress, and Cancel ends it with the tags as they were.
        const QString longFolder = scratch.filePath("scan long");
        QDir().mkpath(longFolder);
        // Five minutes of sound keep the scan busy well past the first tick of the 50 ms timer
        // below, so the progress window can be caught while it is open.
        QVERIFY(makeTone(longFolder + "/long.flac", "-r 44100 -c 2 -b 16", 300));
        window->ListFolder(longFolder);
        selectRow(0);
        bool progressShown = false;
        QTimer canceller;
        // The scan call does not return until it has ended, so Cancel has to be pressed from a
        // timer that fires inside it. This works as long as the scan lets events through. The
        // dialog is made within the call, so it is looked up among the top-level widgets at each
        // tick.
        connect(&canceller, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
                    dialog && dialog->isVisible()) {
                    progressShown = true;
                    // A QProgressDialog has a single push button, its Cancel button, so the first
                    // one found is the right one.
                    if (auto* cancel = dialog->findChild<QPushButton*>())
                        cancel->click();
                }
        });
        canceller.start(50);
        {
            MessageBoxCloser closer;
            window->OnScanReplayGain();
            QVERIFY(progressShown);
            // Gives a late message box time to appear; an empty list straight after the call would
            // prove less.
            QTest::qWait(100);
            QVERIFY(closer.texts.isEmpty());
        }
        QProcess untouched;
        untouched.start("metaflac",
                        {"--show-tag=REPLAYGAIN_TRACK_GAIN", longFolder + "/long.flac"});
        QVERIFY(untouched.waitForFinished());
        // metaflac prints nothing for a tag that is not there, so empty output means the cancelled
        // scan wrote no gain.
        QCOMPARE(untouched.readAllStandardOutput(), QByteArray());
        // The ReplayGain setting lives outside the window and would otherwise add its menu entry
        // in later tests, where contextMenuEnableRules() counts the entries.
        resetEncoderSettings();
    }

    // Brings the same three files in by dropping, by adding and by listing their folder. Dropped
    // and added files keep the order in which they were given; a listed folder is sorted.
    void readOnlyFormatsAreListed() {
        const QString folder = scratch.filePath("read formats");
        QDir().mkpath(folder);
        QVERIFY(makeTone(folder + "/tone.flac", "-r 44100 -c 2 -b 16", 1));
        QVERIFY(makeTone(folder + "/tone.aiff", "-r 22050 -c 1 -b 16", 1));
        QVERIFY(makeTone(folder + "/source.wav", "-r 32000 -c 2 -b 16", 1));
        // The APE file is made by a Java encoder run as a separate process, so java and this jar
        // must be installed. execute() waits for it and returns its exit code, where 0 means
        // success.
        QCOMPARE(QProcess::execute("java", {"-jar", "/usr/share/java/jmac.jar", "c2000",
                                            folder + "/source.wav", folder + "/tone.APE"}),
                 0);
        // The wav file was just the source for the APE file. Left in place it would add a fourth
        // row to the listing and a third file to the conversion.
        QFile::remove(folder + "/source.wav");
        const QStringList files = {folder + "/tone.flac", folder + "/tone.aiff",
                                   folder + "/tone.APE"};
        const QStringList rates = {"44100 Hz", "22050 Hz", "32000 Hz"};
        // The row count is compared first because a failed comparison leaves the lambda, which
        // keeps the loop from reading rows that do not exist.
        auto checkRows = [&](const QStringList& names, const QStringList& expectedRates) {
            QCOMPARE(list()->GetRowCount(), int(names.size()));
            for (int row = 0; row < names.size(); ++row) {
                QCOMPARE(list()->topLevelItem(row)->text(0), names[row]);
                QCOMPARE(list()->topLevelItem(row)->text(1), expectedRates[row]);
            }
        };

        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : files)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // The event stores a pointer to the data without owning it, so the data must live until
        // dropEvent() has returned.
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        window->dropEvent(&drop);
        checkRows({"tone.flac", "tone.aiff", "tone.APE"}, rates);

        // AddFile() appends, so without emptying the list there would be six rows here.
        list()->RemoveAll();
        for (const QString& path : files) // as the Add dialog hands its choice over
            window->AddFile(path);
        checkRows({"tone.flac", "tone.aiff", "tone.APE"}, rates);

        window->ListFolder(folder);
        // Sorted without regard to case, "aiff" comes before "APE" and "flac". The expected rates
        // are put in the same order: 22050, 32000 and 44100 Hz.
        checkRows({"tone.aiff", "tone.APE", "tone.flac"}, {rates[1], rates[2], rates[0]});

        MessageBoxCloser closer;
        window->OnConvertAllTo(CMainDlg::formatFlac);
        // Conversion takes the files in list order, so the AIFF file comes before the APE file.
        // Paths are handed over as bytes in the file system's encoding, hence encodeName().
        QCOMPARE(theUISettings.inputFiles,
                 (std::vector<std::string>{QFile::encodeName(files[1]).toStdString(),
                                           QFile::encodeName(files[2]).toStdString()}));
    }

    // Removing row 1, short.ogg, moves Song.MP3 from row 2 to row 1. The entry's own row number
    // has to move along with the visible item, or later commands would act on the wrong file.
    void removingTheMiddleRowMovesTheRest() {
        window->ListFolder(fixtures);
        selectRow(1);
        QCOMPARE(list()->GetSelectedRow(), 1);
        window->OnRemove();
        QCOMPARE(list()->GetRowCount(), 3);
        QCOMPARE(list()->GetSelectedRow(), -1);
        QCOMPARE(list()->FindEntry(1)->name, QString("Song.MP3"));
        QCOMPARE(list()->FindEntry(1)->row, 1);
        QCOMPARE(list()->topLevelItem(1)->text(0), QString("Song.MP3"));
        // Qt may make a neighbour current when an item goes away. Nothing may end up selected by
        // that, so a second Remove cannot take a file the user did not pick.
        QVERIFY(list()->selectedItems().isEmpty());
        selectRow(1);
        QVERIFY(list()->GetSelectedEntry());
        QCOMPARE(list()->GetSelectedEntry()->name, QString("Song.MP3"));
        // A row beyond the end is refused with false; three rows are left here.
        QVERIFY(!list()->RemoveEntry(7));
    }

    void deselectingLeavesNoRowSelected() {
        window->ListFolder(fixtures);
        selectRow(2);
        QCOMPARE(list()->GetSelectedRow(), 2);
        // Deselecting leaves the item current in Qt, so the selected row has to follow the
        // selection and not the current item.
        list()->topLevelItem(2)->setSelected(false); // Ctrl+click on the selected row
        QCOMPARE(list()->GetSelectedRow(), -1);
        QCOMPARE(list()->GetSelectedEntry(), nullptr);
    }

    void contextMenuEnableRules() {
        QMap<QString, bool> states = menuStates();
        // The 18 Convert and Open entries counted in newFormatCommandsChooseTheirEncoder(), plus
        // Play, Remove, Add and Settings. With an empty list just Add, Settings and the Open
        // entries are enabled. A new entry changes both counts.
        QCOMPARE(states.size(), 22);
        for (auto it = states.begin(); it != states.end(); ++it) {
            const bool alwaysOn =
                it.key() == "Add..." || it.key() == "&Settings..." || it.key().startsWith("Open ");
            QCOMPARE(it.value(), alwaysOn);
        }

        window->ListFolder(fixtures);
        selectRow(0); // the wav file
        states = menuStates();
        QVERIFY(states["&Play"]);
        QVERIFY(states["&Remove"]);
        // Converting a single file to the format it already has is disabled, while the "all" entry
        // for the same format stays enabled as long as another file qualifies.
        QVERIFY(!states["Convert to wav"]);
        QVERIFY(states["Convert to mp3"]);
        QVERIFY(states["Convert all to wav"]); // Song.MP3 qualifies
        QVERIFY(states["Convert all to mp3"]); // the wav and the ogg qualify

        selectRow(3); // the empty file
        states = menuStates();
        QVERIFY(!states["&Play"]);
        QVERIFY(!states["Convert to mp3"]);
    }

    // Checks which files a batch takes: the wav, the ogg and the wma file in list order. The empty
    // wma file is among them, although its own Convert entry is disabled.
    void convertAllTakesFilesOfOtherFormats() {
        window->ListFolder(fixtures);
        MessageBoxCloser closer;
        window->OnConvertAllTo(CMainDlg::formatMp3);
        // Song.MP3 is an mp3 (extensions compare in lower case); the others are taken.
        QCOMPARE(theUISettings.inputFiles.size(), size_t(3));
        QCOMPARE(QString::fromStdString(theUISettings.inputFiles[1]), fixtures + "/short.ogg");
        // The MP3 encoder may be missing on a system. Either the conversion starts or one message
        // box reports it, and the two counts together must give exactly 1.
        QCOMPARE(window->conversions + closer.texts.size(), 1);
    }

    // A missing output folder is made before the batch starts; one that cannot be made is
    // reported and nothing is converted.
    void outputFolderIsCreated() {
        window->ListFolder(fixtures);
        MessageBoxCloser closer;
        // Two levels are missing, "made" and the folder inside it, so the whole path has to be
        // created and not just its last part.
        const QString made = scratch.filePath("made/for the batch/");
        theUISettings.outputPath = QFile::encodeName(made).toStdString();
        window->OnConvertAllTo(CMainDlg::formatMp3);
        QVERIFY(QFileInfo(made).isDir());
        QCOMPARE(window->conversions, 1);
        QVERIFY(closer.texts.isEmpty());

        // This path runs through notes.txt, a regular file, so creating it fails whatever rights
        // the user has.
        const QString blocked = fixtures + "/notes.txt/out/";
        theUISettings.outputPath = QFile::encodeName(blocked).toStdString();
        window->OnConvertAllTo(CMainDlg::formatMp3);
        // Still the one conversion from the first half: the failed folder stopped the command
        // before it reached the dialog.
        QCOMPARE(window->conversions, 1);
        QCOMPARE(closer.texts.size(), 1);
        QVERIFY2(closer.texts[0].contains("The output folder cannot be created") &&
                     closer.texts[0].contains(blocked),
                 qPrintable(closer.texts[0]));
    }

    void acceleratorsRunTheirCommands() {
        window->ListFolder(fixtures);
        window->show();
        // Keyboard shortcuts need a window that is really shown, so the keys are sent after it has
        // been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MessageBoxCloser closer;
        list()->setFocus();
        selectRow(0);
        QTest::keyClick(list(), Qt::Key_V, Qt::ControlModifier); // Convert all to wav
        QCOMPARE(window->conversions, 1);
        // The ogg, mp3 and wma files; the wav file is left out of a conversion to wav.
        QCOMPARE(theUISettings.inputFiles.size(), size_t(3));

        // Ctrl+P is "Convert all to mp3", whatever the Play item shows.
        theUISettings.inputFiles.clear();
        QTest::keyClick(list(), Qt::Key_P, Qt::ControlModifier);
        // The count runs on through the test: one conversion from Ctrl+V plus either a conversion
        // or a report of a missing encoder from Ctrl+P.
        QTRY_COMPARE(window->conversions + closer.texts.size(), 2);
        QCOMPARE(theUISettings.inputFiles.size(), size_t(3));

        // Ctrl+M converts the selected file, even one that is an mp3 already.
        selectRow(2);
        // Sent to the folder tree and not to the list, to show that the accelerators work wherever
        // the focus is in the window.
        QTest::keyClick(window->folderTree(), Qt::Key_M, Qt::ControlModifier);
        QTRY_COMPARE(window->conversions + closer.texts.size(), 3);
        QCOMPARE(theUISettings.inputFiles.size(), size_t(1));
        QCOMPARE(QString::fromStdString(theUISettings.inputFiles[0]), fixtures + "/Song.MP3");
    }

    // Each new command, from its key and from the menu, hands the job the encoder of its own
    // module ID; an encoder this build lacks is reported by name.
    void newFormatCommandsChooseTheirEncoder() {
        // One command: its key, its full menu text with that key, the encoder it must choose and
        // the number of files it takes. The selected wav file makes 1; an "all" command takes all
        // 4 fixtures, since none of them is flac, opus or m4a.
        struct Case {
            Qt::Key key;
            const char* menuText;
            int moduleID;
            const char* name;
            int files; // the conversion takes
        };
        const Case cases[] = {
            {Qt::Key_F, "Convert to flac\tCtrl+F", moduleFlacOutput, "flac", 1},
            {Qt::Key_L, "Convert all to flac\tCtrl+L", moduleFlacOutput, "flac", 4},
            {Qt::Key_U, "Convert to opus\tCtrl+U", moduleOpusOutput, "opus", 1},
            {Qt::Key_E, "Convert all to opus\tCtrl+E", moduleOpusOutput, "opus", 4},
            {Qt::Key_I, "Convert to m4a\tCtrl+I", moduleM4aOutput, "m4a", 1},
            {Qt::Key_K, "Convert all to m4a\tCtrl+K", moduleM4aOutput, "m4a", 4},
        };
        tvModuleManager* manager = theUISettings.moduleManager;
        // Encoders are looked up by module ID, because their index shifts with what the system
        // offers.
        const auto available = [manager](int moduleID) {
            for (int i = 0; i < manager->getOutputModuleCount(); ++i)
                if (manager->getOutputModuleID(i) == moduleID)
                    return true;
            return false;
        };
        // FLAC and Opus must be there. The M4A encoder may be missing, and then its commands go
        // through the message branch below.
        QVERIFY(available(moduleFlacOutput));
        QVERIFY(available(moduleOpusOutput));

        window->ListFolder(fixtures);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        selectRow(0);
        // Runs the six commands twice, by key and by menu, so twelve times in all.
        for (const Case& c : cases) {
            for (bool fromMenu : {false, true}) {
                MessageBoxCloser closer;
                const int before = window->conversions;
                // Clearing the files and the module ID keeps a command that does nothing from
                // passing on the previous run's results.
                theUISettings.inputFiles.clear();
                window->lastModuleID = -1;
                if (fromMenu) {
                    std::unique_ptr<QMenu> menu(window->BuildContextMenu());
                    QAction* action = nullptr;
                    // The whole text is compared, tab and key included, so this also proves that
                    // the menu names the key the first pass pressed.
                    for (QAction* a : menu->actions())
                        if (a->text() == c.menuText)
                            action = a;
                    // The entry is enabled even when its encoder is missing; the user learns of
                    // that from the message box after choosing it.
                    QVERIFY2(action && action->isEnabled(), c.menuText);
                    action->trigger();
                } else {
                    QTest::keyClick(list(), c.key, Qt::ControlModifier);
                }
                if (available(c.moduleID)) {
                    QTRY_COMPARE(window->conversions, before + 1);
                    QCOMPARE(window->lastModuleID, c.moduleID);
                    QCOMPARE(theUISettings.inputFiles.size(), size_t(c.files));
                } else {
                    QTRY_COMPARE(closer.texts.size(), 1);
                    QCOMPARE(
                        closer.texts[0],
                        QString("The %1 encoder is not available on this system.").arg(c.name));
                    QCOMPARE(window->conversions, before);
                }
            }
        }

        // No two commands share a key: the labels of the conversion and folder items differ.
        std::unique_ptr<QMenu> menu(window->BuildContextMenu());
        QStringList keys;
        for (QAction* action : menu->actions())
            if (action->text().startsWith("Convert") || action->text().startsWith("Open "))
                keys << action->text().section('\t', 1);
        QCOMPARE(keys.size(), 18);
        // removeDuplicates() returns how many texts it took out, so 0 means that all 18 differ.
        QCOMPARE(keys.removeDuplicates(), 0);
    }

    void enterAndEscapeDoNothing() {
        window->ListFolder(fixtures);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A key the list does not use goes on to its parent window, so both are tried. Neither key
        // may close the window or change the list.
        for (QWidget* target :
             {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(list())}) {
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        QVERIFY(window->isVisible());
        QCOMPARE(list()->GetRowCount(), 4);
    }

    void droppedFilesAreAppended() {
        // Builds a drop of local files and hands it straight to the window's handler. The data
        // lives on the stack, which is enough because the handler has finished when the call
        // returns.
        auto drop = [this](const QStringList& paths) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& path : paths)
                urls << QUrl::fromLocalFile(path);
            data.setUrls(urls);
            QDropEvent event(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
            window->dropEvent(&event);
        };
        // Of these three just the first gets a row: the text file has no accepted extension and
        // the other is a folder.
        drop({fixtures + "/Song.MP3", fixtures + "/notes.txt", fixtures + "/Music"});
        QCOMPARE(list()->GetRowCount(), 1);
        // Dropping the same file again adds a second row; duplicates are not merged.
        drop({fixtures + "/Song.MP3"});
        QCOMPARE(list()->GetRowCount(), 2);
        QCOMPARE(list()->topLevelItem(1)->text(0), QString("Song.MP3"));
        // None of these files exists. The extension alone decides whether a dropped file gets a
        // row, so the count goes from 2 to 5.
        drop({scratch.filePath("x.flac"), scratch.filePath("y.opus"), scratch.filePath("z.m4a")});
        QCOMPARE(list()->GetRowCount(), 5);
        QCOMPARE(list()->topLevelItem(4)->text(0), QString("z.m4a"));
    }

    // Not a check: with VORNIC_SCREENSHOT=file.png VORNIC_SCREENSHOT_FOLDER=dir under a real
    // display it lists the folder and saves a picture of the screen (and of the menu, below).
    void screenshot() {
        const QString target = qEnvironmentVariable("VORNIC_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("set VORNIC_SCREENSHOT to take a screenshot");
        const QString folder = qEnvironmentVariable("VORNIC_SCREENSHOT_FOLDER", fixtures);
        // VORNIC_SCREENSHOT_SKIN=Orva takes another of the four skins.
        const QString skin = qEnvironmentVariable("VORNIC_SCREENSHOT_SKIN", "Thume");
        // The folder carries the skin's name as written and the file has it in lower case: "Orva"
        // becomes /Skin/Orva/skin_orva.xml.
        CSkinLoader::apply(AppPath + QString("/Skin/%1/skin_%2.xml").arg(skin, skin.toLower()));
        window->folderTree()->setCurrentIndex(
            static_cast<QFileSystemModel*>(window->folderTree()->model())->index(folder));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Needs a folder with at least two accepted files, since row 1 is the second one.
        selectRow(1);
        QTest::qWait(1500);
        // Window 0 stands for the whole screen, so the picture shows the window as the desktop
        // draws it.
        QVERIFY(window->screen()->grabWindow(0).save(target));

        // With VORNIC_SCREENSHOT_MENU=file.png also the list's menu, opened on that row.
        const QString menuTarget = qEnvironmentVariable("VORNIC_SCREENSHOT_MENU");
        if (menuTarget.isEmpty())
            return;
        std::unique_ptr<QMenu> menu(window->BuildContextMenu());
        const QRect row = list()->visualItemRect(list()->topLevelItem(1));
        const QPoint at = list()->viewport()->mapToGlobal(row.center());
        // popup() returns at once, where exec() would wait for the menu to close and the picture
        // could not be taken from here.
        menu->popup(at);
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        QTest::qWait(500);
        // Widens the picture by 160 pixels on the left and 40 above, with 20 on the other sides,
        // so that part of the list shows beside the menu.
        const QRect shown = menu->geometry().adjusted(-160, -40, 20, 20);
        QVERIFY(window->screen()
                    ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                    .save(menuTarget));
    }

    // The Presets button's menu lists the presets, saves the settings as one, marks one for
    // start and loads one when chosen.
    void presetMenuSavesMarksAndLoads() {
        // The preset file lies in the configuration folder shared by this class's tests, so one
        // left by an earlier test would change the menu expected below.
        QFile::remove(CPresetStore::DefaultFile());
        resetEncoderSettings();
        theUISettings.settingsManager.setValue(SettingsID::oggBaseQuality, 700);
        QVERIFY(window->SavePreset("Ogg at 7"));
        MessageBoxCloser closer;
        // The name of a built-in preset is refused with a message box, so the user's settings
        // cannot replace it.
        QVERIFY(!window->SavePreset("Archive (FLAC)"));
        QCOMPARE(closer.texts.size(), 1);
        // Puts the quality back to its default, so that finding 700 later proves the preset was
        // loaded and not that the value had stayed.
        resetEncoderSettings();

        QMenu* menu = window->button(6)->menu();
        QVERIFY(menu);
        QCOMPARE(window->button(6)->text(), QString("&Presets"));
        // The menu is filled when it is about to show. Sending the signal by hand fills it without
        // opening it, which would hold up the test.
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? "-" : action->text());
        // Built-in presets come first, then the user's own, a separator and three commands. The
        // positions used below follow from this: 3 is the saved preset, 6 "Load at start" and 7
        // "Delete".
        QCOMPARE(texts, (QStringList{"Portable (Opus 96 kbps)", "Transparent MP3 (VBR 2)",
                                     "Archive (FLAC)", "Ogg at 7", "-",
                                     "Save settings as preset...", "Load at start", "Delete"}));
        QMenu* atStart = menu->actions().at(6)->menu();
        QVERIFY(atStart->actions().at(0)->isChecked()); // no preset: the defaults
        // Entry 0 stands for no preset and 1 to 3 are the built-in ones, so entry 4 is "Ogg at 7".
        atStart->actions().at(4)->trigger();
        // A separate store loads the file again, which proves that the choice was written to disk
        // and not just kept by the window.
        CPresetStore store;
        QVERIFY(store.Load());
        QCOMPARE(store.StartupPreset(), QString("Ogg at 7"));

        menu->actions().at(3)->trigger();
        QCOMPARE(theUISettings.settingsManager.getValue(SettingsID::oggBaseQuality), 700);

        // Only the user's own preset can be deleted.
        QMenu* remove = menu->actions().at(7)->menu();
        QCOMPARE(remove->actions().size(), 1);
        remove->actions().at(0)->trigger();
        QVERIFY(store.Load());
        QVERIFY(!store.Names().contains("Ogg at 7"));
        resetEncoderSettings();
        QFile::remove(CPresetStore::DefaultFile());
    }

    // Not a check: with VORNIC_SCREENSHOT_PRESETS=file.png under a real display it saves a
    // picture of the Presets menu in skin Orva.
    void presetMenuScreenshot() {
        const QString target = qEnvironmentVariable("VORNIC_SCREENSHOT_PRESETS");
        if (target.isEmpty())
            QSKIP("set VORNIC_SCREENSHOT_PRESETS to take a screenshot");
        CSkinLoader::apply(AppPath + "/Skin/Orva/skin_orva.xml");
        resetEncoderSettings();
        QVERIFY(window->SavePreset("My car stereo"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QMenu* menu = window->button(6)->menu();
        // Both timers are set up before showMenu(), which does not return until the menu closes.
        // After 800 ms the submenu is opened, and 600 ms later the picture is taken and the menu
        // closed, which lets the function go on.
        QTimer::singleShot(800, [this, menu, target] {
            // The button's rectangle is in window coordinates and the menu's in screen
            // coordinates, so the button's is moved before the two are joined. The extra 240
            // pixels on the right leave room for the submenu.
            const QRect shown = menu->geometry()
                                    .united(window->button(6)->geometry().translated(
                                        window->mapToGlobal(QPoint(0, 0))))
                                    .adjusted(-20, -20, 240, 20);
            for (QAction* action : menu->actions())
                if (action->text() == "Load at start")
                    menu->setActiveAction(action);
            QTimer::singleShot(600, [menu, shown, target] {
                menu->screen()
                    ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                    .save(target);
                menu->close();
            });
        });
        window->button(6)->showMenu();
        QFile::remove(CPresetStore::DefaultFile());
        CSkinLoader::release();
    }

    void everySkinDimsDisabledText() {
        // A disabled Stop button or menu entry must not look like an enabled one.
        for (const char* name : {"Thume", "Dravi", "Kelsa", "Orva"}) {
            const QString skin =
                AppPath + QString("/Skin/%1/skin_%2.xml").arg(name, QString(name).toLower());
            QVERIFY2(CSkinLoader::apply(skin), qPrintable(skin));
            const QPalette palette = QApplication::palette();
            // Each text colour is paired with the background it is drawn on. The first pair is
            // spelled out so that the compiler can work out the type of the list.
            for (const auto& [text, face] : {std::pair{QPalette::ButtonText, QPalette::Button},
                                             {QPalette::WindowText, QPalette::Window},
                                             {QPalette::Text, QPalette::Base}}) {
                const QColor enabled = palette.color(QPalette::Active, text);
                const QColor disabled = palette.color(QPalette::Disabled, text);
                const QColor background = palette.color(QPalette::Active, face);
                QVERIFY2(disabled != enabled, name);
                // Disabled text lies halfway between the enabled text and its background in whole
                // numbers: black text (0) on white (255) gives 127.
                QCOMPARE(disabled.red(), (enabled.red() + background.red()) / 2);
                QCOMPARE(disabled.blue(), (enabled.blue() + background.blue()) / 2);
            }
        }
        // The palette belongs to the whole application, so the skin is taken off again for the
        // tests that follow.
        CSkinLoader::release();
    }

    // Text reads on both row shades of the source list and of the rip list in every skin
    // (as measured on the drawn rows), and without a skin.
    void everySkinKeepsRowsReadable() {
        // Fixes the scale before it is used: black on white gives the highest ratio, 21, from (1 +
        // 0.05) / (0 + 0.05), and equal colours give 1.
        QVERIFY(qFuzzyCompare(COddRowDelegate::ContrastRatio(Qt::black, Qt::white), 21.0));
        QVERIFY(qFuzzyCompare(COddRowDelegate::ContrastRatio(Qt::gray, Qt::gray), 1.0));
        window->ListFolder(fixtures);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        CLstctlRip rip;
        rip.SetupList();
        for (unsigned track = 0; track < 3; ++track)
            rip.AddRow(QString::number(track + 1), "Title", "0:10", track);
        rip.resize(400, 200);
        rip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rip));

        // The empty name stands for the look without a skin, measured by the same loop.
        for (const char* name : {"", "Thume", "Dravi", "Kelsa", "Orva"}) {
            if (*name) {
                const QString skin =
                    AppPath + QString("/Skin/%1/skin_%2.xml").arg(name, QString(name).toLower());
                QVERIFY2(CSkinLoader::apply(skin), qPrintable(skin));
            }
            QTest::qWait(50); // the widgets take the new palette from the event loop
            for (QTreeWidget* view :
                 {static_cast<QTreeWidget*>(list()), static_cast<QTreeWidget*>(&rip)}) {
                // The contrast is measured on a picture of the list and not from the palette,
                // because the row shade is decided when the row is drawn.
                const QImage drawn = view->viewport()->grab().toImage();
                const QColor text = view->palette().color(QPalette::Text);
                // The two shades alternate, so the first two rows cover both.
                for (int row : {0, 1}) {
                    // Left of the last column's centred text: the row's own background.
                    const QRect cell = view->visualRect(view->model()->index(row, 2));
                    const QColor shade = drawn.pixelColor(cell.left() + 3, cell.center().y());
                    const double contrast = COddRowDelegate::ContrastRatio(text, shade);
                    // 4.5 is the usual accessibility minimum for text of normal size. The message
                    // gives the skin, the row and both colours, so a failure shows which pair to
                    // change.
                    QVERIFY2(contrast >= 4.5, qPrintable(QString("%1, row %2: %3 on %4, %5")
                                                             .arg(name)
                                                             .arg(row)
                                                             .arg(text.name(), shade.name())
                                                             .arg(contrast)));
                }
            }
            CSkinLoader::release();
            QTest::qWait(50);
        }
        // Without a skin the odd rows keep their usual light grey.
        const QImage drawn = list()->viewport()->grab().toImage();
        const QRect cell = list()->visualRect(list()->model()->index(1, 2));
        QCOMPARE(drawn.pixelColor(cell.left() + 3, cell.center().y()), QColor(232, 232, 232));
    }

    // A name or title cut off in its column shows in full as a tooltip; one that fits does not.
    void cutTextsShowAsTooltips() {
        // Three repeats make the name far wider than its column, while "short.ogg" in the next row
        // fits.
        const QString longName =
            QString("A rather long recording name, ").repeated(3) + "take 2.wav";
        writeBytes(scratch.filePath(longName), QByteArray(10, 'w'));
        window->AddFile(scratch.filePath(longName));
        window->AddFile(fixtures + "/short.ogg");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        CLstctlRip rip;
        rip.SetupList();
        rip.AddRow("1", "Title", "0:10", 0);
        rip.AddRow("2", "A very long title of a track with guests and a remix", "0:10", 1);
        rip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rip));

        // Asks for the tooltip of a cell as a resting mouse would, and returns an empty text if
        // none appears.
        auto tooltipAt = [](QTreeWidget* view, int row, int column) {
            QToolTip::hideText(); // after a short delay
            // Waits up to 2 seconds, 200 steps of 10 ms, for the old tooltip to go. Otherwise it
            // would be taken for the answer of the cell asked next.
            for (int wait = 0; wait < 200 && QToolTip::isVisible(); ++wait)
                QTest::qWait(10);
            const QRect cell = view->visualRect(view->model()->index(row, column));
            QHelpEvent help(QEvent::ToolTip, cell.center(),
                            view->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tooltipAt(list(), 0, 0), longName);
        QCOMPARE(tooltipAt(list(), 1, 0), QString());
        QCOMPARE(tooltipAt(&rip, 1, CLstctlRip::columnTitle),
                 QString("A very long title of a track with guests and a remix"));
        QCOMPARE(tooltipAt(&rip, 0, CLstctlRip::columnTitle), QString());
        QToolTip::hideText();
    }

    // The window is not shown here, so its layout must be in place once it is built. Sizes follow
    // from the width in whole numbers: at 800 pixels a button is 100 wide, the second one starts
    // at 2 + 100 + 5 = 107 and the folder tree gets 266.
    void layoutFollowsTheWorkArea() {
        const int W = window->width();
        QCOMPARE(window->button(0)->geometry(), QRect(2, 5, W / 8, 30));
        QCOMPARE(window->button(1)->x(), 2 + W / 8 + 5);
        QCOMPARE(window->splitter()->y(), 42);
        QCOMPARE(window->folderTree()->width(), W / 3);
        QCOMPARE(window->splitter()->handleWidth(), 5);
        QCOMPARE(window->windowTitle(), QString("Vornic Audio Converter"));
    }
};

// Configuration and single-instance behaviour of the application object.
class AppStartTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir scratch;
    QString configDir;

    QString configFile() const { return configDir + "/Config.xml"; }

private slots:
    void init() {
        resetAppValues();
        // Each test function has its own folder, so a test starts without the configuration or
        // presets that another one wrote.
        configDir = scratch.filePath(QString("config-%1").arg(QTest::currentTestFunction()));
        QDir().mkpath(configDir);
        qputenv("VORNIC_CONFIG_DIR", QFile::encodeName(configDir));
    }

    // With no file to read, LoadConfig() returns 0, fills in the defaults and creates the output
    // folders. Saving then writes these values out.
    void firstStartWritesEverySetting() {
        CMainApp app;
        QCOMPARE(app.LoadConfig("Config.xml"), 0);
        QCOMPARE(QString::fromStdString(theUISettings.outputPath), configDir + "/output/");
        QCOMPARE(QString::fromStdString(theUISettings.cdRipFolder), configDir + "/output/cdrip/");
        QVERIFY(QDir(configDir + "/output/cdrip").exists());
        QCOMPARE(ShellTreeDirectry, AppPath);
        QCOMPARE(SoundPath, AppPath + "/Sound/default.wav");
        QVERIFY(app.SaveConfig("Config.xml"));
        // The whole text is compared, so the order of the elements and attributes is part of the
        // check. The CD options are at their defaults and therefore do not appear.
        QCOMPARE(
            readText(configFile()),
            QString("<Config Author=\"Vornic Software\" Website=\"https://vornic.example.org/\" "
                    "App=\"Vornic Audio Converter\" Version=\"1,2,0,1\"><Setting>"
                    "<SkinType>1</SkinType><OutputFolder>%1/output/</OutputFolder>"
                    "<ShellTreeDirectry>%2</ShellTreeDirectry><IsPlaySound>1</IsPlaySound>"
                    "<SoundPath>%2/Sound/default.wav</SoundPath>"
                    "<CDRipFolder>%1/output/cdrip/</CDRipFolder></Setting></Config>")
                .arg(configDir, AppPath));
    }

    // The name of the root does not matter here, its App attribute matches. SkinType 4 is ignored
    // because it is outside a Setting element. Numbers are read up to the first other character,
    // so "3xyz" gives 3 and "zero" gives 0. The second Setting then replaces 3 with 2, while
    // values it does not name stay.
    void readsSettingsInOrderWithAtoiRules() {
        writeBytes(configFile(),
                   "<Other App=\"Vornic Audio Converter\"><Junk><SkinType>4</SkinType></Junk>"
                   "<Setting><SkinType>3xyz</SkinType><IsPlaySound>zero</IsPlaySound>"
                   "<SoundPath>/s/a.wav</SoundPath></Setting>"
                   "<Setting><SkinType> 2</SkinType><CDRipFolder>/rip/</CDRipFolder></Setting>"
                   "</Other>");
        CMainApp app;
        QCOMPARE(app.LoadConfig("Config.xml"), 1);
        QCOMPARE(SkinType, 2);
        QCOMPARE(IsPlaySound, 0);
        QCOMPARE(SoundPath, QString("/s/a.wav"));
        QCOMPARE(QString::fromStdString(theUISettings.cdRipFolder), QString("/rip/"));
        QVERIFY(theUISettings.outputPath.empty()); // the file was read: no default
    }

    // Options that differ from their defaults are written, the others are left out. A default
    // changed later in the code would thus reach users who never touched that option.
    void changedRipOptionsAreKeptAndDefaultsAreNotWritten() {
        CMainApp app;
        app.LoadConfig("Config.xml");
        theUISettings.cdReadOffset = -667;
        theUISettings.cdAccurateRip = true;
        theUISettings.musicBrainzServer = "http://127.0.0.1:8080";
        QVERIFY(app.SaveConfig("Config.xml"));
        const QString text = readText(configFile());
        QVERIFY(text.contains("<CDReadOffset>-667</CDReadOffset><CDAccurateRip>1</CDAccurateRip>"
                              "<MusicBrainzServer>http://127.0.0.1:8080</MusicBrainzServer>"));
        QVERIFY(!text.contains("GnuDBServer") && !text.contains("CDTestAndCopy"));
        // A newly made settings object supplies the defaults. They are put back before loading
        // again, so that the values found afterwards must come from the file.
        const tvUISettings defaults;
        theUISettings.cdReadOffset = defaults.cdReadOffset;
        theUISettings.cdAccurateRip = defaults.cdAccurateRip;
        theUISettings.musicBrainzServer = defaults.musicBrainzServer;
        app.LoadConfig("Config.xml");
        QCOMPARE(theUISettings.cdReadOffset, -667);
        QVERIFY(theUISettings.cdAccurateRip);
        QCOMPARE(theUISettings.musicBrainzServer, std::string("http://127.0.0.1:8080"));
        QCOMPARE(theUISettings.gnudbServer, defaults.gnudbServer);
        // resetAppValues() does not cover these options, so they are restored here for the tests
        // that follow.
        theUISettings.cdReadOffset = defaults.cdReadOffset;
        theUISettings.cdAccurateRip = defaults.cdAccurateRip;
        theUISettings.musicBrainzServer = defaults.musicBrainzServer;
    }

    // The App attribute is compared with regard to case, so this file counts as another program's.
    // Neither its skin nor its output folder is taken over; the defaults are.
    void anotherApplicationsFileIsNotRead() {
        writeBytes(configFile(), "<Config App=\"vornic audio converter\"><Setting>"
                                 "<SkinType>3</SkinType><OutputFolder>/x/</OutputFolder>"
                                 "</Setting></Config>");
        CMainApp app;
        app.LoadConfig("Config.xml");
        QCOMPARE(SkinType, 1);
        QCOMPARE(QString::fromStdString(theUISettings.outputPath), configDir + "/output/");
    }

    void damagedOrHugeFilesFallBackToDefaults() {
        for (const QByteArray& content :
             {QByteArray("<Config><Setting><SkinType>2</Sk"), QByteArray("\xff\xfe\0garbage", 10),
              QByteArray(3 * 1024 * 1024, '<')}) {
            // init() runs once per test function, so the globals are reset by hand for each
            // sample.
            resetAppValues();
            writeBytes(configFile(), content);
            CMainApp app;
            QCOMPARE(app.LoadConfig("Config.xml"), 0);
            QCOMPARE(SkinType, 1);
            QVERIFY(!theUISettings.outputPath.empty());
        }
    }

    void deeplyNestedFilesAreRefusedBeforeParsing() {
        struct Case {
            int levels; // of empty elements below the root, beside the Setting element
            bool read;
        };
        // The deepest accepted element is at the limit; one more level is refused, and so is
        // a file of 140 000 levels that fits the size limit.
        for (const Case c : {Case{CConfigFile::deepestNesting - 1, true},
                             Case{CConfigFile::deepestNesting, false}, Case{140000, false}}) {
            resetAppValues();
            const QByteArray content =
                "<Config App=\"Vornic Audio Converter\"><Setting><SkinType>3</SkinType>"
                "</Setting>" +
                QByteArray("<a>").repeated(c.levels) + QByteArray("</a>").repeated(c.levels) +
                "</Config>";
            // Shows that a refusal comes from the depth and not from the size: 140000 levels take
            // 7 bytes each for both tags, about 980000 bytes.
            QVERIFY(content.size() < CConfigFile::largestSize);
            writeBytes(configFile(), content);
            CMainApp app;
            QCOMPARE(app.LoadConfig("Config.xml"), c.read ? 1 : 0);
            QCOMPARE(SkinType, c.read ? 3 : 1);
            // Refused like a damaged file: the defaults are in place.
            QCOMPARE(theUISettings.outputPath.empty(), c.read);
        }
    }

    void nestingCheckCountsTheDeepestElement() {
        // Builds a chain of elements with text in the innermost one. Text adds no level, so the
        // depth equals the number of elements.
        const auto nested = [](int depth) {
            return QByteArray("<a>").repeated(depth) + "text" + QByteArray("</a>").repeated(depth);
        };
        QVERIFY(CConfigFile::isNestingShallow(nested(CConfigFile::deepestNesting)));
        QVERIFY(!CConfigFile::isNestingShallow(nested(CConfigFile::deepestNesting + 1)));
        // Prefixes without a declared namespace are read as the DOM reads them, not stopped at.
        QVERIFY(!CConfigFile::isNestingShallow(QByteArray("<p:a>").repeated(100) +
                                               QByteArray("</p:a>").repeated(100)));
        // Not well-formed but shallow: for the DOM to refuse.
        QVERIFY(CConfigFile::isNestingShallow("<a><b></a>"));
        CConfigFile::Values values;
        QCOMPARE(CConfigFile::read("<a><b></a>", values), CConfigFile::Outcome::Damaged);
        // A damaged file leaves the value unset, so a caller can tell that nothing was read from a
        // value that was read.
        QVERIFY(!values.skinType);
    }

    void aConfigThatIsNotAFileIsNotWaitedFor() {
        // A pipe of that name would block start-up until something writes to it.
        QVERIFY(::mkfifo(QFile::encodeName(configFile()).constData(), 0600) == 0);
        CMainApp app;
        // The result is the same as without a file: 0 and the defaults.
        QCOMPARE(app.LoadConfig("Config.xml"), 0);
        QVERIFY(!theUISettings.outputPath.empty());
        QFile::remove(configFile());
    }

    void unknownProgramFolderUsesNoGuessedFolder() {
        // As on a system without /proc, started from a folder that holds a skin, a sound and
        // a Config.xml of its own: none of them is the program's.
        const QString work = scratch.filePath("work");
        const QString home = scratch.filePath("home");
        QDir().mkpath(work + "/Skin/Thume");
        QDir().mkpath(home);
        // Copies a real skin to where a path built on an empty program folder, or on the current
        // folder, would find it. If the program guessed, LoadSkin(1) further down would succeed.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/Skin/Thume/skin_thume.xml",
                            work + "/Skin/Thume/skin_thume.xml"));
        const QByteArray strangerConfig =
            "<Config><Setting><SkinType>3</SkinType><OutputFolder>/x/</OutputFolder></Setting>"
            "</Config>";
        writeBytes(work + "/Config.xml", strangerConfig);

        const QString savedCurrent = QDir::currentPath();
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        // The guard runs however the test ends, also after a failed check. VORNIC_CONFIG_DIR is
        // not restored here because init() sets it before each test.
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(savedCurrent);
            qputenv("HOME", savedHome);
            // A null value means that the variable was not set at all, which differs from set but
            // empty, so it is removed again instead of being set to nothing.
            if (savedConfigHome.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", savedConfigHome);
            tvPlatform::setExecutableLink("");
            CSkinLoader::release();
        });
        // A link that does not exist makes the program folder impossible to find. GetAppPath()
        // must then leave AppPath empty.
        tvPlatform::setExecutableLink((work + "/no-such-link").toStdString());
        QVERIFY(QDir::setCurrent(work));
        qunsetenv("VORNIC_CONFIG_DIR");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));

        CMainApp app;
        app.GetAppPath();
        QVERIFY(AppPath.isEmpty());
        QCOMPARE(ConfigFolder(), home + "/.config/vornic-audio-converter");
        QCOMPARE(app.LoadConfig("Config.xml"), 0);
        // The file in the current folder says 3, so a skin type of 1 shows that it was not read.
        QCOMPARE(SkinType, 1);
        QVERIFY(SoundPath.isEmpty());
        QVERIFY(ShellTreeDirectry.isEmpty());
        const QString output = QString::fromStdString(theUISettings.outputPath);
        QVERIFY2(output.startsWith(home + "/"), qPrintable(output));
        QVERIFY(QDir(output).exists());
        QVERIFY(!app.LoadSkin(1));

        QList<QUrl> opened;
        // Catches the addresses that would go to the desktop and keeps them in a list instead.
        // setHandler() returns the handler it replaces, which is put back once the window is gone.
        const CDesktopOpener::Handler desktop = CDesktopOpener::setHandler([&](const QUrl& url) {
            opened << url;
            return true;
        });
        {
            CMainDlg window;
            window.OnHelp(); // no help beside an unknown program
        }
        CDesktopOpener::setHandler(desktop);
        QVERIFY(opened.isEmpty());
        QVERIFY(app.SaveConfig("Config.xml"));
        QVERIFY(QFile::exists(home + "/.config/vornic-audio-converter/Config.xml"));
        // The file in the current folder must still hold the same bytes: saving went to the folder
        // under the home folder.
        QFile stranger(work + "/Config.xml");
        QVERIFY(stranger.open(QIODevice::ReadOnly));
        QCOMPARE(stranger.readAll(), strangerConfig);
    }

    // A skin number the program does not know loads no skin, but it is saved as it was read and
    // not replaced by a default. The Skins button then goes to skin 2 from either of the two
    // numbers.
    void unknownSkinTypesAreKeptAndSkinsStartsAgain() {
        for (int type : {0, 7}) {
            resetAppValues();
            writeBytes(configFile(), QString("<Config><Setting><SkinType>%1</SkinType></Setting>"
                                             "</Config>")
                                         .arg(type)
                                         .toUtf8());
            CMainApp app;
            app.LoadConfig("Config.xml");
            QVERIFY(!app.LoadSkin(SkinType));
            QVERIFY(app.SaveConfig("Config.xml"));
            QVERIFY(readText(configFile()).contains(QString("<SkinType>%1</SkinType>").arg(type)));

            CMainDlg window;
            window.OnSkins();
            QCOMPARE(SkinType, 2);
        }
    }

    // A preset saved and marked for start comes back at the next start with every variable,
    // the overwrite flag and the naming texts; Config.xml keeps its own elements only.
    void presetMarkedForStartIsLoadedAtTheNextStart() {
        const QString runtime = scratch.filePath("runtime-presets");
        QDir().mkpath(runtime);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The socket that marks a running instance lies in the runtime folder. A folder of its own
        // keeps this start from meeting another copy, and the guard puts the variable back on
        // every way out.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        resetEncoderSettings();
        // A reference, so it shows the values of the manager as they are after the later reset and
        // the start.
        auto& settings = theUISettings.settingsManager;
        settings.setValue(SettingsID::lameBitrate, 320);
        settings.setValue(SettingsID::opusBitrate, 64);
        settings.setValue(SettingsID::trashSource, 1);
        theUISettings.overwriteExisting = false;
        theUISettings.namePattern = "%artist%/%title%";
        theUISettings.sideFilePatterns = "*.cue";
        std::map<unsigned short, int> before;
        // The table ends with a row whose name is null. Going through the whole table means that a
        // variable added later is covered without a change here.
        for (const SettingsVariable* row = theSettingsVariables; row->name; ++row)
            before[row->id] = settings.getValue(row->id);
        {
            CPresetStore store;
            QVERIFY(store.Load());
            QVERIFY(store.SaveCurrent("Mine"));
            store.SetStartupPreset("Mine");
            QVERIFY(store.Save());
        }
        QCOMPARE(CPresetStore::DefaultFile(), configDir + "/Presets.xml");

        resetEncoderSettings(); // as a new process starts
        CMainApp app;
        QVERIFY(app.InitInstance());
        for (const SettingsVariable* row = theSettingsVariables; row->name; ++row)
            if (row->id != SettingsID::isLastFile)
                QVERIFY2(settings.getValue(row->id) == before[row->id], row->name);
        QVERIFY(!theUISettings.overwriteExisting);
        QCOMPARE(theUISettings.namePattern, std::string("%artist%/%title%"));
        QCOMPARE(theUISettings.sideFilePatterns, std::string("*.cue"));
        // Writes Config.xml on the way out, so the file can be read from here on.
        app.ExitInstance();
        const QString config = readText(configFile());
        QVERIFY(config.startsWith("<Config "));
        // The bit rate of 320 belongs to the preset file; finding it here would mean that encoder
        // settings had leaked into the configuration.
        QVERIFY2(!config.contains("Preset") && !config.contains("320"), qPrintable(config));
    }

    // Without a preset marked for start, every start begins with the table's defaults, even
    // with presets saved; the built-in ones set what their names say.
    void withoutAMarkedPresetTheDefaultsStay() {
        const QString runtime = scratch.filePath("runtime-defaults");
        QDir().mkpath(runtime);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        resetEncoderSettings();
        theUISettings.settingsManager.setValue(SettingsID::lameBitrate, 320);
        theUISettings.overwriteExisting = false;
        {
            CPresetStore store;
            QVERIFY(store.SaveCurrent("Unmarked"));
            QVERIFY(store.Save());
        }
        // Puts the defaults back before the start, so a value of 320 afterwards could come from
        // nothing but the unmarked preset.
        resetEncoderSettings();
        {
            CMainApp app;
            QVERIFY(app.InitInstance());
            app.ExitInstance();
        }
        for (const SettingsVariable* row = theSettingsVariables; row->name; ++row)
            QVERIFY2(theUISettings.settingsManager.getValue(row->id) == row->defaultValue,
                     row->name);
        QVERIFY(theUISettings.overwriteExisting);

        // One value a built-in preset must set. A preset that sets two variables has two rows.
        struct BuiltIn {
            const char* name;
            unsigned short id;
            int value;
        };
        const BuiltIn builtIns[] = {
            {"Portable (Opus 96 kbps)", SettingsID::opusBitrate, 96},
            {"Transparent MP3 (VBR 2)", SettingsID::lameQualityOrBitrate,
             LameQualityOrBitrate::quality},
            {"Transparent MP3 (VBR 2)", SettingsID::lameQuality, 2},
            {"Archive (FLAC)", SettingsID::flacLevel, 8},
        };
        CPresetStore store;
        QVERIFY(store.Load());
        QCOMPARE(store.Names(), (QStringList{"Portable (Opus 96 kbps)", "Transparent MP3 (VBR 2)",
                                             "Archive (FLAC)", "Unmarked"}));
        // The store itself refuses the name of a built-in preset, whatever the window does.
        QVERIFY(!store.SaveCurrent("Archive (FLAC)"));
        for (const BuiltIn& preset : builtIns) {
            // 256 is neither the default nor a value these presets set. Finding 192 after Apply()
            // shows that a preset also sets the variables it does not name back to their defaults,
            // so nothing from the earlier settings shines through.
            theUISettings.settingsManager.setValue(SettingsID::lameBitrate, 256);
            QVERIFY(store.Apply(preset.name));
            QCOMPARE(theUISettings.settingsManager.getValue(preset.id), preset.value);
            QCOMPARE(theUISettings.settingsManager.getValue(SettingsID::lameBitrate), 192);
        }
        resetEncoderSettings();
    }

    void raiseRequestRestoresTheWindow() {
        const QString runtime = scratch.filePath("runtime-raise");
        QDir().mkpath(runtime);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        CMainApp app;
        QVERIFY(app.InitInstance());
        QVERIFY(app.isInstanceOwner());
        app.mainWindow()->showMinimized();
        // Minimising may take effect a little later, so the state is awaited. Otherwise the final
        // check could pass without a restore.
        QTRY_VERIFY(app.mainWindow()->isMinimized());

        QLocalSocket socket;
        // The running instance listens on a socket named after it in the runtime folder. A second
        // copy reaches it at the same place.
        socket.connectToServer(runtime + "/" + CMainApp::instanceName() + ".socket");
        QVERIFY(socket.waitForConnected(2000));
        // Both ends of the connection live in this process. The application gets to read the line
        // when the waiting check below lets events run.
        socket.write("raise\n");
        QVERIFY(socket.waitForBytesWritten(2000));
        QTRY_VERIFY(!app.mainWindow()->isMinimized());
        QVERIFY(app.mainWindow()->isVisible());
        app.ExitInstance();
        QVERIFY(QFile::exists(configFile()));
    }

    // Starts the real program twice with the same configuration and runtime folders. The second
    // copy must find the first one's socket, end with code 0 and write nothing.
    void secondCopyExitsWithoutTouchingTheConfiguration() {
        const QString program = QCoreApplication::applicationDirPath() + "/vornic-audio-converter";
        QVERIFY(QFile::exists(program));
        const QString runtime = scratch.filePath("runtime-two");
        QDir().mkpath(runtime);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORNIC_CONFIG_DIR", configDir);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        // The socket shows that the first copy is ready. Started earlier, the second one could
        // find no instance and become the main one itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(runtime + "/" + CMainApp::instanceName() + ".socket"), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        // The first copy saves when it leaves and is still running, so a file at this point would
        // have come from the second.
        QVERIFY(!QFile::exists(configFile()));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate(); // the running copy leaves through its normal exit and saves
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(configFile()));
        QVERIFY(readText(configFile()).startsWith("<Config Author=\"Vornic Software\""));
    }
};

// Runs both test objects one after the other, even if the first one fails. Results are joined with
// a bitwise or, so a failure in either gives a non-zero status. The blocks delete the first object
// and its scratch folder before the second is built.
int runMainWindowTests(int argc, char** argv) {
    int status = 0;
    {
        MainWindowTest test;
        status |= runTestObject(test, argc, argv);
    }
    {
        AppStartTest test;
        status |= runTestObject(test, argc, argv);
    }
    return status;
}

#include "MainWindowTest.moc"
