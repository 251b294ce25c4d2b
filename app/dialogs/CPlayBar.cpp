/*
 * Ties a button and a slider to a player in both directions: the player's signals update the
 * controls, and clicks, drags and keys call the player. The bar keeps no playback state of its own
 * and changes its icon only when the player reports a new state. Moving the slider from code
 * causes no seek, because seeks hang on the user's actions and not on the value. The player has to
 * outlive the bar's use of it.
 */
#include "CPlayBar.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <climits>

namespace {

// The slider counts in int milliseconds: enough for 24 days of audio.
int sliderValue(qint64 milliseconds) {
    return int(std::clamp<qint64>(milliseconds, 0, INT_MAX));
}

} // namespace

CPlayBar::CPlayBar(CEnginePlayer* player, QWidget* parent) : QWidget(parent), player(player) {
    play = new QToolButton(this);
    play->setAutoRaise(true);
    play->setFocusPolicy(Qt::TabFocus);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 0);
    slider->setFocusPolicy(Qt::TabFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    layout->addWidget(play);
    layout->addWidget(slider, 1);

    connect(play, &QToolButton::clicked, this, &CPlayBar::togglePlay);
    connect(player, &CEnginePlayer::playbackStateChanged, this, &CPlayBar::showState);
    connect(player, &CEnginePlayer::durationChanged, this, &CPlayBar::showDuration);
    connect(player, &CEnginePlayer::positionChanged, this, &CPlayBar::showPosition);
    // A drag seeks when it ends, a click or key on the groove at once.
    connect(slider, &QSlider::sliderReleased, this,
            [this] { this->player->setPosition(slider->value()); });
    // Qt sends this signal before the slider's value changes, so the new place is in
    // sliderPosition() while value() is still the old one.
    connect(slider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
            this->player->setPosition(slider->sliderPosition());
    });

    // Catches up with what was signalled before the bar existed; the dialog opens the file first,
    // so its length has already been reported.
    showState(player->playbackState());
    showDuration(player->duration());
}

void CPlayBar::showState(QMediaPlayer::PlaybackState state) {
    const bool playing = state == QMediaPlayer::PlayingState;
    play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    play->setToolTip(playing ? tr("Pause") : tr("Play"));
}

void CPlayBar::showDuration(qint64 duration) {
    slider->setRange(0, sliderValue(duration));
    // A page is a tenth of the length but at least a second: 20,000 ms for 200,000, and 1,000 for
    // 5,000.
    slider->setPageStep(std::max(1000, sliderValue(duration / 10)));
}

void CPlayBar::showPosition(qint64 position) {
    // During a drag the reports are ignored, or each would pull the handle back from the pointer.
    if (!slider->isSliderDown())
        slider->setValue(sliderValue(position));
}

void CPlayBar::togglePlay() {
    if (player->playbackState() == QMediaPlayer::PlayingState)
        player->pause();
    else
        player->play();
}
