#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// An up-down control beside a buddy edit field: the arrows (and the Up/Down keys in the
// buddy) step the position, which the buddy shows as a plain integer; typed numbers inside
// the range become the position. Past either end of the range the position wraps around.
class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return buddy; }
    void SetRange(int lower, int upper);
    int lowerBound() const { return lower; }
    int upperBound() const { return upper; }
    // The position, first taken over from the buddy's text when that is a number in range.
    int GetPos();
    void SetPos(int position);

    // One step as an arrow click makes it: +1 up, -1 down.
    void Step(int direction);

    QToolButton* upButton() const { return up; }
    QToolButton* downButton() const { return down; }

protected:
    // Called before a step with the current position and the requested change, which may
    // be replaced; returning false cancels the step.
    virtual bool OnDeltaPos(int position, int& delta);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void readBuddy();
    void writeBuddy();

    QToolButton* up;
    QToolButton* down;
    QLineEdit* buddy = nullptr;
    int lower = 0;
    int upper = 100;
    int position = 0;
};
