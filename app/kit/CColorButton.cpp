#include "CColorButton.h"

#include <QEvent>

CColorButton::CColorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QPushButton::released, this, [this] { setHighlighted(underMouse()); });
}

QColor CColorButton::hoverFace(const QColor& face) {
    auto lighten = [](int channel) { return channel + 30 > 255 ? 255 : channel + 30; };
    return QColor(lighten(face.red()), lighten(face.green()), lighten(face.blue()));
}

void CColorButton::enterEvent(QEnterEvent* event) {
    setHighlighted(true);
    QPushButton::enterEvent(event);
}

void CColorButton::leaveEvent(QEvent* event) {
    setHighlighted(isDown());
    QPushButton::leaveEvent(event);
}

void CColorButton::changeEvent(QEvent* event) {
    // A new skin brings a new face colour: start again from the application's palette.
    if (event->type() == QEvent::PaletteChange && !highlighted)
        setPalette(QPalette());
    QPushButton::changeEvent(event);
}

void CColorButton::setHighlighted(bool on) {
    if (on == highlighted)
        return;
    highlighted = on;
    if (!on) {
        setPalette(QPalette());
        return;
    }
    // The disabled look stays as it is: a disabled button under the pointer is not lit.
    QPalette look = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        look.setColor(group, QPalette::Button, hoverFace(look.color(group, QPalette::Button)));
        look.setColor(group, QPalette::ButtonText, hoverText());
    }
    setPalette(look);
}
