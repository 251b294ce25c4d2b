#include "CDlgPlayer.h"

#include "CPlayBar.h"
#include "kit/CColorButton.h"
#include "kit/CDialogUnits.h"

#include <QApplication>
#include <QAudioOutput>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>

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

CDlgPlayer::~CDlgPlayer() {
    qApp->removeEventFilter(this);
    closeMediaWindow();
}

QString CDlgPlayer::TimeText(qint64 milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    return QString::asprintf("%02lld:%02lld", milliseconds / 60000, milliseconds % 60000 / 1000);
}

QString CDlgPlayer::FileNameOf(const QString& path) {
    const qsizetype separator = path.lastIndexOf('/');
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

void CDlgPlayer::OnInitDialog() {
    if (filePath.isEmpty())
        return;
    if (!createMediaWindow())
        return;
    player->setLoops(QMediaPlayer::Once);
    player->play();
    if (!player)
        return; // the media could not be opened
    playing = true;
    layOut();
}

bool CDlgPlayer::createMediaWindow() {
    closeMediaWindow();
    player = new QMediaPlayer(this);
    audio = new QAudioOutput(this);
    player->setAudioOutput(audio);
    mediaBar = new CPlayBar(player, this);
    // The bar appears once the media has opened: a file that cannot be played shows none.
    mediaBar->hide();
    connect(player, &QMediaPlayer::positionChanged, this, &CDlgPlayer::OnMediaPosition);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, &CDlgPlayer::mediaStatusChanged);
    connect(player, &QMediaPlayer::errorOccurred, this, &CDlgPlayer::mediaFailed);
    player->setSource(QUrl::fromLocalFile(filePath));
    return player != nullptr; // an error reported at once has closed it again
}

void CDlgPlayer::closeMediaWindow() {
    playing = false;
    if (player) {
        player->disconnect(this);
        player->stop();
        // The media's own signals may be on their way: let them arrive at an object that
        // still exists.
        player->deleteLater();
        audio->deleteLater();
        player = nullptr;
        audio = nullptr;
    }
    delete mediaBar;
    mediaBar = nullptr;
}

void CDlgPlayer::mediaStatusChanged(QMediaPlayer::MediaStatus status) {
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        if (mediaBar)
            mediaBar->show();
        break;
    case QMediaPlayer::InvalidMedia:
        mediaFailed();
        break;
    default:
        break;
    }
}

void CDlgPlayer::mediaFailed() {
    closeMediaWindow();
    info->clear();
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
