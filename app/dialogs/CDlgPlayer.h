#pragma once

#include <QDialog>
#include <QMediaPlayer>
#include <QString>

class CColorButton;
class CPlayBar;
class QAudioOutput;
class QLabel;

// "Mini Audio Player": plays one file from the start, once, with a play bar of its own and a
// label with the file name and the elapsed and total time. Enter, Escape and "&Exit" close it;
// closing stops playback.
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
    // The media window's parts; null when there is no media (no file, or it could not open).
    CPlayBar* playBar() const { return mediaBar; }
    QMediaPlayer* mediaPlayer() const { return player; }
    CColorButton* exitButton() const { return exitBtn; }
    bool isPlaying() const { return playing; }

    // The media's position changed: shows it with the length in the information label.
    void OnMediaPosition(qint64 position);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    bool createMediaWindow();
    void closeMediaWindow();
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void mediaFailed();
    void layOut();

    QString filePath;
    bool initialised = false;
    bool playing = false;
    QMediaPlayer* player = nullptr;
    QAudioOutput* audio = nullptr;
    CPlayBar* mediaBar = nullptr;
    QLabel* info = nullptr;
    CColorButton* exitBtn = nullptr;
};
