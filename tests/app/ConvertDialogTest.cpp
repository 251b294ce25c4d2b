// The conversion progress dialog over real files, and the conversion commands with an
// encoder missing.
#include "AppEvents.h"
#include "AppValues.h"
#include "CDlgConvert.h"
#include "CLstctlSource.h"
#include "CMainDlg.h"
#include "EventCounter.h"
#include "MessageBoxCloser.h"
#include "QtTestFiles.h"
#include "kit/CColorButton.h"

#include "SettingsVariable.h"
#include "tvErrorHandler.h"
#include "tvModuleBase.h"
#include "tvModuleManager.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

// Answers each reported error with stopBatch, so that one failed file ends the whole batch, and
// counts how often it was asked. The count is atomic so that it can be raised on one thread and
// read on another.
class StopBatchHandler : public tvErrorHandler {
public:
    int handleError(const char*, const char*, int, const char*, bool) override {
        ++calls;
        return stopBatch;
    }
    std::atomic<int> calls{0};
};

// A WAV file that arrives through a pipe: the converter waits for its data until release().
class SlowWave {
public:
    // The whole WAV is read into memory first and the pipe exists before the constructor returns,
    // so a test can list pipePath as an input at once. The thread starts in the body, when every
    // member it uses is initialised.
    SlowWave(const QString& pipePath, const QString& wavePath) : wave(readBytes(wavePath)) {
        mkfifo(QFile::encodeName(pipePath).constData(), 0600);
        // The name is captured by value because pipePath is a reference that may be gone by the
        // time the thread opens the file.
        writer = std::thread([this, name = QFile::encodeName(pipePath).toStdString()] {
            // A reader that stopped early closes its end: let the write fail quietly.
            sigset_t pipeSignal;
            // The kernel sends SIGPIPE to the thread that writes, so blocking it here is enough.
            // With its default action the signal would end the whole test process.
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            // Opening a FIFO for writing blocks until a reader opens the other end. A test
            // therefore has to let the converter reach this file before the object is destroyed,
            // or the join in the destructor keeps waiting.
            std::ofstream pipe(name, std::ios::binary);
            // Half of the 20 s file is far more than a pipe holds, so this write advances only as
            // fast as the converter reads. The flush then hands over what the stream still
            // buffers, and the file's progress stops about halfway.
            pipe.write(wave.constData(), wave.size() / 2);
            pipe.flush();
            // From here the reader has used up its data and blocks in its read, which keeps the
            // file "being converted" for as long as the test needs.
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The rest comes only after the worker was told to stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The length is the size minus the first half, not half again, so an odd size loses no
            // byte: 101 bytes go out as 50 and 51. The stream closes when the lambda ends, which
            // gives the reader its end of file.
            pipe.write(wave.constData() + wave.size() / 2, wave.size() - wave.size() / 2);
        });
    }
    // Releases before joining, because the writer polls the flag and would otherwise never end
    // when a test returned early on a failed check.
    ~SlowWave() {
        release();
        writer.join();
    }
    // May be called more than once; the tests call it and the destructor repeats it.
    void release() { released = true; }

private:
    QByteArray wave;
    std::atomic<bool> released{false};
    std::thread writer;
};

// Finds the WAV output by its ID, since its position depends on which modules the manager holds.
// Gives -1 when there is no manager or no such module.
int waveOutputIndex() {
    tvModuleManager* manager = theUISettings.moduleManager;
    for (int i = 0; manager && i < manager->getOutputModuleCount(); ++i)
        if (manager->getOutputModuleID(i) == moduleWaveOutput)
            return i;
    return -1;
}

// Runs the dialog without a modal loop of its own, so the test can watch it.
class WatchedMainDlg : public CMainDlg {
public:
    // The end of the last batch: the count line and each Details message.
    QString lastOutcome;
    QStringList lastDetails;

protected:
    // Replaces the dialog's modal run: QTRY_VERIFY keeps the event loop turning until the batch
    // ends, so the command that called this returns only afterwards. The texts are copied because
    // the dialog dies with this scope. On a timeout the macro returns early and the results of the
    // previous batch stay in place.
    void RunConvertDialog() override {
        CDlgConvert dialog(this);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        lastOutcome = dialog.outcomeLine()->text();
        lastDetails.clear();
        for (int i = 0; i < dialog.detailsList()->topLevelItemCount(); ++i)
            lastDetails << dialog.detailsList()->topLevelItem(i)->text(2);
    }
};

} // namespace

// The tests talk to the dialog through the global theUISettings: each one fills inputFiles, shows
// a CDlgConvert and waits on its widgets while the event loop runs. init() resets the other
// settings before every test but not inputFiles. As the class is declared in a .cpp file, its moc
// output is included at the end.
class ConvertDialogTest : public QObject {
    Q_OBJECT

private:
    // Holds the inputs, the configuration and one output folder per test function, and is removed
    // with the test object.
    QTemporaryDir scratch;
    QString in, out;
    std::unique_ptr<EventCounter> mainWindow;
    std::unique_ptr<CMainDlg> moduleOwner; // creates the module manager in theUISettings

private slots:
    void initTestCase() {
        // Set before init() creates the first CMainDlg, so that no main window of these tests
        // starts without it.
        qputenv("VORNIC_CONFIG_DIR", QFile::encodeName(scratch.filePath("config")));
        in = scratch.filePath("in");
        QDir().mkpath(in);
        // Three half-second files that convert quickly; long.wav below is the source that SlowWave
        // feeds through its pipe.
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(makeTone(in + "/" + name, "-r 44100 -c 2 -b 16", 0.5));
        QVERIFY(makeTone(in + "/long.wav", "-r 44100 -c 2 -b 16", 20));
        QFile garbage(in + "/garbage.wav");
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4000 letters without a RIFF header: the file exists and can be read, but it is no WAV
        // file, so its conversion fails.
        garbage.write(QByteArray(4000, 'g'));
    }

    // Qt Test runs this before every test function and every data row, so a test may change these
    // settings without putting them back.
    void init() {
        IsPlaySound = 0;
        // Has to come before waveOutputIndex() below, which reads the module manager that this
        // window creates.
        moduleOwner = std::make_unique<CMainDlg>();
        // Counts the end-of-batch events the dialog sends to its main window.
        mainWindow = std::make_unique<EventCounter>(AppEvents::WM_CONVERT_FINISHED);
        // Named after the test function, so files of one test can't satisfy the checks of another.
        // The rows of a data-driven test share the folder.
        out = scratch.filePath(QString("out-%1").arg(QTest::currentTestFunction()));
        QDir().mkpath(out);
        theUISettings.outputPath = QFile::encodeName(out).toStdString();
        theUISettings.outputModuleIndex = waveOutputIndex();
        theUISettings.overwriteExisting = true;
        theUISettings.openOutputFolderWhenDone = true;
        // The dialog with one job, one file after the other; several jobs have tests of
        // their own.
        theUISettings.settingsManager.setValue(SettingsID::parallelJobs, 1);
    }

    void cleanup() {
        mainWindow.reset();
        moduleOwner.reset();
    }

    // The percentage is cut, not rounded: 99.96 shows as 99.9, so 100.0 appears only when the work
    // is done. The remaining time is elapsed * (100 - percent) / percent plus one second: 60000 ms
    // at 20 % gives 240 s, and with the extra second 0:4:1. The fields have no leading zeros, and
    // at 2.5 % there is no estimate yet, so the text is empty.
    void textRules() {
        QCOMPARE(CDlgConvert::PercentText(42.37f), QString("Percent done:  42.3 %"));
        QCOMPARE(CDlgConvert::PercentText(99.96f), QString("Percent done:  99.9 %"));
        QCOMPARE(CDlgConvert::PercentText(100.0f), QString("Percent done: 100.0 %"));
        QCOMPARE(CDlgConvert::PercentText(0.0f), QString("Percent done:   0.0 %"));
        QCOMPARE(CDlgConvert::RemainingTimeText(10000, 2.5f), QString());
        QCOMPARE(CDlgConvert::RemainingTimeText(10000, 50.0f), QString("Remaining time: 0:0:11"));
        QCOMPARE(CDlgConvert::RemainingTimeText(60000, 20.0f), QString("Remaining time: 0:4:1"));
        QCOMPARE(CDlgConvert::RemainingTimeText(1000, 99.99f), QString("Remaining time: 0:0:1"));
    }

    void skipsAnExistingOutputAndFinishesTheBatch() {
        QFile existing(out + "/b.wav");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        // init() turned overwriting on; without this line b.wav would be replaced.
        theUISettings.overwriteExisting = false;
        theUISettings.inputFiles = {QFile::encodeName(in + "/a.wav").toStdString(),
                                    QFile::encodeName(in + "/b.wav").toStdString(),
                                    QFile::encodeName(in + "/c.wav").toStdString()};

        CDlgConvert dialog(mainWindow.get());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        QCOMPARE(readBytes(out + "/b.wav"), QByteArray("keep"));
        QVERIFY(QFile(out + "/a.wav").size() > 1000);
        QVERIFY(QFile(out + "/c.wav").size() > 1000);
        QCOMPARE(dialog.batchLine()->text(), QString("Finished encoding all files."));
        QCOMPARE(dialog.percentLine()->text(), QString("Percent done: 100.0 %"));
        QVERIFY(dialog.fileLine()->text().isEmpty());
        // The batch bar counts 100 steps per file, so three files make 300. The skipped file adds
        // its full 100 too, or the bar would end at 200.
        QCOMPARE(dialog.batchBar()->maximum(), 300);
        QCOMPARE(dialog.batchBar()->value(), 300);
        QCOMPARE(dialog.fileBar()->value(), 100);
        QVERIFY(!dialog.stopButton()->isEnabled());
        QCOMPARE(mainWindow->count, 1);
        // A finished batch empties the input list. After Stop the list keeps its files, as the
        // next test checks.
        QVERIFY(theUISettings.inputFiles.empty());
    }

    // Checks that Stop differs from a normal end: no finish event, isFinished() stays false, the
    // input list is kept and the third file isn't started.
    void stopInTheSecondFileEndsTheBatchQuietly() {
        SlowWave slow(in + "/slow.wav", in + "/long.wav");
        theUISettings.inputFiles = {QFile::encodeName(in + "/a.wav").toStdString(),
                                    QFile::encodeName(in + "/slow.wav").toStdString(),
                                    QFile::encodeName(in + "/c.wav").toStdString()};
        auto dialog = std::make_unique<CDlgConvert>(mainWindow.get());
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->batchLine()->text(), QString("Processing File 2 of 3"),
                                  10000);
        // Progress above zero shows that the worker has opened the pipe and taken data from it, so
        // the stop falls in the middle of the file.
        QTRY_VERIFY(dialog->fileBar()->value() > 0);
        QCOMPARE(dialog->fileLine()->text(), QString("Processing File: slow.wav"));
        QVERIFY(dialog->stopButton()->isEnabled());

        // Released before the click, because a worker blocked in a read can't notice the stop
        // until data or the end of the pipe arrives. The writer's pause of 200 ms gives the click
        // time to land before the rest of the data.
        slow.release();
        QTest::mouseClick(dialog->stopButton(), Qt::LeftButton);
        QVERIFY(!dialog->stopButton()->isEnabled());
        QTest::qWait(300); // no timer tick may move on to the third file
        QCOMPARE(dialog->batchLine()->text(), QString("Processing File 2 of 3"));
        QVERIFY(!dialog->isFinished());
        QCOMPARE(mainWindow->count, 0);
        QCOMPARE(theUISettings.inputFiles.size(), size_t(3));
        QVERIFY(!QFile::exists(out + "/c.wav"));
        QVERIFY(QFile::exists(out + "/slow.wav")); // the partial output stays
        // The report says so and names the partial file.
        QCOMPARE(dialog->outcomeLine()->text(), QString("Stopped."));
        QVERIFY(dialog->detailsButton()->isVisibleTo(dialog.get()));
        // Only the interrupted file gets a row; neither the converted a.wav nor the unstarted
        // c.wav is listed.
        QCOMPARE(dialog->detailsList()->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = dialog->detailsList()->topLevelItem(0);
        QCOMPARE(row->text(0), in + "/slow.wav");
        QCOMPARE(row->text(2), "Stopped. The partly written file " + out + "/slow.wav was kept.");
        dialog.reset();
    }

    // Escape during a conversion has to stop the worker and close the window. The pipe is released
    // first for the same reason as in the Stop test.
    void exitWhileConvertingStopsFirst() {
        SlowWave slow(in + "/slow-exit.wav", in + "/long.wav");
        theUISettings.inputFiles = {QFile::encodeName(in + "/slow-exit.wav").toStdString(),
                                    QFile::encodeName(in + "/a.wav").toStdString()};
        auto dialog = std::make_unique<CDlgConvert>(mainWindow.get());
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->fileBar()->value() > 0, 10000);
        slow.release();
        // keyClick delivers the event before it returns, so the checks below need no waiting: the
        // window is already closed and the batch counts as stopped, not finished.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->isFinished());
        QVERIFY(!QFile::exists(out + "/a.wav"));
        dialog.reset(); // returns at once: the worker has ended
    }

    // Enter ends the dialog as Exit does, once the batch has finished and after Stop.
    void enterClosesTheDialog_data() {
        // Return and the keypad's Enter are different key codes in Qt, so each gets a row, paired
        // with one of the two ways a batch can end.
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<int>("key");
        QTest::newRow("finished, Return") << false << int(Qt::Key_Return);
        QTest::newRow("stopped, keypad Enter") << true << int(Qt::Key_Enter);
    }

    void enterClosesTheDialog() {
        QFETCH(bool, stopFirst);
        QFETCH(int, key);
        const QString input = stopFirst ? in + "/slow-enter.wav" : in + "/a.wav";
        // SlowWave can't be copied or moved because of its atomic flag, so the optional builds it
        // in place, and only for the stopped case. Declared before the dialog, it is also
        // destroyed after it.
        std::optional<SlowWave> slow;
        if (stopFirst)
            slow.emplace(input, in + "/long.wav");
        theUISettings.inputFiles = {QFile::encodeName(input).toStdString()};
        CDlgConvert dialog(mainWindow.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (stopFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.fileBar()->value() > 0, 10000);
            slow->release();
            QTest::mouseClick(dialog.stopButton(), Qt::LeftButton);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        }
        QVERIFY(!dialog.stopButton()->isEnabled());
        // Disabling the Stop button can move the focus. The key goes to the widget that holds it
        // now, as a real key press would, and to the dialog itself when none does.
        QWidget* focus = dialog.focusWidget();
        QTest::keyClick(focus ? focus : &dialog, Qt::Key(key));
        QVERIFY(!dialog.isVisible());
    }

    // The handler's answer to the first file's error ends the batch before a.wav. Unlike Stop,
    // this is a regular end: the finished text is shown and the event is sent.
    void negativeResultEndsTheBatch() {
        StopBatchHandler handler;
        theUISettings.inputFiles = {QFile::encodeName(in + "/garbage.wav").toStdString(),
                                    QFile::encodeName(in + "/a.wav").toStdString()};
        CDlgConvert dialog(mainWindow.get());
        // Set before the event loop first runs, so it is in place when the error of garbage.wav
        // comes. The handler is declared before the dialog and thus outlives it.
        dialog.setErrorHandler(&handler);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        QCOMPARE(handler.calls.load(), 1);
        QVERIFY(!QFile::exists(out + "/a.wav"));
        QCOMPARE(dialog.batchLine()->text(), QString("Finished encoding all files."));
        // Of the two files only the failed one adds its 100 steps; a.wav is never reached and adds
        // nothing.
        QCOMPARE(dialog.batchBar()->value(), 100);
        QCOMPARE(mainWindow->count, 1);
    }

    // With two jobs a row shows each running file above the batch bar; at the end the failed
    // file is counted and listed under Details.
    void severalJobsShowARowEachAndListTheFailures() {
        theUISettings.settingsManager.setValue(SettingsID::parallelJobs, 2);
        SlowWave slow(in + "/slow-rows.wav", in + "/long.wav");
        // The order matters: the slow file comes first and keeps one job busy, so the others run
        // one after another and "4 of 4" means that garbage.wav has already failed.
        const QStringList names = {"slow-rows.wav", "a.wav", "garbage.wav", "c.wav"};
        theUISettings.inputFiles.clear();
        for (const QString& name : names)
            theUISettings.inputFiles.push_back(QFile::encodeName(in + "/" + name).toStdString());
        CDlgConvert dialog(mainWindow.get());
        dialog.show();
        // The slow file holds one job; the other three pass through the second.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.batchLine()->text(), QString("Processing File 4 of 4"),
                                  10000);
        QVERIFY(dialog.jobRows()->isVisible());
        // The single file line gives way to the rows when more than one job runs.
        QVERIFY(!dialog.fileLine()->isVisible());
        const QList<QLabel*> rowNames = dialog.jobRows()->findChildren<QLabel*>();
        QCOMPARE(rowNames.size(), 2);
        QTRY_COMPARE(rowNames[0]->text(), QString("slow-rows.wav"));
        // The failure has happened by now, but the Details button appears only at the end of the
        // batch.
        QVERIFY(!dialog.detailsButton()->isVisible());

        slow.release();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        QCOMPARE(dialog.batchLine()->text(), QString("Finished encoding all files."));
        QCOMPARE(dialog.outcomeLine()->text(), QString("Not converted: 1 failed."));
        QVERIFY(dialog.detailsButton()->isVisible());
        QVERIFY(!dialog.detailsList()->isVisible());
        QTest::mouseClick(dialog.detailsButton(), Qt::LeftButton);
        QVERIFY(dialog.detailsList()->isVisible());
        QCOMPARE(dialog.detailsList()->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = dialog.detailsList()->topLevelItem(0);
        QCOMPARE(row->text(0), in + "/garbage.wav");
        // The reason's wording is left open here; the check is only that both columns say
        // something.
        QVERIFY(!row->text(1).isEmpty());
        QVERIFY(!row->text(2).isEmpty());
        for (const char* name : {"/slow-rows.wav", "/a.wav", "/c.wav"})
            QVERIFY2(QFile(out + name).size() > 1000, name);
        QCOMPARE(mainWindow->count, 1);
    }

    // One job keeps the described layout; a file that failed is still counted at the end.
    void oneJobCountsItsFailuresInTheDescribedLayout() {
        theUISettings.inputFiles = {QFile::encodeName(in + "/garbage.wav").toStdString(),
                                    QFile::encodeName(in + "/a.wav").toStdString()};
        CDlgConvert dialog(mainWindow.get());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        QVERIFY(!dialog.jobRows()->isVisible());
        QVERIFY(dialog.fileBar()->isVisible());
        QCOMPARE(dialog.batchLine()->text(), QString("Finished encoding all files."));
        QCOMPARE(dialog.outcomeLine()->text(), QString("Not converted: 1 failed."));
        QCOMPARE(dialog.detailsList()->topLevelItemCount(), 1);
        QVERIFY(QFile(out + "/a.wav").size() > 1000);
    }

    // With the output folder set to the music folder, converting song.ogg to WAV would replace
    // the listed song.wav: it is skipped as an existing output, and the report says why.
    void aListedFileIsNeverOverwritten() {
        const QString music = scratch.filePath("music");
        QDir().mkpath(music);
        QVERIFY(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", music + "/song.ogg",
                                          "synth", "0.3", "sine", "440"}) == 0);
        // Made at 22050 Hz mono, unlike the 44100 Hz stereo song.ogg, so an overwrite would surely
        // change the bytes compared below.
        QVERIFY(makeTone(music + "/song.wav", "-r 22050 -c 1 -b 16", 0.2));
        const QByteArray listed = readBytes(music + "/song.wav");
        theUISettings.outputPath = QFile::encodeName(music).toStdString();
        theUISettings.openOutputFolderWhenDone = false;
        WatchedMainDlg window;
        window.AddFile(music + "/song.ogg");
        window.AddFile(music + "/song.wav");
        QCOMPARE(window.sourceList()->GetRowCount(), 2);
        // Overwriting is still on from init(), so the file is spared because it is in the list and
        // not because of that setting. The call returns after the batch has ended.
        window.OnConvertAllTo(CMainDlg::formatWav);
        QCOMPARE(readBytes(music + "/song.wav"), listed);
        QCOMPARE(window.lastOutcome, QString("Not converted: 1 skipped."));
        QCOMPARE(window.lastDetails,
                 QStringList{"kept " + music + "/song.wav: it is a file in the list"});
    }

    // Not a check: with VORNIC_SCREENSHOT_CONVERT_REPORT=file.png under a real display it
    // saves a picture of a two-job batch's end with a failed file and its details.
    void screenshotReport() {
        const QString target = qEnvironmentVariable("VORNIC_SCREENSHOT_CONVERT_REPORT");
        if (target.isEmpty())
            QSKIP("set VORNIC_SCREENSHOT_CONVERT_REPORT to take a screenshot");
        theUISettings.settingsManager.setValue(SettingsID::parallelJobs, 2);
        theUISettings.inputFiles.clear();
        for (const char* name : {"a.wav", "garbage.wav", "b.wav", "c.wav"})
            theUISettings.inputFiles.push_back(QFile::encodeName(in + "/" + name).toStdString());
        CDlgConvert dialog(mainWindow.get());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        QTest::mouseClick(dialog.detailsButton(), Qt::LeftButton);
        // Resized after the details are opened, so that the height from sizeHint() includes the
        // list.
        dialog.resize(640, dialog.sizeHint().height());
        QTest::qWait(200);
        QVERIFY(dialog.grab().save(target));
    }

    // Not a check: with VORNIC_SCREENSHOT_CONVERT=file.png under a real display it saves a
    // picture of the dialog in the middle of a batch, and one after Stop.
    void screenshot() {
        const QString target = qEnvironmentVariable("VORNIC_SCREENSHOT_CONVERT");
        if (target.isEmpty())
            QSKIP("set VORNIC_SCREENSHOT_CONVERT to take a screenshot");
        SlowWave slow(in + "/Night Train.wav", in + "/long.wav");
        theUISettings.inputFiles = {QFile::encodeName(in + "/a.wav").toStdString(),
                                    QFile::encodeName(in + "/Night Train.wav").toStdString(),
                                    QFile::encodeName(in + "/c.wav").toStdString()};
        CDlgConvert dialog(mainWindow.get());
        dialog.show();
        // This can already be true for a.wav, the first file; the long wait that follows carries
        // the batch into the slow one, which then holds still for the picture.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.fileBar()->value() > 0, 10000);
        QTest::qWait(5500); // long enough for the remaining time to show
        QVERIFY(dialog.grab().save(target));
        slow.release();
        dialog.OnStop();
        // And after Stop, with the details open: file.png becomes file-stopped.png.
        QTest::mouseClick(dialog.detailsButton(), Qt::LeftButton);
        dialog.resize(640, dialog.sizeHint().height());
        QTest::qWait(200);
        QString stopped = target;
        QVERIFY(dialog.grab().save(stopped.replace(".png", "-stopped.png")));
    }

    // The FLAC and Opus commands, from the keyboard and from the list's menu, write files that
    // the formats' own tools decode.
    void flacAndOpusCommandsWriteFilesThatDecode() {
        // One command with the files it has to leave and the tool that checks them. The Ctrl keys
        // convert the selected row only, hence one output; the menu entries take the whole list,
        // hence two. Qt::Key_unknown marks a menu case.
        struct Case {
            const char* command; // a key with Ctrl, or a menu text
            Qt::Key key;
            QStringList outputs;
            QString tool;
            QStringList arguments; // the output file follows
        };
        const Case cases[] = {
            {"Ctrl+F", Qt::Key_F, {"a.flac"}, "flac", {"-t", "-s"}},
            {"Convert all to flac\tCtrl+L",
             Qt::Key_unknown,
             {"a.flac", "b.flac"},
             "flac",
             {"-t", "-s"}},
            {"Ctrl+U", Qt::Key_U, {"a.opus"}, "opusinfo", {}},
            {"Convert all to opus\tCtrl+E",
             Qt::Key_unknown,
             {"a.opus", "b.opus"},
             "opusdec",
             {"--quiet", "--force-wav"}},
        };
        WatchedMainDlg window;
        theUISettings.openOutputFolderWhenDone = false;
        for (const char* name : {"a.wav", "b.wav"})
            window.AddFile(in + "/" + name);
        CLstctlSource* list = window.sourceList();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));
        // The keyboard commands work on the selection, so a.wav is selected once here and stays so
        // for all cases.
        list->topLevelItem(0)->setSelected(true);
        QCOMPARE(list->GetSelectedRow(), 0);

        for (const Case& c : cases) {
            // Emptied for each case, because the folder listing below has to match the expected
            // outputs exactly.
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            if (c.key != Qt::Key_unknown) {
                // The key starts the command, and RunConvertDialog waits for the end of the batch,
                // so the outputs are complete when this returns.
                QTest::keyClick(list, c.key, Qt::ControlModifier);
            } else {
                // The menu is built anew for each case and deleted with it. An entry is found by
                // its full text, including the tab and the shortcut, so a changed label makes the
                // test fail with the command's name.
                std::unique_ptr<QMenu> menu(window.BuildContextMenu());
                QAction* action = nullptr;
                for (QAction* a : menu->actions())
                    if (a->text() == c.command)
                        action = a;
                QVERIFY2(action && action->isEnabled(), c.command);
                action->trigger();
            }
            // entryList sorts by name, which is why the outputs are given in that order. This has
            // to precede the decoding, which adds decoded.wav to the same folder.
            QCOMPARE(QDir(out).entryList(QDir::Files), c.outputs);
            for (const QString& name : c.outputs) {
                QStringList arguments = c.arguments;
                if (c.tool == "opusdec")
                    arguments << out + "/" + name << out + "/decoded.wav";
                else
                    arguments << out + "/" + name;
                QProcess tool;
                tool.start(c.tool, arguments);
                // Also false when the tool can't be started, so a missing decoder fails the test
                // instead of passing unnoticed.
                QVERIFY(tool.waitForFinished(30000));
                QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                         qPrintable(c.tool + " " + name + ": " + tool.readAllStandardError()));
            }
            // opusdec goes back to the source's rate: 0.5 s of 16-bit stereo at 44.1 kHz.
            if (c.tool == "opusdec")
                QCOMPARE(QFile(out + "/decoded.wav").size(), 44 + 22050 * 4);
        }
    }

    void missingEncoderIsReportedOthersStillConvert() {
        // The module manager of init() goes first, so that the window below builds its own while
        // the library is hidden.
        moduleOwner.reset();
        qputenv("VORNIC_HIDE_LIBRARIES", "nlame.dll");
        WatchedMainDlg window;
        // The variable is needed only while the window is constructed. Removing it at once keeps
        // the encoder available to later tests even if a check here fails.
        qunsetenv("VORNIC_HIDE_LIBRARIES");
        theUISettings.openOutputFolderWhenDone = false;
        for (const char* name : {"a.wav", "b.wav"})
            window.AddFile(in + "/" + name);

        // Ogg is converted first to show that one missing encoder doesn't disable the other
        // formats.
        window.OnConvertAllTo(CMainDlg::formatOgg);
        QVERIFY(QFile(out + "/a.ogg").size() > 100);
        QVERIFY(QFile(out + "/b.ogg").size() > 100);

        // Has to exist before the command, because the message box is modal and would hold
        // OnConvertAllTo until someone closed it.
        MessageBoxCloser closer;
        window.OnConvertAllTo(CMainDlg::formatMp3);
        QCOMPARE(closer.texts, QStringList{"The mp3 encoder is not available on this system."});
        QVERIFY(!QFile::exists(out + "/a.mp3"));
    }
};

// Lets a shared test program run this class; the result of runTestObject is passed on as it is.
int runConvertDialogTests(int argc, char** argv) {
    ConvertDialogTest test;
    return runTestObject(test, argc, argv);
}

#include "ConvertDialogTest.moc"
