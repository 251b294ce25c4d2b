#pragma once

#include <QMediaPlayer>
#include <QWidget>

class QSlider;
class QToolButton;

// The player's play bar: a play/pause button and a position slider over one media player.
class CPlayBar : public QWidget {
    Q_OBJECT
public:
    CPlayBar(QMediaPlayer* player, QWidget* parent = nullptr);

    QToolButton* playButton() const { return play; }
    QSlider* positionSlider() const { return slider; }

private:
    void showState(QMediaPlayer::PlaybackState state);
    void showDuration(qint64 duration);
    void showPosition(qint64 position);
    void togglePlay();

    QMediaPlayer* player;
    QToolButton* play = nullptr;
    QSlider* slider = nullptr;
};
