#pragma once

#include <QEvent>
#include <QWidget>

// A window that counts the events of one type sent or posted to it, e.g. a dialog's
// completion event to its owner.
class EventCounter : public QWidget {
public:
    explicit EventCounter(QEvent::Type counted) : counted(counted) {}

    int count = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == counted) {
            ++count;
            return true;
        }
        return QWidget::event(event);
    }

private:
    QEvent::Type counted;
};
