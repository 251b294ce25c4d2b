// The mini player over real media files (played without a sound device when the machine has
// none), the About dialog, the help command and the end sound.
#include "AppEvents.h"
#include "AppValues.h"
#include "CBaseAudio.h"
#include "CLstctlSource.h"
#include "CMainDlg.h"
#include "MessageBoxCloser.h"
#include "QtTestFiles.h"
#include "TrackerModule.h"
#include "dialogs/CDlgAbout.h"
#include "dialogs/CDlgPlayer.h"
#include "dialogs/CEnginePlayer.h"
#include "dialogs/CPlayBar.h"
#include "kit/CColorButton.h"
#include "kit/CDesktopOpener.h"
#include "kit/CSkinLoader.h"
#include "kit/CStaticLink.h"

#include "tvUISettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#if defined(__SANITIZE_ADDRESS__)
// Qt Multimedia keeps its PulseAudio and GStreamer state until the process ends; what those
// libraries allocate for it is not the program's to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its exact name and calls it for its rules, one per line. A
    // "leak:" rule drops reports whose allocation stack mentions the given library.
    return "leak:libpulse.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\n";
}
#endif

namespace {

// True only for exit code 0. QProcess::execute gives a negative number when sh cannot start or
// crashes, so that counts as failure too. For a pipeline, sh reports the status of the last
// command.
bool runShell(const QString& command) {
    return QProcess::execute("sh", {"-c", command}) == 0;
}

// Single quotes keep the shell from interpreting anything inside them. An embedded quote closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    return "'" + QString(text).replace("'", "'\\''") + "'";
}

// Every text the player's information label receives, in order.
class LabelRecorder : public QObject {
public:
    // The player must already have its media player, so create the recorder after show(). Declare
    // it after the player as well: it is then destroyed first, which drops the connection before
    // the captured reference goes stale.
    explicit LabelRecorder(CDlgPlayer& player) {
        // Connected after the dialog's own handler, so the label is already updated.
        connect(player.mediaPlayer(), &CEnginePlayer::positionChanged, this,
                [this, &player] { texts << player.infoLabel()->text(); });
    }
    // Gives the earliest match, so a test can check what the label said the first time a total
    // length appeared. Without a match the result is a null string, for which isEmpty() is true.
    QString firstEndingWith(const QString& end) const {
        for (const QString& text : texts)
            if (text.endsWith(end))
                return text;
        return QString();
    }
    QStringList texts;
};

// Runs a check on the modal dialog of type T that a command opens, then closes it.
template <typename T> class ModalWatcher : public QObject {
public:
    // Must be constructed before the command runs: a modal dialog blocks its caller, and only the
    // timer, firing inside the dialog's own event loop, gets a chance to run the check.
    explicit ModalWatcher(std::function<void(T*)> check) : check(std::move(check)) {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            // The cast gives null when no modal widget is up or when it is of another type, so
            // message boxes are left for MessageBoxCloser.
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                // Counted before the check runs, so a test can tell from this number how many
                // dialogs a command opened, provided each one closes on its first tick.
                ++seen;
                // The this-> is needed: inside the constructor the plain name means the parameter,
                // which has already been moved from.
                this->check(dialog);
                // The check may have closed the dialog itself with a key or a click; calling
                // done() again would replace the result that this produced.
                if (dialog->isVisible())
                    dialog->done(QDialog::Rejected);
            }
        });
        timer.start();
    }
    int seen = 0;

private:
    std::function<void(T*)> check;
    QTimer timer;
};

// Records what would be opened on the desktop instead of opening it.
class OpenerRecorder {
public:
    OpenerRecorder() {
        // setHandler hands back the handler it replaces, which the destructor reinstalls. The new
        // one captures this, so it must not stay installed after the recorder is gone.
        previous = CDesktopOpener::setHandler([this](const QUrl& url) {
            urls << url;
            // Reports success to the caller, as if the desktop had opened the address.
            return true;
        });
    }
    ~OpenerRecorder() { CDesktopOpener::setHandler(previous); }
    QList<QUrl> urls;

private:
    CDesktopOpener::Handler previous;
};

// Leaves exactly this row current and selected, whatever was selected before. The row must exist:
// topLevelItem() gives null outside the list, and the item is used unchecked.
void selectRow(CLstctlSource* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->clearSelection();
    list->setCurrentItem(item);
    item->setSelected(true);
}

} // namespace

// Qt Test runs the private slots in order of declaration, calling a test once per row when a slot
// with the same name plus _data exists. The media files are made once in initTestCase and shared
// by the tests, which only read them, so a test that needs a variant makes its own copy.
class PlayerTest : public QObject {
    Q_OBJECT

private:
    // The directory and every file made in it disappear with the test object.
    QTemporaryDir scratch;
    QString fourMinutes; // 4:05 of tone
    QString seventyFive; // 75 minutes of low-rate mono MP3
    QString garbage;     // named like an MP3, not one
    QString empty;
    QString ogg, aac, ape, mod; // three seconds or so each

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        qputenv("VORNIC_CONFIG_DIR", QFile::encodeName(scratch.filePath("config")));
        QDir().mkpath(scratch.filePath("config"));
        AppPath = QCoreApplication::applicationDirPath();

        fourMinutes = scratch.filePath("four minutes.wav");
        // 245 s is 4:05. At 8000 one-byte samples a second that is about 2 MB, small enough to
        // generate quickly.
        QVERIFY(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", "-b", "8", fourMinutes,
                                          "synth", "245", "sine", "440", "vol", "0.3"}) == 0);
        // Silence encodes fastest; 4500 s at 8 kHz, 16-bit mono.
        seventyFive = scratch.filePath("long.mp3");
        // 4500 s x 8000 samples x 2 bytes = 72000000 bytes. Raw input has no header, so the rate,
        // width and channel mode on the lame command line must agree with that figure, or the
        // length is no longer 75:00.
        QVERIFY(runShell("head -c 72000000 /dev/zero | lame -r -s 8 -m m --bitwidth 16 -b 8 "
                         "-q 9 --silent - " +
                         shellQuoted(seventyFive)));
        garbage = scratch.filePath("garbage.mp3");
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same bytes on each run, so a failure can be repeated. The cast keeps the low eight
        // bits: for i = 1, 7919 >> 3 is 989, stored as 0xDD. The largest product, about 32
        // million, still fits an int.
        for (int i = 0; i < 4096; ++i)
            file.putChar(char(i * 7919 >> 3));
        file.close();
        empty = scratch.filePath("empty.wav");
        QFile emptyFile(empty);
        // Opening for writing creates the file; nothing is written, so it stays at zero bytes and
        // lacks even a WAV header.
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));

        ogg = scratch.filePath("tone.ogg");
        QVERIFY(makeTone(ogg, "-r 44100 -c 2", 3));
        aac = scratch.filePath("tone.aac");
        // -nostdin keeps ffmpeg from reading the terminal the tests run in, and -y stops it from
        // asking before it overwrites a file.
        QCOMPARE(QProcess::execute("ffmpeg",
                                   {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=3", "-c:a", "aac", aac}),
                 0);
        // The APE encoder works from a WAV file, so the tone is first written as one.
        const QString apeSource = scratch.filePath("ape source.wav");
        QVERIFY(makeTone(apeSource, "-r 44100 -c 2 -b 16", 3));
        ape = scratch.filePath("tone.ape");
        QCOMPARE(QProcess::execute("java",
                                   {"-jar", "/usr/share/java/jmac.jar", "c2000", apeSource, ape}),
                 0);
        mod = scratch.filePath("tune.mod");
        writeBytes(mod, QByteArray::fromStdString(protrackerModule("player", 3)));
    }

    // Fractions of a second are cut off, not rounded: 3599999 ms is 3599 whole seconds, shown as
    // 59:59. Minutes never carry into hours, so 6005000 ms, or 6005 s, reads 100:05. A negative
    // length, meaning unknown, reads as zero.
    void timeTexts_data() {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "00:00";
        QTest::newRow("under a second") << qint64(999) << "00:00";
        QTest::newRow("4:05") << qint64(245000) << "04:05";
        QTest::newRow("last second of an hour") << qint64(3599999) << "59:59";
        QTest::newRow("75 minutes") << qint64(4500000) << "75:00";
        QTest::newRow("three-digit minutes") << qint64(6005000) << "100:05";
        QTest::newRow("unknown") << qint64(-1) << "00:00";
    }

    void timeTexts() {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(CDlgPlayer::TimeText(milliseconds), text);
    }

    // The name is what follows the last separator, but only for paths of at least eight characters
    // that contain one. "/m/a.wav" has eight and gives "a.wav"; "/ab.wav" has seven and gives an
    // empty string.
    void fileNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("ordinary") << "/music/Song.mp3"
                                  << "Song.mp3";
        QTest::newRow("eight characters") << "/m/a.wav"
                                          << "a.wav";
        QTest::newRow("seven characters") << "/ab.wav"
                                          << "";
        QTest::newRow("no separator") << "no-folder.wav"
                                      << "";
    }

    void fileNames() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(CDlgPlayer::FileNameOf(path), name);
    }

    void startsPlayingAndShowsFileAndTimes() {
        CDlgPlayer player;
        QCOMPARE(player.windowTitle(), QString("Mini Audio Player"));
        // The path is set before show(): a dialog shown without one gets no media player, as
        // withoutAPathThereIsNoMedia checks.
        player.setFilePath(fourMinutes);
        player.show();
        QVERIFY(player.mediaPlayer());
        // Attached before the event loop runs again, so the first position notification is
        // recorded too. The empty label checked below confirms that none has arrived yet.
        LabelRecorder recorder(player);
        QVERIFY(player.isPlaying());
        QCOMPARE(player.mediaPlayer()->loops(), int(QMediaPlayer::Once));
        QVERIFY(player.infoLabel()->text().isEmpty()); // until the first notification

        QTRY_VERIFY_WITH_TIMEOUT(!recorder.firstEndingWith("/04:05").isEmpty(), 15000);
        // The first text that carries the total must still show 00:00, so the length has to be
        // known before a second has played.
        QCOMPARE(recorder.firstEndingWith("/04:05"),
                 QString("File: four minutes.wav\nTime: 00:00/04:05"));
        QVERIFY(player.playBar()->isVisible());
        QCOMPARE(player.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);
        // Time moves on while it plays.
        QTRY_VERIFY_WITH_TIMEOUT(player.infoLabel()->text().endsWith("00:01/04:05"), 5000);
        // The slider counts in milliseconds, so a label showing 00:01 goes with a value of at
        // least 1000.
        QVERIFY(player.playBar()->positionSlider()->value() >= 1000);

        // The play bar pauses and resumes.
        QTest::mouseClick(player.playBar()->playButton(), Qt::LeftButton);
        QTRY_COMPARE(player.mediaPlayer()->playbackState(), QMediaPlayer::PausedState);
    }

    void showsTheLengthOfASeventyFiveMinuteFile() {
        CDlgPlayer player;
        player.setFilePath(seventyFive);
        player.show();
        LabelRecorder recorder(player);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.firstEndingWith("/75:00").isEmpty(), 15000);
        // Any elapsed time from 0 to 9 seconds is accepted, because only the total matters here.
        // It must read 75:00, not 1:15:00.
        QVERIFY(QRegularExpression("^File: long\\.mp3\nTime: 00:0\\d/75:00$")
                    .match(recorder.firstEndingWith("/75:00"))
                    .hasMatch());
    }

    void enterAndEscapeClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void enterAndEscapeClose() {
        QFETCH(int, key);
        CDlgPlayer player;
        player.setFilePath(fourMinutes);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        // playBar() can be null, so the pointer is tested before it is used on each retry.
        QTRY_VERIFY_WITH_TIMEOUT(player.playBar() && player.playBar()->isVisible(), 15000);
        // Whichever control has the focus, the key closes the player as OK.
        QTest::keyClick(player.playBar()->positionSlider(), Qt::Key(key));
        QVERIFY(!player.isVisible());
        // Escape has to give Accepted as well, unlike a plain QDialog, where it rejects.
        QCOMPARE(player.result(), int(QDialog::Accepted));
    }

    void resizeStretchesLabelAndPlayBar() {
        CDlgPlayer player;
        player.setFilePath(fourMinutes);
        player.show();
        QVERIFY(player.playBar());
        const QRect exitPlace = player.exitButton()->geometry();
        // A failing QCOMPARE returns from the lambda only. The failure is still recorded, but the
        // test carries on with the next width.
        auto checkLayout = [&] {
            const int W = player.width();
            // A QRect built from two points includes both corners. At W = 480 the label runs from
            // x = 5 to 469, which is 465 wide and 40 high, while the play bar takes the full 480
            // and is 20 high.
            QCOMPARE(player.infoLabel()->geometry(), QRect(QPoint(5, 10), QPoint(W - 11, 49)));
            QCOMPARE(player.playBar()->geometry(), QRect(QPoint(0, 60), QPoint(W - 1, 79)));
        };
        checkLayout();
        // First wide, then narrow, so that both growing and shrinking are followed. Comparing the
        // width afterwards shows that no minimum size got in the way of 260.
        for (int width : {480, 260}) {
            player.resize(width, 200);
            QCOMPARE(player.width(), width);
            checkLayout();
            // The exit button keeps the place it had before the first resize; only the label and
            // the play bar follow the width.
            QCOMPARE(player.exitButton()->geometry(), exitPlace);
        }
    }

    void unplayableFileShowsOnlyExit_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("empty") << "empty";
        QTest::newRow("missing") << "missing";
    }

    void unplayableFileShowsOnlyExit() {
        QFETCH(QString, which);
        const QString path = which == "garbage" ? garbage
                             : which == "empty" ? empty
                                                : scratch.filePath("missing.wav");
        CDlgPlayer player;
        player.setFilePath(path);
        player.show();
        // The failure may be reported only after show() has returned, so the test waits for the
        // play bar to go away instead of checking at once.
        QTRY_VERIFY_WITH_TIMEOUT(!player.playBar(), 15000);
        QVERIFY(!player.mediaPlayer());
        QVERIFY(!player.isPlaying());
        // Leaves time for a late notification, which would show up as text in the label.
        QTest::qWait(300);
        QVERIFY(player.infoLabel()->text().isEmpty());
        QTest::mouseClick(player.exitButton(), Qt::LeftButton);
        QVERIFY(!player.isVisible());
        // Leaving by the exit button counts as OK even though nothing was played.
        QCOMPARE(player.result(), int(QDialog::Accepted));
    }

    // No path is not treated as an unplayable file: there is no media player or play bar right
    // after show(), with nothing to wait for.
    void withoutAPathThereIsNoMedia() {
        CDlgPlayer player;
        player.show();
        QVERIFY(!player.mediaPlayer());
        QVERIFY(!player.playBar());
        QTest::qWait(100);
        QVERIFY(player.infoLabel()->text().isEmpty());
    }

    // Ogg, AAC, APE and tracker modules play through the engine's own decoders: the time moves
    // on in the label and on the play bar.
    void playsEveryFormatTheProgramReads_data() {
        QTest::addColumn<QString>("which");
        // The word serves both as the row's name in the test output and as the key that picks the
        // file.
        for (const char* which : {"ogg", "aac", "ape", "mod"})
            QTest::newRow(which) << which;
    }

    void playsEveryFormatTheProgramReads() {
        QFETCH(QString, which);
        const QString path = which == "ogg"   ? ogg
                             : which == "aac" ? aac
                             : which == "ape" ? ape
                                              : mod;
        // Without an output nothing would play, and the test would only run into its timeouts;
        // this stops it with the real reason.
        QVERIFY(CEnginePlayer::hasAudioOutput());
        CDlgPlayer player;
        player.setFilePath(path);
        player.show();
        QVERIFY(player.isPlaying());
        QVERIFY(player.playBar()->isVisible());
        // Waiting for 1200 ms puts the position clearly past one second, which the slider and
        // label checks below rely on.
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaPlayer()->position() >= 1200, 10000);
        // Retried because the slider follows the player's notifications and can lag a little
        // behind position().
        QTRY_VERIFY(player.playBar()->positionSlider()->value() >= 1000);
        const QString text = player.infoLabel()->text();
        // Encoders may pad the end, so a three-second tone may also report 4 s. The file name is
        // escaped because its dot would otherwise match any character.
        QVERIFY2(
            QRegularExpression("^File: " + QRegularExpression::escape(QFileInfo(path).fileName()) +
                               "\nTime: 00:0[1-3]/00:0[34]$")
                .match(text)
                .hasMatch(),
            qPrintable(text));
    }

    // With no audio device the player says so instead of moving a play bar in silence.
    void withoutAnAudioDeviceThePlayerSaysSo() {
        if (qEnvironmentVariable("VORNIC_TEST_AUDIO") != "none") {
            // The sound system is chosen once per process: ask a copy of this program that
            // runs without one.
            QProcess child;
            // Starts from a copy of the current environment, so the child keeps PATH and whatever
            // else it needs to run the encoders.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("VORNIC_TEST_AUDIO", "none");
            environment.insert("VORNIC_TEST_SUITE", "PlayerTest");
            child.setProcessEnvironment(environment);
            // The argument limits the child to this one test. Qt Test still runs initTestCase
            // there, so the child builds its own media files, and the three-minute limit has to
            // cover that.
            child.start(QCoreApplication::applicationFilePath(),
                        {"withoutAnAudioDeviceThePlayerSaysSo"});
            QVERIFY(child.waitForFinished(180000));
            const QString output = QString::fromUtf8(child.readAllStandardOutput());
            // The exit code alone is not enough, as it would also be 0 had the test been skipped.
            // The PASS line proves that it ran.
            QVERIFY2(
                child.exitCode() == 0 &&
                    output.contains("PASS   : PlayerTest::withoutAnAudioDeviceThePlayerSaysSo"),
                qPrintable(output));
            return;
        }
        // Reached only in a process started with VORNIC_TEST_AUDIO=none.
        QVERIFY(!CEnginePlayer::hasAudioOutput());
        CDlgPlayer player;
        player.setFilePath(ogg);
        player.show();
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.playBar());
        QCOMPARE(player.infoLabel()->text(),
                 QString("File: tone.ogg\nNo audio device to play on."));
        // Long enough for position updates to overwrite the message if any were still coming.
        QTest::qWait(600);
        QCOMPARE(player.infoLabel()->text(),
                 QString("File: tone.ogg\nNo audio device to play on."));
    }

    // Play opens the player for every file an input module opens (a double click too); a file
    // none opens gets the failure message and no player.
    void playCommandOpensThePlayerForEveryReadableFile() {
        // The garbage bytes under an .ogg name: a familiar extension must not be enough to open
        // the player.
        const QString fakeOgg = scratch.filePath("other.ogg");
        QFile::copy(garbage, fakeOgg);
        CMainDlg window;
        OpenerRecorder opener;
        window.AddFile(fourMinutes);
        window.AddFile(ogg);
        window.AddFile(fakeOgg);
        selectRow(window.sourceList(), 0);
        QStringList shownPaths;
        bool ownedByMainWindow = false;
        // Must exist before OnPlay(), which does not return until the player is closed. The Return
        // key closes it from inside the check.
        ModalWatcher<CDlgPlayer> watcher([&](CDlgPlayer* player) {
            shownPaths << player->getFilePath();
            ownedByMainWindow = player->parentWidget() == &window;
            QTest::keyClick(player, Qt::Key_Return);
        });
        window.OnPlay();
        QCOMPARE(shownPaths, QStringList{fourMinutes});
        QVERIFY(ownedByMainWindow);

        // The list's double click arrives as WM_LIST_PLAY.
        QEvent play(AppEvents::WM_LIST_PLAY);
        // sendEvent() delivers at once and returns only when the handler is done, so the player
        // has already been shown and closed when the paths are compared.
        QApplication::sendEvent(&window, &play);
        QCOMPARE(shownPaths, (QStringList{fourMinutes, fourMinutes}));

        selectRow(window.sourceList(), 1);
        window.OnPlay();
        QCOMPARE(shownPaths, (QStringList{fourMinutes, fourMinutes, ogg}));

        selectRow(window.sourceList(), 2);
        MessageBoxCloser closer;
        window.OnPlay();
        // Two plays of the first row and one of the second. The unreadable file adds none, so it
        // never got as far as a player.
        QCOMPARE(watcher.seen, 3);
        QCOMPARE(
            closer.texts,
            QStringList{
                "Play failed.\r\n\r\nThis type audio file can not be supported by your system."});
        // Nothing was handed to the desktop either, not even the file that could not be played.
        QVERIFY(opener.urls.isEmpty());
    }

    // Not a check: with VORNIC_PLAYER_SCREENSHOT=file.png under a real display it saves a
    // picture of the player a moment into playback.
    void screenshot() {
        const QString target = qEnvironmentVariable("VORNIC_PLAYER_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("set VORNIC_PLAYER_SCREENSHOT to take a screenshot");
        CSkinLoader::apply(AppPath + "/Skin/Thume/skin_thume.xml");
        CDlgPlayer player;
        player.setFilePath(fourMinutes);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QTRY_VERIFY_WITH_TIMEOUT(player.infoLabel()->text().endsWith("00:02/04:05"), 15000);
        QTest::qWait(300);
        // grabWindow() copies what is on the screen, hence the wait for the window to be exposed
        // and the short pause above for painting.
        QVERIFY(player.screen()->grabWindow(player.winId()).save(target));
        CSkinLoader::release();
    }
};

// These tests share the program's global settings and change them, so init() puts the settings
// back before each one. Addresses go to an OpenerRecorder, which lets a test compare exactly what
// would have been opened, and in which order.
class AboutHelpSoundTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir scratch;

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        qputenv("VORNIC_CONFIG_DIR", QFile::encodeName(scratch.filePath("config")));
        QDir().mkpath(scratch.filePath("config"));
    }

    // Runs before each test, since endSoundPlaysWhenARipEnds switches IsPlaySound off and points
    // SoundPath at a missing file.
    void init() {
        AppPath = QCoreApplication::applicationDirPath();
        IsPlaySound = 1;
        SoundPath = AppPath + "/Sound/default.wav";
        theUISettings.cdRipFolder = QFile::encodeName(scratch.filePath("rip")).toStdString();
    }

    void aboutDialogContents() {
        CDlgAbout about;
        QCOMPARE(about.windowTitle(), QString("About Vornic Audio Converter"));
        QCOMPARE(about.picture()->pixmap().size(), QSize(326, 150));
        QCOMPARE(about.versionLine()->text(), QString("Vornic Audio Converter Version 1.2"));
        QVERIFY(!about.noticeLine()->text().isEmpty());
        QCOMPARE(about.okButton()->text(), QString("OK"));

        struct Link {
            CStaticLink* label;
            QString textStart;
            QString scheme;
        };
        const Link links[] = {
            {about.acknowledgmentLink(), "Acknowledgments : LAME codec for MP3 encoding", "https"},
            {about.homepageLink(), "Vornic Software homepage : ", "https"},
            {about.mailLink(), "Mail to : ", "mailto"},
        };
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        OpenerRecorder opener;
        for (const Link& link : links) {
            // The leading ">" ties the wording to the spot right after a tag, so the label's
            // visible text has to begin with it.
            QVERIFY(link.label->text().contains(">" + link.textStart));
            QCOMPARE(link.label->target().scheme(), link.scheme);
            // The whole text fits: nothing of the address is cut off.
            QVERIFY(link.label->width() >= link.label->sizeHint().width());
            QVERIFY(link.label->geometry().bottom() < about.versionLine()->geometry().top());
            // Clicks four pixels in from the left edge at half height, near the start of the text.
            // The middle of a wide label could lie beyond it.
            QTest::mouseClick(link.label, Qt::LeftButton, {}, QPoint(4, link.label->height() / 2));
        }
        // One address per click, in the order of the clicks; a link that opened twice or not at
        // all would break the match.
        QCOMPARE(opener.urls, (QList<QUrl>{links[0].label->target(), links[1].label->target(),
                                           links[2].label->target()}));
        QVERIFY(about.homepageLink()->text().contains(about.homepageLink()->target().host()));
        // In a mailto address the path is the mail address itself; there is no host to compare.
        QVERIFY(about.mailLink()->text().contains(about.mailLink()->target().path()));

        QTest::mouseClick(about.okButton(), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void aboutCommandOpensTheDialog() {
        CMainDlg window;
        QString title;
        bool ownedByMainWindow = false;
        ModalWatcher<CDlgAbout> watcher([&](CDlgAbout* about) {
            title = about->windowTitle();
            ownedByMainWindow = about->parentWidget() == &window;
            QTest::mouseClick(about->okButton(), Qt::LeftButton);
        });
        // The click returns only after the modal dialog has closed, so the results can be checked
        // right away.
        QTest::mouseClick(window.button(5), Qt::LeftButton); // "A&bout..."
        QCOMPARE(watcher.seen, 1);
        QCOMPARE(title, QString("About Vornic Audio Converter"));
        QVERIFY(ownedByMainWindow);
    }

    void helpOpensTheHelpPage() {
        CMainDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        OpenerRecorder opener;
        QTest::mouseClick(window.button(4), Qt::LeftButton); // "&Help"
        // The key goes to the list, not to the window, so F1 has to work while a child control has
        // the focus.
        QTest::keyClick(window.sourceList(), Qt::Key_F1);
        const QString page = AppPath + "/help/index.html";
        QCOMPARE(opener.urls, (QList<QUrl>{QUrl::fromLocalFile(page), QUrl::fromLocalFile(page)}));

        // The page beside the program covers the commands, keys, settings, ripping and the
        // command line.
        const QString help = readText(page);
        // The topic is passed as the message too, so a failure names the one that is missing from
        // the page.
        for (const char* topic : {"Convert all to mp3", "Ctrl+P", "F1", "Rip Audio CD", "Settings",
                                  "Mini Audio Player", "vornic-convert", "--to"})
            QVERIFY2(help.contains(topic), topic);
    }

    void endSoundPlaysWhenARipEnds() {
        CMainDlg window;
        OpenerRecorder opener;
        // sendEvent() does not take ownership, so one event on the stack can be sent twice.
        QEvent ripFinished(AppEvents::WM_RIP_FINISHED);

        IsPlaySound = 0;
        QApplication::sendEvent(&window, &ripFinished);
        QCOMPARE(opener.urls, (QList<QUrl>{QUrl::fromLocalFile(scratch.filePath("rip"))}));
        // With the sound switched off, the effect object is not even created, while the rip folder
        // is still opened.
        QVERIFY(!window.findChild<QSoundEffect*>());

        IsPlaySound = 1;
        QApplication::sendEvent(&window, &ripFinished);
        auto* sound = window.findChild<QSoundEffect*>();
        QVERIFY(sound);
        QCOMPARE(sound->source(), QUrl::fromLocalFile(SoundPath));
        // The chime decodes; with no sound device it stays silent and nothing complains.
        QTRY_COMPARE(sound->status(), QSoundEffect::Ready);
        QVERIFY(!QApplication::activeModalWidget());

        // A missing sound file is no error either.
        SoundPath = scratch.filePath("no such sound.wav");
        // PlayEndSound() keeps using the same effect object: the pointer found earlier shows the
        // new source. Loading is asynchronous, so its status is polled.
        window.PlayEndSound();
        QCOMPARE(sound->source(), QUrl::fromLocalFile(SoundPath));
        QTRY_COMPARE(sound->status(), QSoundEffect::Error);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Not a check: with VORNIC_ABOUT_SCREENSHOT=file.png under a real display it saves a
    // picture of the About dialog.
    void screenshot() {
        const QString target = qEnvironmentVariable("VORNIC_ABOUT_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("set VORNIC_ABOUT_SCREENSHOT to take a screenshot");
        CSkinLoader::apply(AppPath + "/Skin/Thume/skin_thume.xml");
        CDlgAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::qWait(300);
        QVERIFY(about.screen()->grabWindow(about.winId()).save(target));
        CSkinLoader::release();
    }
};

// The braces destroy the first test object, with its scratch directory, before the second one
// starts and points VORNIC_CONFIG_DIR at its own. Combining with |= keeps a failure of the first
// even when the second passes.
int runPlayerAboutTests(int argc, char** argv) {
    int status = 0;
    {
        PlayerTest test;
        status |= runTestObject(test, argc, argv);
    }
    {
        AboutHelpSoundTest test;
        status |= runTestObject(test, argc, argv);
    }
    return status;
}

#include "PlayerAboutTest.moc"
