#pragma once

#include <QRect>
#include <QSize>

class QFont;

// Converts dialog-template geometry (dialog units) to pixels for one dialog font, so that
// dialogs keep their proportions whatever font the desktop uses: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int baseX() const { return averageWidth; }
    int baseY() const { return lineHeight; }

    int x(int units) const;
    int y(int units) const;
    QSize size(int width, int height) const;
    // Edges are converted one by one, so that controls that touch in the template still
    // touch in pixels.
    QRect rect(int x, int y, int width, int height) const;

private:
    int averageWidth;
    int lineHeight;
};
