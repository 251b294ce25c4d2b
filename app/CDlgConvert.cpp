/*
 * Runs one batch of conversions behind a progress dialog. The constructor builds the widgets and
 * fills a tvConversionBatch from theUISettings, and the first showing starts it. From then on
 * timer ticks and the batch's wake calls lead to UpdateProgress, which refreshes the display and
 * polls the batch until no more files follow; finishBatch then shows the outcome and announces the
 * end. Stop, and closing the dialog while files are running, go through OnStop instead. The busy
 * flag is raised around poll and stop so that ticks and wake calls do not enter UpdateProgress
 * again.
 */
#include "CDlgConvert.h"

#include "AppEvents.h"
#include "AppValues.h"
#include "CMainDlg.h"
#include "kit/CColorButton.h"

#include "tvConversionBatch.h"
#include "tvEncoderInterface.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Milliseconds between two refreshes of the display, so about ten a second.
constexpr int pollInterval = 100;

// Cuts after the last separator of either kind, so "/music/a.wav" gives "a.wav"; a path without
// one is returned whole.
QString fileNameOf(const std::string& path) {
    const QString name = QFile::decodeName(path.c_str());
    const qsizetype separator = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    return separator < 0 ? name : name.mid(separator + 1);
}

} // namespace

// Nothing is converted yet when the constructor returns, which leaves the caller time to install
// an error handler before showing the dialog.
CDlgConvert::CDlgConvert(QWidget* mainWindow) : QDialog(mainWindow), mainWindow(mainWindow) {
    setWindowTitle("Convert");
    setMinimumWidth(460);

    batchText = new QLabel(this);
    batchProgress = new QProgressBar(this);
    fileText = new QLabel(this);
    fileText->setTextFormat(Qt::PlainText);
    fileProgress = new QProgressBar(this);
    percentText = new QLabel(this);
    remainingText = new QLabel(this);
    stop = new CColorButton("&Stop", this);
    exitButton = new CColorButton("E&xit", this);
    for (QProgressBar* bar : {batchProgress, fileProgress})
        bar->setTextVisible(false);
    rows = new QWidget(this);
    rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rows->hide();
    outcomeText = new QLabel(this);
    outcomeText->hide();
    details = new QPushButton("&Details", this);
    details->setCheckable(true);
    details->hide();
    detailList = new QTreeWidget(this);
    detailList->setHeaderLabels({"File", "Module", "Message"});
    detailList->setRootIsDecorated(false);
    detailList->header()->setStretchLastSection(true);
    detailList->hide();
    connect(details, &QPushButton::toggled, detailList, &QWidget::setVisible);
    // Enter ends the dialog as Exit does, also once Stop is disabled.
    exitButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(details);
    buttons->addStretch();
    buttons->addWidget(stop);
    buttons->addWidget(exitButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rows);
    layout->addWidget(batchText);
    layout->addWidget(batchProgress);
    layout->addWidget(outcomeText);
    layout->addSpacing(8);
    layout->addWidget(fileText);
    layout->addWidget(fileProgress);
    layout->addWidget(percentText);
    layout->addWidget(remainingText);
    layout->addSpacing(8);
    layout->addWidget(detailList);
    layout->addLayout(buttons);

    // Stop stays disabled until fileStarted reports that there is something to stop.
    stop->setEnabled(false);
    connect(stop, &QPushButton::clicked, this, &CDlgConvert::OnStop);
    connect(exitButton, &QPushButton::clicked, this, &CDlgConvert::reject);
    timer.setInterval(pollInterval);
    connect(&timer, &QTimer::timeout, this, [this] {
        if (!busy)
            UpdateProgress();
    });
    PrepareJob();
}

// A dialog deleted without being closed still ends its batch. This has to happen in the
// destructor's body, because OnStop uses the batch and the child widgets, which are destroyed
// after it.
CDlgConvert::~CDlgConvert() {
    stopIfRunning();
}

void CDlgConvert::PrepareJob() {
    const size_t count = theUISettings.inputFiles.size();
    // QProgressBar counts in int, so even very large batches fit 100 steps per file.
    batchProgress->setRange(0, int(count * 100));
    batchProgress->setValue(0);
    fileProgress->setRange(0, 100);
    fileProgress->setValue(0);

    // The batch must exist before setErrorHandler is called, since that passes the handler
    // straight on to it.
    batch = std::make_unique<tvConversionBatch>(theUISettings.moduleManager,
                                                &theUISettings.settingsManager);
    tvConversionBatch::Options options;
    options.outputPath = theUISettings.outputPath;
    options.outputModuleIndex = theUISettings.outputModuleIndex;
    options.overwriteExisting = theUISettings.overwriteExisting;
    options.threadPriority = theUISettings.threadPriority;
    options.namePattern = theUISettings.namePattern;
    options.treeBase = theUISettings.treeBase;
    options.sideFilePatterns = theUISettings.sideFilePatterns;
    options.protectedFiles = theUISettings.listedFiles;
    batch->setOptions(options);
    batch->setFiles(theUISettings.inputFiles);
    batch->setFileStartedCallback([this](size_t) { fileStarted(); });
    // A run that ends is taken in at once, not at the next tick of the display's timer.
    batch->setWakeCallback([this] {
        // Queued, so the poll runs from the event loop and not inside the batch's own call. The
        // timer is checked only on arrival: if Stop or the end of the batch has halted it
        // meanwhile, the late call does nothing.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!busy && timer.isActive())
                    UpdateProgress();
            },
            Qt::QueuedConnection);
    });
}

void CDlgConvert::setErrorHandler(tvErrorHandler* handler) {
    batch->setErrorHandler(handler);
}

void CDlgConvert::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event comes again whenever a hidden dialog is shown once more; the flag keeps the
    // batch from being started twice.
    if (!started) {
        started = true;
        StartFile();
    }
}

void CDlgConvert::StartFile() {
    // An empty batch ends at once through the normal end, so batchFinished is still emitted.
    if (batch->fileCount() == 0) {
        finishBatch();
        return;
    }
    // This clock covers the whole batch and feeds the remaining time when several jobs run; a
    // single job uses fileStartTime, which restarts with each file.
    batchStartTime.start();
    batch->startFile();
    if (batch->jobCount() > 1) {
        // One row a job; the single file's line and bar give way to them.
        for (size_t i = 0; i < batch->jobCount(); ++i) {
            auto* name = new QLabel(rows);
            name->setTextFormat(Qt::PlainText);
            auto* bar = new QProgressBar(rows);
            bar->setTextVisible(false);
            rowLayout->addWidget(name);
            rowLayout->addWidget(bar);
        }
        rows->show();
        fileText->hide();
        fileProgress->hide();
        updateJobRows();
    }
}

void CDlgConvert::fileStarted() {
    stop->setEnabled(true);
    // Starting a running QTimer begins its interval anew, so files that start in quick succession
    // could keep putting off the next tick. It is therefore started only when idle.
    if (batch->jobCount() > 1) {
        // Files start inside a poll: the display follows at the next tick.
        if (!timer.isActive())
            timer.start();
        return;
    }
    // The refresh comes before the file's clock is restarted, so UpdateProgress has to cope with a
    // clock that has not run yet.
    timer.start();
    UpdateProgress();
    fileStartTime.start();
}

// 42.57 splits into 42 and 5 and is shown as 42.5, so 99.99 does not appear as 100. The value must
// not be negative, as both parts are converted to unsigned.
QString CDlgConvert::PercentText(float percent) {
    const unsigned whole = unsigned(percent);
    const unsigned tenth = unsigned((percent - float(whole)) * 10.0f);
    return QString::asprintf("Percent done: %3u.%1u %%", whole, tenth);
}

QString CDlgConvert::RemainingTimeText(qint64 elapsedMs, float percent) {
    if (percent <= 5.0f)
        return QString();
    // Scales the time spent to the whole: 30000 ms at 25 percent give an estimate of 120000 ms.
    // The difference is then -90 seconds, and the text shows 91 seconds as 0:1:31. The extra
    // second and the lower bound of 1 keep the text from reaching zero while the file still runs.
    const qint64 estimate = qint64(double(elapsedMs) * 100.0 * (1.0 / double(percent)));
    const qint64 passedOver = (elapsedMs - estimate) / 1000;
    qint64 secs = 1 - passedOver;
    if (secs < 1)
        secs = 1;
    return QString::asprintf("Remaining time: %u:%u:%u", unsigned(secs / 3600),
                             unsigned((secs / 60) % 60), unsigned(secs % 60));
}

// With several jobs each call polls the batch and then shows the totals. With a single job a call
// only reads the progress while the encoder runs, and polls once it has ended.
void CDlgConvert::UpdateProgress() {
    if (batch->jobCount() > 1) {
        busy = true;
        const bool more = batch->poll();
        busy = false;
        if (!more) {
            finishBatch();
            return;
        }
        const float percent = batch->totalPercent();
        batchText->setText(QString::asprintf("Processing File %u of %u",
                                             unsigned(batch->startedCount()),
                                             unsigned(batch->fileCount())));
        percentText->setText(PercentText(percent));
        remainingText->setText(RemainingTimeText(batchStartTime.elapsed(), percent));
        // The bar has 100 steps per file, so 50 percent of a batch of 4 files stands at 200 of
        // 400.
        batchProgress->setValue(int(percent * float(batch->fileCount())));
        updateJobRows();
        return;
    }
    tvEncoderInterface& job = batch->job();
    if (job.isRunning()) {
        // The lock is held while index and percentage are read, so that both belong to the same
        // moment of the job. Each path out of this block must release it.
        job.lockAccess();
        const size_t index = batch->fileIndex();
        batchText->setText(QString::asprintf("Processing File %u of %u", unsigned(index + 1),
                                             unsigned(batch->fileCount())));
        fileText->setText("Processing File: " + fileNameOf(batch->fileList()[index]));
        const float percent = job.queryPercentDone();
        percentText->setText(PercentText(percent));
        remainingText->setText(
            RemainingTimeText(fileStartTime.isValid() ? fileStartTime.elapsed() : 0, percent));
        // The third file (index 2) at 40 percent stands at 240.
        batchProgress->setValue(int(float(index) * 100.0f + percent));
        fileProgress->setValue(int(percent));
        job.unlockAccess();
        return;
    }
    busy = true;
    const bool more = batch->poll(); // starts the next file when this one may be followed
    busy = false;
    if (!more)
        finishBatch();
}

// Rows follow the position in the running list, not a particular job. When fewer files run than
// there are rows, the remaining rows are emptied and their bars set to 0.
void CDlgConvert::updateJobRows() {
    const std::vector<tvConversionBatch::Running> running = batch->runningFiles();
    // The layout alternates label and bar, so row 1 uses items 2 and 3. StartFile must keep adding
    // them in that order.
    for (int row = 0; row * 2 + 1 < rowLayout->count(); ++row) {
        auto* name = qobject_cast<QLabel*>(rowLayout->itemAt(row * 2)->widget());
        auto* bar = qobject_cast<QProgressBar*>(rowLayout->itemAt(row * 2 + 1)->widget());
        const bool busyRow = size_t(row) < running.size();
        const QString file =
            busyRow ? fileNameOf(batch->fileList()[running[size_t(row)].file]) : QString();
        name->setText(file);
        name->setToolTip(file);
        bar->setValue(busyRow ? int(running[size_t(row)].percent) : 0);
    }
}

namespace {

// What became of a partly written output, for the details list.
QString partialFileText(const tvConversionBatch::FileResult& result) {
    // The sentences below begin with a space so that they can follow another text; a caller that
    // shows one alone trims it.
    if (result.partialOutput.empty())
        return QString();
    const QString name = QFile::decodeName(result.partialOutput.c_str());
    return result.partialRemoved ? " The partly written file " + name + " was removed."
                                 : " The partly written file " + name + " was kept.";
}

} // namespace

void CDlgConvert::showOutcome(bool stopped) {
    const tvConversionBatch::Totals totals = batch->totals();
    // A batch that ran to its end with nothing failed or skipped leaves the outcome line and the
    // Details button hidden.
    if (!stopped && totals.failed == 0 && totals.skipped == 0)
        return;
    QStringList counts;
    if (totals.failed)
        counts << QString("%1 failed").arg(totals.failed);
    if (totals.skipped)
        counts << QString("%1 skipped").arg(totals.skipped);
    QStringList line;
    if (stopped)
        line << "Stopped.";
    if (!counts.isEmpty())
        line << "Not converted: " + counts.join(", ") + ".";
    outcomeText->setText(line.join(' '));
    outcomeText->show();
    // The list is filled from scratch, so a repeated call does not double its rows.
    detailList->clear();
    for (size_t i = 0; i < batch->fileCount(); ++i) {
        const tvConversionBatch::FileResult& result = batch->result(i);
        using Outcome = tvConversionBatch::Outcome;
        if (result.outcome != Outcome::failed && result.outcome != Outcome::skipped &&
            result.outcome != Outcome::stopped)
            continue;
        const QString file = QFile::decodeName(batch->fileList()[i].c_str());
        // A file without error notes gets one row with a general text. Otherwise each note gets a
        // row, and a partly written output adds one more: two notes and such an output make three
        // rows.
        if (result.errors.empty()) {
            const QString text = result.outcome == Outcome::skipped
                                     ? "The output file exists; skipped."
                                 : result.outcome == Outcome::stopped ? "Stopped."
                                                                      : "Not converted.";
            new QTreeWidgetItem(detailList, {file, QString(), text + partialFileText(result)});
        }
        for (const tvEncoderInterface::ErrorNote& error : result.errors)
            new QTreeWidgetItem(detailList, {file, QString::fromStdString(error.module),
                                             QString::fromStdString(error.text)});
        if (!result.errors.empty() && !result.partialOutput.empty())
            new QTreeWidgetItem(detailList, {file, QString(), partialFileText(result).trimmed()});
    }
    // Long names and messages are cut at the column's edge: the whole text is a tooltip.
    for (int row = 0; row < detailList->topLevelItemCount(); ++row)
        for (int column : {0, 2})
            detailList->topLevelItem(row)->setToolTip(column,
                                                      detailList->topLevelItem(row)->text(column));
    for (int column = 0; column < 2; ++column)
        detailList->resizeColumnToContents(column);
    details->show();
}

void CDlgConvert::finishBatch() {
    // The end is handled once, so the sound, the event and the signal are not repeated.
    if (finished)
        return;
    finished = true;
    batchText->setText("Finished encoding all files.");
    percentText->setText(PercentText(100.0f));
    fileText->clear();
    remainingText->clear();
    batchProgress->setValue(int(batch->fileIndex() * 100));
    fileProgress->setValue(100);
    rows->hide();
    showOutcome();
    stop->setEnabled(false);
    timer.stop();
    theUISettings.inputFiles.clear();
    theUISettings.listedFiles.clear();
    if (theUISettings.openOutputFolderWhenDone && mainWindow) {
        // sendEvent returns only after the main window has handled the event, which is why it can
        // live on the stack.
        QEvent finishedEvent(AppEvents::WM_CONVERT_FINISHED);
        QApplication::sendEvent(mainWindow, &finishedEvent);
    }
    if (IsPlaySound)
        if (auto* main = qobject_cast<CMainDlg*>(mainWindow))
            main->PlayEndSound();
    // Emitted last, so receivers find the display and the cleared input list in their final state.
    emit batchFinished();
}

// Does not go through finishBatch: finished stays false, the input list is kept, and neither the
// sound nor batchFinished follows.
void CDlgConvert::OnStop() {
    stop->setEnabled(false);
    // Halted before the batch is stopped, so a wake call still waiting in the event queue finds
    // the timer inactive and does not poll.
    timer.stop();
    busy = true;
    batch->stop();
    busy = false;
    showOutcome(true);
}

// The ways out can follow one another, such as closeEvent and later the destructor. Asking for
// running files first keeps a batch that has ended from being shown as stopped.
void CDlgConvert::stopIfRunning() {
    if (batch && !batch->runningFiles().empty())
        OnStop();
}

void CDlgConvert::accept() {
    stopIfRunning();
    QDialog::accept();
}

void CDlgConvert::reject() {
    stopIfRunning();
    QDialog::reject();
}

void CDlgConvert::closeEvent(QCloseEvent* event) {
    stopIfRunning();
    QDialog::closeEvent(event);
}
