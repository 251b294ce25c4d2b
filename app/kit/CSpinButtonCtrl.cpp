/*
 * Keeps an integer position in step with a buddy line edit and moves it by arrow clicks or by Up
 * and Down keys caught through an event filter on the buddy. Both ways end in Step(), which first
 * takes over what was typed, lets OnDeltaPos() change or cancel the move, then wraps and writes
 * the result back. The bounds may be given in either order, so the code sorts them before
 * comparing.
 */
#include "CSpinButtonCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent)
    : QWidget(parent), up(new QToolButton(this)), down(new QToolButton(this)) {
    for (QToolButton* arrow : {up, down}) {
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButtonCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The lower arrow takes the odd pixel: a height of 15 gives 7 and 8.
    const int half = height() / 2;
    up->setGeometry(0, 0, width(), half);
    down->setGeometry(0, half, width(), height() - half);
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* edit) {
    if (buddy)
        buddy->removeEventFilter(this);
    buddy = edit;
    if (buddy)
        buddy->installEventFilter(this);
}

void CSpinButtonCtrl::SetRange(int lowerBound, int upperBound) {
    lower = lowerBound;
    upper = upperBound;
}

int CSpinButtonCtrl::GetPos() {
    readBuddy();
    return position;
}

void CSpinButtonCtrl::SetPos(int value) {
    position = std::clamp(value, std::min(lower, upper), std::max(lower, upper));
    writeBuddy();
}

void CSpinButtonCtrl::readBuddy() {
    if (!buddy)
        return;
    bool number = false;
    const int typed = buddy->text().trimmed().toInt(&number);
    // Text that is no number in range leaves the position as it was.
    if (number && typed >= std::min(lower, upper) && typed <= std::max(lower, upper))
        position = typed;
}

void CSpinButtonCtrl::writeBuddy() {
    if (buddy)
        buddy->setText(QString::number(position));
}

bool CSpinButtonCtrl::OnDeltaPos(int, int&) {
    return true;
}

void CSpinButtonCtrl::Step(int direction) {
    readBuddy();
    const int low = std::min(lower, upper), high = std::max(lower, upper);
    position = std::clamp(position, low, high);
    // With reversed bounds such as 100 to 0, up moves towards the second bound and so lowers the
    // number.
    int delta = lower <= upper ? direction : -direction;
    if (!OnDeltaPos(position, delta))
        return;
    // Wider arithmetic keeps a large delta from overflowing. In a range of 0 to 100, 100 + 1 = 101
    // wraps to 0 + (101 - 100 - 1) = 0, and 0 - 1 wraps to 100.
    long long next = static_cast<long long>(position) + delta;
    if (next > high)
        next = low + (next - high - 1);
    else if (next < low)
        next = high - (low - next - 1);
    // A delta longer than the whole range can still land outside after one wrap.
    position = static_cast<int>(std::clamp<long long>(next, low, high));
    writeBuddy();
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // The key is consumed, so the line edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
