#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class CColorButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;
class tvConversionBatch;
class tvEncoderInterface;
class tvErrorHandler;

// Converts the files of theUISettings' input list and shows the progress of the batch and
// of the current file; Stop ends the batch. With several jobs at once, a row for each
// running file stands above the batch bar. Files that failed or were skipped are counted at
// the end and listed under Details.
class CDlgConvert : public QDialog {
    Q_OBJECT
public:
    // mainWindow receives WM_CONVERT_FINISHED at the end of the batch.
    explicit CDlgConvert(QWidget* mainWindow);
    ~CDlgConvert() override;

    // Installs an error handler on the job before the first file starts.
    void setErrorHandler(tvErrorHandler* handler);
    bool isFinished() const { return finished; }

    // "Percent done: %3u.%1u %%" with the first decimal truncated.
    static QString PercentText(float percent);
    // Estimate of the current file's remaining time; empty up to 5 %.
    static QString RemainingTimeText(qint64 elapsedMs, float percent);

    QLabel* batchLine() const { return batchText; }
    QLabel* fileLine() const { return fileText; }
    QLabel* percentLine() const { return percentText; }
    QLabel* remainingLine() const { return remainingText; }
    QProgressBar* batchBar() const { return batchProgress; }
    QProgressBar* fileBar() const { return fileProgress; }
    CColorButton* stopButton() const { return stop; }
    // How many files failed or were skipped, shown at the end when any were.
    QLabel* outcomeLine() const { return outcomeText; }
    QPushButton* detailsButton() const { return details; }
    QTreeWidget* detailsList() const { return detailList; }
    // The rows of the running files (a label and a bar each) with several jobs.
    QWidget* jobRows() const { return rows; }

    void OnStop();
    void UpdateProgress();

signals:
    void batchFinished();

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PrepareJob();
    void StartFile();
    void fileStarted();
    void finishBatch();
    void stopIfRunning();
    void updateJobRows();
    // The end text's count of what did not convert, and the Details list; after Stop they
    // say so and name the partly written files.
    void showOutcome(bool stopped = false);

    QWidget* mainWindow;
    std::unique_ptr<tvConversionBatch> batch;
    bool busy = false;
    bool started = false;
    bool finished = false;
    QElapsedTimer fileStartTime;
    QTimer timer;

    QLabel* batchText = nullptr;
    QProgressBar* batchProgress = nullptr;
    QLabel* fileText = nullptr;
    QProgressBar* fileProgress = nullptr;
    QLabel* percentText = nullptr;
    QLabel* remainingText = nullptr;
    CColorButton* stop = nullptr;
    CColorButton* exitButton = nullptr;
    QWidget* rows = nullptr;
    QVBoxLayout* rowLayout = nullptr;
    QLabel* outcomeText = nullptr;
    QPushButton* details = nullptr;
    QTreeWidget* detailList = nullptr;
    QElapsedTimer batchStartTime;
};
