#pragma once

#include <QPushButton>

// The push button of every dialog of the program: while the pointer is over it or it is
// pressed, its face is the normal face lightened by 30 per colour channel (never past 255)
// and its text is green.
class CColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorButton(const QString& text, QWidget* parent = nullptr);

    bool isHighlighted() const { return highlighted; }
    static QColor hoverFace(const QColor& face);
    static QColor hoverText() { return QColor(0, 128, 0); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHighlighted(bool on);

    bool highlighted = false;
};
