// The Rip Audio CD dialog over a disc image, and converting its tracks afterwards.
#include "AppEvents.h"
#include "CdTestImage.h"
#include "EventCounter.h"
#include "MessageBoxCloser.h"
#include "QtTestFiles.h"
#include "cdrip/CDlgRipCD.h"
#include "cdrip/CLstctlRip.h"
#include "kit/CColorButton.h"

#include "CCDInfo.h"
#include "tvEncoderInterface.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"
#include "tvSettingsManager.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// The samples of a plain 16-bit WAV file written by the wave output (44-byte header).
QByteArray wavData(const QString& path) {
    // In this layout the chunk name "data" stands at byte 36, its size at 40 and the samples from
    // 44 on. A shorter file or another layout gives an empty array, which cannot equal a real
    // track.
    const QByteArray bytes = readBytes(path);
    return bytes.size() >= 44 && bytes.mid(36, 4) == "data" ? bytes.mid(44) : QByteArray();
}

// A missing row gives a null string, so a comparison fails instead of crashing.
QString statusOf(const CDlgRipCD& dialog, int row) {
    const QTreeWidgetItem* item = dialog.trackList()->topLevelItem(row);
    return item ? item->text(CLstctlRip::columnStatus) : QString();
}

} // namespace

// All tests use one disc image and one rip folder. Creating a dialog reads the disc into the
// record behind getCDInfo(), so a test may drop a track from that record after creating its dialog
// without affecting the next test. Whatever moves the image file must put it back.
class RipDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    CdTestImage image;
    QString ripFolder;
    // The folder set before these tests, put back at the end because theUISettings is global to
    // the process.
    std::string savedRipFolder;

    // The text of the next message box, which is closed; empty when none came.
    QString catchMessageBox(const std::function<void()>& action) {
        // Created before the action, which may block in the message box until something closes it.
        // A box that appears only after the action returns is still caught within five seconds.
        MessageBoxCloser closer;
        action();
        if (!QTest::qWaitFor([&] { return !closer.texts.isEmpty(); }, 5000))
            return QString();
        return closer.texts.last();
    }

    // Sorted by name, so the leading "(01)" and "(02)" put the files in track order and files[0]
    // is the first track.
    QStringList rippedFiles() const {
        return QDir(ripFolder).entryList({"*.wav"}, QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        image = writeCdTestImage(QFile::encodeName(scratch.path()).toStdString());
        // Set before the first dialog is created, since the drive list is expected to show this
        // image as its only entry.
        setenv("VORNIC_CD_IMAGES", image.cue.c_str(), 1);
        ripFolder = scratch.filePath("rip");
        QVERIFY(QDir().mkpath(ripFolder));
        savedRipFolder = theUISettings.cdRipFolder;
        theUISettings.cdRipFolder = QFile::encodeName(ripFolder).toStdString();
    }

    void cleanupTestCase() {
        theUISettings.cdRipFolder = savedRipFolder;
        unsetenv("VORNIC_CD_IMAGES");
        // Empties the global disc record, so no later code sees tracks of an image that is deleted
        // with the scratch directory.
        getCDInfo() = CCDInfo();
    }

    // Files left over from an earlier rip would upset the counts in the next test.
    void init() {
        for (const QString& name : rippedFiles())
            QFile::remove(QDir(ripFolder).filePath(name));
    }

    void listsTheDriveAndTheTracksAndCapturesTheDisc() {
        CDlgRipCD dialog;
        QCOMPARE(dialog.windowTitle(), QString("Rip Audio CD"));
        QCOMPARE(dialog.driveList()->count(), 1);
        QCOMPARE(dialog.driveList()->currentText(), QString("disc.cue (disc image)"));
        QCOMPARE(dialog.driveList()->currentData().toInt(), 0);
        CLstctlRip* list = dialog.trackList();
        QCOMPARE(list->headerItem()->text(0), QString("Track"));
        QCOMPARE(list->topLevelItemCount(), 3);
        const QStringList expected[] = {
            {"1", "Ann / First Tone", "0:01"},
            {"2", QString::fromUtf8(CdTestImage::title2), "0:01"},
            {"3", "", "Data"}, // CD-TEXT without a title for the track: an empty title
        };
        for (int row = 0; row < 3; ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            for (int column = 0; column < 3; ++column)
                QCOMPARE(item->text(column), expected[row][column]);
            QCOMPARE(CLstctlRip::TrackIndex(item), unsigned(row));
        }
        QVERIFY(dialog.isDiscPresent());
        QVERIFY(dialog.startButton()->isEnabled());
        QVERIFY(!dialog.progressBar()->isTextVisible());

        const CCDInfo& info = getCDInfo();
        QCOMPARE(info.drive, 0);
        QVERIFY(QRegularExpression("^[0-9a-f]{8}$")
                    .match(QString::fromStdString(info.discIdentity))
                    .hasMatch());
        QCOMPARE(int(info.tracks.size()), 3);
        QCOMPARE(info.tracks[0].title, std::string("Ann / First Tone"));
        QCOMPARE(info.tracks[2].number, 2u);
    }

    void ripsUntilTheDataTrackWhichIsCancelled() {
        EventCounter owner(AppEvents::WM_RIP_FINISHED); // counts the completion events
        CDlgRipCD dialog(&owner);
        dialog.show();
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(!dialog.refreshButton()->isEnabled());
        QVERIFY(!dialog.closeButton()->isEnabled());
        // A short rip may already be over by now, and then the dialog may be closed, so the
        // refusal is checked only while it is still busy.
        if (dialog.isBusy())
            QVERIFY(!dialog.close()); // closing is ignored while tracks are extracted
        // Waits for the buttons as well as for the worker, so that the dialog has finished its own
        // closing steps before it is inspected.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isBusy() && dialog.closeButton()->isEnabled(), 20000);
        QCOMPARE(statusOf(dialog, 0), QString("finished"));
        QCOMPARE(statusOf(dialog, 1), QString("finished"));
        QCOMPARE(statusOf(dialog, 2), QString("cancelled"));
        QVERIFY(dialog.progressBar()->isTextVisible());
        QCOMPARE(dialog.progressBar()->value(), 100);
        // Delivers events that are still queued; without it, a completion event wrongly posted
        // could go unnoticed by the zero count below.
        QCoreApplication::processEvents();
        QCOMPARE(owner.count, 0);

        const QStringList files = rippedFiles();
        QCOMPARE(files.size(), 2);
        // The tag is two eight-digit hexadecimal numbers in braces, the first being the process
        // ID: process 4660 gives {00001234-...}. The second is matched by form only, as it differs
        // from run to run.
        const QString tag = "\\{%1-[0-9a-f]{8}\\}";
        const QString pid = QString::asprintf("%08x", unsigned(getpid()));
        QVERIFY2(QRegularExpression("^\\(01\\)  - Ann - First Tone" + tag.arg(pid) + "\\.wav$")
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
        QVERIFY2(QRegularExpression(QString::fromUtf8("^\\(02\\)  - BjörkSong \\(Live\\)") +
                                    tag.arg(pid) + "\\.wav$")
                     .match(files[1])
                     .hasMatch(),
                 qPrintable(files[1]));
        // From the brace onward the names are equal: both tracks carry the tag of the same run.
        QCOMPARE(files[0].mid(files[0].indexOf('{')), files[1].mid(files[1].indexOf('{')));
        QVERIFY(wavData(QDir(ripFolder).filePath(files[0])) ==
                QByteArray::fromStdString(image.track1));
        QVERIFY(wavData(QDir(ripFolder).filePath(files[1])) ==
                QByteArray::fromStdString(image.track2));
        QCOMPARE(QString::fromStdString(getCDInfo().tracks[0].waveFile),
                 QDir(ripFolder).filePath(files[0]));
    }

    void aCompleteRipPostsRipFinishedAndItsTracksConvert() {
        EventCounter owner(AppEvents::WM_RIP_FINISHED); // counts the completion events
        CDlgRipCD dialog(&owner);
        dialog.show();
        getCDInfo().tracks.pop_back(); // the data track would end the rip
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(owner.count, 1, 20000);
        QCOMPARE(statusOf(dialog, 1), QString("finished"));
        QCOMPARE(rippedFiles().size(), 2);

        const QString out = scratch.filePath("out");
        QVERIFY(QDir().mkpath(out));
        tvModuleManagerImpl manager;
        tvSettingsManager settings;
        std::unique_ptr<tvEncoderInterface> job(createEncoder());
        job->setModuleManager(&manager);
        job->setSettingsManager(&settings);
        job->setOutputPath(QFile::encodeName(out).constData());
        // Converts one track and returns the encoder's error code, or -100 if it is still running
        // after 20 s. startEncoding() works in the background, so the event loop is kept going
        // while waiting.
        const auto convert = [&](const char* name, int moduleID) {
            job->setInputFilename(name);
            job->setOutputModule(moduleID);
            job->startEncoding();
            return QTest::qWaitFor([&] { return !job->isRunning(); }, 20000) ? job->getError()
                                                                             : -100;
        };
        // Copied before the conversion, to check afterwards that the extracted file is gone.
        const std::string firstWave = getCDInfo().tracks[0].waveFile;
        QCOMPARE(convert("cdrip://0", moduleLameOutput), 0);
        // The output name is the extracted file's name without the run tag.
        const QByteArray mp3 = readBytes(out + "/(01)  - Ann - First Tone.mp3");
        QVERIFY(mp3.size() > 128);
        // An ID3v1 tag is the last 128 bytes: "TAG", then 30 bytes of title at offset 3. The
        // comparison through constData() stops at the first zero byte, which leaves out the
        // padding. Byte 126 holds the track number, here 1.
        QCOMPARE(mp3.right(128).left(3), QByteArray("TAG"));
        QCOMPARE(mp3.right(128).mid(3, 30).constData(), "Ann / First Tone");
        QCOMPARE(int(uint8_t(mp3.right(128).at(126))), 1);
        QVERIFY(!QFile::exists(QFile::decodeName(firstWave.c_str())));

        // Read before converting, because the conversion moves this file away.
        const QByteArray secondWave = readBytes(getCDInfo().tracks[1].waveFile.c_str());
        QCOMPARE(convert("cdrip://1", moduleWaveOutput), 0);
        const QString wav = out + QString::fromUtf8("/(02)  - BjörkSong (Live).wav");
        // Moved into place, not written anew: the extracted file's bytes, followed by the
        // tags from the disc's text.
        const QByteArray moved = readBytes(wav);
        // The first eight bytes are left out: they hold "RIFF" and the file size, and the size
        // changes when tags are appended.
        QCOMPARE(moved.mid(8, secondWave.size() - 8), secondWave.mid(8));
        QVERIFY(moved.indexOf("INFO") > secondWave.size() - 8);
        QVERIFY(moved.contains(CdTestImage::title2));
        // One wave was deleted after encoding and the other was moved, so the rip folder is empty
        // again.
        QCOMPARE(rippedFiles().size(), 0);
    }

    void closingTheDialogCancelsTheRip() {
        EventCounter owner(AppEvents::WM_RIP_FINISHED); // counts the completion events
        auto dialog = std::make_unique<CDlgRipCD>(&owner);
        dialog->OnStart();
        dialog.reset(); // signals the cancel event and waits for the worker
        QCoreApplication::processEvents();
        QCOMPARE(owner.count, 0);
        // How far the worker got depends on timing, so any number of files up to the two audio
        // tracks is accepted.
        QVERIFY(rippedFiles().size() <= 2);
    }

    void startWithoutTheDiscSaysNoCd() {
        CDlgRipCD dialog;
        dialog.show();
        QVERIFY(dialog.startButton()->isEnabled());
        // Moving the data away after the dialog has read the disc leaves the start button enabled,
        // so the loss is found only when the rip starts.
        const QString moved = QString::fromStdString(image.data) + ".away";
        QVERIFY(QFile::rename(QString::fromStdString(image.data), moved));
        const QString text = catchMessageBox([&] { dialog.OnStart(); });
        // Put back before the text is compared, as a failing check would leave the function and
        // the later tests would have no disc.
        QVERIFY(QFile::rename(moved, QString::fromStdString(image.data)));
        QCOMPARE(text, QString("No CD in disc drive!"));
        QVERIFY(!dialog.isBusy());
        QCOMPARE(rippedFiles().size(), 0);
    }

    void aChangedDiscIsNoticedByTheCheck() {
        CDlgRipCD dialog;
        const QString moved = QString::fromStdString(image.data) + ".away";
        QVERIFY(QFile::rename(QString::fromStdString(image.data), moved));
        // Called directly, so the test does not depend on when the dialog would check by itself.
        dialog.CheckDisc();
        QVERIFY(!dialog.isDiscPresent());
        QVERIFY(!dialog.startButton()->isEnabled());
        QCOMPARE(dialog.trackList()->topLevelItemCount(), 0);
        // The shared record is cleared along with the list, so no stale tracks can be converted.
        QCOMPARE(int(getCDInfo().tracks.size()), 0);
        QVERIFY(QFile::rename(moved, QString::fromStdString(image.data)));
        dialog.CheckDisc();
        QVERIFY(dialog.startButton()->isEnabled());
        QCOMPARE(int(getCDInfo().tracks.size()), 3);
    }

    void escapeAndEnterDoNotCloseTheDialog() {
        CDlgRipCD dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.startButton()->setFocus();
        QTest::keyClick(dialog.startButton(), Qt::Key_Escape);
        // Return on the focused start button must not start a rip either, which the isBusy() check
        // and the empty folder confirm.
        QTest::keyClick(dialog.startButton(), Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isBusy());
        QCOMPARE(rippedFiles().size(), 0);
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void fileNamesOfTitles() {
        // Braces become parentheses, which keeps them for the run tag alone. A slash between
        // spaces turns into a dash, while one inside a word is dropped.
        QCOMPARE(CDlgRipCD::CleanFileTitle("AC/DC: {Live}"), std::string("ACDC (Live)"));
        QCOMPARE(CDlgRipCD::CleanFileTitle(" - Ann / Song"), std::string(" - Ann - Song"));
        QCOMPARE(CDlgRipCD::CleanFileTitle("a\\b*c?d\"e<f>g|h"), std::string("abcdefgh"));
        QCOMPARE(CDlgRipCD::RunTag(0x1a2b, 0xff), std::string("{00001a2b-000000ff}"));
        // The number in the name is the index plus one, padded to two digits: 0 gives (01) and 11
        // gives (12). A slash is added only if the folder does not end in one, so an empty folder
        // gives a path from the root.
        QCOMPARE(CDlgRipCD::TrackFileName("/rip", 0, " - Track 1", "{t}"),
                 std::string("/rip/(01)  - Track 1{t}.wav"));
        QCOMPARE(CDlgRipCD::TrackFileName("/rip/", 11, "x", ""), std::string("/rip/(12) x.wav"));
        QCOMPARE(CDlgRipCD::TrackFileName("", 0, "x", ""), std::string("/(01) x.wav"));
    }

    void screenshot() {
        const QString target = qEnvironmentVariable("VORNIC_SCREENSHOT_RIP");
        if (target.isEmpty())
            QSKIP("set VORNIC_SCREENSHOT_RIP to take a screenshot of the rip dialog");
        CDlgRipCD dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Without the data track the rip runs to its end, so the picture shows a finished one.
        getCDInfo().tracks.pop_back();
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isBusy() && dialog.closeButton()->isEnabled(), 20000);
        QTest::qWait(500);
        // grab() renders the dialog itself, so other windows lying over it do not get into the
        // picture.
        QVERIFY(dialog.grab().save(target));
    }
};

int runRipDialogTests(int argc, char** argv) {
    RipDialogTest test;
    return runTestObject(test, argc, argv);
}

#include "RipDialogTest.moc"
