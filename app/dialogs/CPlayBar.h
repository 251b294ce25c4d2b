#pragma once

#include "CEnginePlayer.h"

#include <QMediaPlayer>
#include <QWidget>

class QSlider;
class QToolButton;

// The player's play bar: a play/pause button and a position slider over one player.
class CPlayBar : public QWidget {
    Q_OBJECT
public:
    CPlayBar(CEnginePlayer* player, QWidget* parent = nullptr);

    QToolButton* playButton() const { return play; }
    QSlider* positionSlider() const { return slider; }

private:
    void showState(QMediaPlayer::PlaybackState state);
    void showDuration(qint64 duration);
    void showPosition(qint64 position);
    void togglePlay();

    CEnginePlayer* player;
    QToolButton* play = nullptr;
    QSlider* slider = nullptr;
};
