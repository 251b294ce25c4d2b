#pragma once

#include <QDialog>
#include <QString>

class CColorButton;
class CEnginePlayer;
class CPlayBar;
class QLabel;

// "Mini Audio Player": plays one file from the start, once, through the engine's input modules,
// with a play bar of its own and a label with the file name and the elapsed and total time.
// Without an audio device the label says so and nothing plays. Enter, Escape and "&Exit" close
// it; closing stops playback.
class CDlgPlayer : public QDialog {
    Q_OBJECT
public:
    explicit CDlgPlayer(QWidget* parent = nullptr);
    ~CDlgPlayer() override;

    // Set before the dialog is shown; playback starts when it is.
    void setFilePath(const QString& path) { filePath = path; }
    QString getFilePath() const { return filePath; }

    // "mm:ss" of a time in milliseconds; minutes go past 59 and past two digits.
    static QString TimeText(qint64 milliseconds);
    // The name after the path's last separator; empty for paths of 7 characters or fewer.
    static QString FileNameOf(const QString& path);

    QLabel* infoLabel() const { return info; }
    // The media window's parts; null when there is no media (no file, it could not open, or
    // there is no audio device).
    CPlayBar* playBar() const { return mediaBar; }
    CEnginePlayer* mediaPlayer() const { return player; }
    CColorButton* exitButton() const { return exitBtn; }
    bool isPlaying() const { return playing; }

    // The media's position changed: shows it with the length in the information label.
    void OnMediaPosition(qint64 position);

    // The information label's text when there is no audio device to play on.
    static QString NoDeviceText(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    bool createMediaWindow();
    void closeMediaWindow();
    void layOut();

    QString filePath;
    bool initialised = false;
    bool playing = false;
    CEnginePlayer* player = nullptr;
    CPlayBar* mediaBar = nullptr;
    QLabel* info = nullptr;
    CColorButton* exitBtn = nullptr;
};
