/*
 * Adjusts the standard delegate in two places: the background of odd rows, and the tooltip of
 * cells too narrow for their text. The shade is worked out from the item's palette each time, so
 * nothing is stored that a new skin would make stale.
 */
#include "COddRowDelegate.h"

#include <QAbstractItemView>
#include <QColor>
#include <QHelpEvent>
#include <QToolTip>

#include <cmath>

namespace {

const QColor oddRowGrey(232, 232, 232);
// Text that reads comfortably: the usual minimum for body text.
constexpr double readableContrast = 4.5;

double relativeLuminance(const QColor& colour) {
    // Undoes the sRGB curve, as the weights below apply to linear light. They add up to 1, so
    // white gives 1 and black 0.
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

double COddRowDelegate::ContrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The 0.05 keeps black from dividing by zero; black and white give 1.05 / 0.05 = 21 in either
    // order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor COddRowDelegate::OddRowShade(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    // Black text reaches about 17 on the grey and keeps it; white reaches about 1.2 and gets the
    // palette's colour.
    if (ContrastRatio(text, oddRowGrey) >= readableContrast)
        return oddRowGrey;
    return palette.color(QPalette::AlternateBase);
}

void COddRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
    // The base call comes first because it sets the background brush from the model and would
    // overwrite the shade.
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.row() % 2 == 1)
        option->backgroundBrush = OddRowShade(option->palette);
}

bool COddRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    // Only a cut-off text needs its tooltip.
    if (!text.isEmpty() && sizeHint(option, index).width() > view->visualRect(index).width()) {
        QToolTip::showText(event->globalPos(), text, view->viewport(), view->visualRect(index));
        return true;
    }
    // Removes a tip left from another cell. Returning true keeps the base class from showing one
    // of its own.
    QToolTip::hideText();
    event->ignore();
    return true;
}
