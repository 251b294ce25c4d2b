/*
 * Measures a font once, then scales template units to pixels with rounding.
 */
#include "CDialogUnits.h"

#include <QFont>
#include <QFontMetrics>

namespace {

// a * b / c rounded to the nearest integer, as dialog managers scale template units.
int scaleRounded(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    return static_cast<int>(product >= 0 ? (product + c / 2) / c : (product - c / 2) / c);
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters make 26 pairs, so this halves a pair's width, rounding up: 364 pixels give 14
    // a pair and an average of 7.
    averageWidth = (alphabet / 26 + 1) / 2;
    lineHeight = metrics.height();
    if (averageWidth < 1)
        averageWidth = 1;
    if (lineHeight < 1)
        lineHeight = 1;
}

int CDialogUnits::x(int units) const {
    return scaleRounded(units, averageWidth, 4);
}

int CDialogUnits::y(int units) const {
    return scaleRounded(units, lineHeight, 8);
}

QSize CDialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}

QRect CDialogUnits::rect(int left, int top, int width, int height) const {
    // With an average width of 7, left 13 and width 130 give edges 23 and 250, so 227 pixels,
    // where x(130) alone would be 228.
    const int l = x(left), t = y(top);
    return QRect(l, t, x(left + width) - l, y(top + height) - t);
}
