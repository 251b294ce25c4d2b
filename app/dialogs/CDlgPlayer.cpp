/*
 * The first time the dialog is shown, it builds an engine player and a play bar for its file,
 * checks for an output device, starts playback and lays out the controls. From then on the
 * player's position reports write the label's text. Once set-up is done, the player and the bar
 * exist together or not at all, and a null bar tells the layout code that there is no media. Later
 * shows start nothing, so the path has to be set before the first one.
 */
#include "CDlgPlayer.h"

#include "CEnginePlayer.h"
#include "CPlayBar.h"
#include "kit/CColorButton.h"
#include "kit/CDialogUnits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

CDlgPlayer::CDlgPlayer(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Mini Audio Player");
    const CDialogUnits units(font());
    resize(units.size(152, 86));

    info = new QLabel(this);
    info->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    info->setTextFormat(Qt::PlainText);
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info->setMargin(2);
    info->setGeometry(units.rect(13, 4, 130, 30));

    exitBtn = new CColorButton("&Exit", this);
    exitBtn->setGeometry(units.rect(86, 62, 50, 14));
    connect(exitBtn, &QPushButton::clicked, this, &QDialog::accept);

    // Enter and Escape close the player whichever control has the focus.
    qApp->installEventFilter(this);
}

// Ends the media here, bar first. Left to Qt, the children would be deleted in order of creation,
// with the player going before the bar that points to it.
CDlgPlayer::~CDlgPlayer() {
    qApp->removeEventFilter(this);
    closeMediaWindow();
}

QString CDlgPlayer::TimeText(qint64 milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    // Part seconds are dropped: 65,900 ms gives 65900 / 60000 = 1 and 5900 / 1000 = 5, so "01:05".
    return QString::asprintf("%02lld:%02lld", milliseconds / 60000, milliseconds % 60000 / 1000);
}

QString CDlgPlayer::FileNameOf(const QString& path) {
    const qsizetype separator = path.lastIndexOf('/');
    // Only '/' counts as a separator. "/ab.mp3" has 7 characters and gives an empty name,
    // "/abc.mp3" has 8 and gives "abc.mp3".
    if (path.size() <= 7 || separator < 0)
        return QString();
    return path.mid(separator + 1);
}

void CDlgPlayer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
}

QString CDlgPlayer::NoDeviceText(const QString& path) {
    return QString("File: %1\nNo audio device to play on.").arg(FileNameOf(path));
}

void CDlgPlayer::OnInitDialog() {
    if (filePath.isEmpty())
        return;
    if (!createMediaWindow())
        return;
    // Tested after the file has opened, so a file that cannot be played leaves the label empty
    // even when there is no device either.
    if (!CEnginePlayer::hasAudioOutput()) {
        // Rather than a play bar that moves in silence.
        closeMediaWindow();
        info->setText(NoDeviceText(filePath));
        return;
    }
    player->play();
    // A device that cannot take this format shows the bar but does not play.
    playing = player->playbackState() == QMediaPlayer::PlayingState;
    // A resize before this point found no bar and changed nothing, so both controls are placed
    // now.
    layOut();
}

bool CDlgPlayer::createMediaWindow() {
    closeMediaWindow();
    player = new CEnginePlayer(this);
    if (!player->setSource(filePath)) {
        closeMediaWindow(); // a file that cannot be played shows no play bar
        return false;
    }
    mediaBar = new CPlayBar(player, this);
    mediaBar->show();
    // Starting playback reports no position, so the label stays empty until the first timed
    // report.
    connect(player, &CEnginePlayer::positionChanged, this, &CDlgPlayer::OnMediaPosition);
    return true;
}

void CDlgPlayer::closeMediaWindow() {
    playing = false;
    // The bar holds a plain pointer to the player, so it goes first. Deleting null does nothing,
    // which lets this run at any time, even twice.
    delete mediaBar;
    mediaBar = nullptr;
    delete player; // stops playback and closes the file
    player = nullptr;
}

void CDlgPlayer::OnMediaPosition(qint64 position) {
    const qint64 length = player ? player->duration() : 0;
    info->setText(QString("File: %1\nTime: %2/%3")
                      .arg(FileNameOf(filePath), TimeText(position), TimeText(length)));
}

void CDlgPlayer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

void CDlgPlayer::layOut() {
    if (!info || !mediaBar)
        return;
    const int W = width();
    // Left, top, right, bottom: (5, 10, W - 10, 50) and (0, 60, W, 80).
    info->setGeometry(5, 10, W - 15, 40);
    mediaBar->setGeometry(0, 60, W, 20);
}

bool CDlgPlayer::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application and sees the events of every object, so the window test
    // limits it to this dialog's widgets. Returning true swallows the key, and a focused button
    // does not act on it as well.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
