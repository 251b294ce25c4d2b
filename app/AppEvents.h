#pragma once

#include <QEvent>
#include <QPoint>

// The main window's private events, numbered like the messages they stand for.
namespace AppEvents {
constexpr QEvent::Type WM_LIST_CONTEXTMENU = QEvent::Type(QEvent::User + 1002);
constexpr QEvent::Type WM_LIST_PLAY = QEvent::Type(QEvent::User + 1003);
constexpr QEvent::Type WM_CONVERT_FINISHED = QEvent::Type(QEvent::User + 1039);
constexpr QEvent::Type WM_RIP_FINISHED = QEvent::Type(QEvent::User + 1040);
} // namespace AppEvents

// A right click on the source list, with the click point in screen coordinates.
class CListContextMenuEvent : public QEvent {
public:
    explicit CListContextMenuEvent(const QPoint& globalPos)
        : QEvent(AppEvents::WM_LIST_CONTEXTMENU), globalPos(globalPos) {}
    QPoint globalPos;
};
