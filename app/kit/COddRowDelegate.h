#pragma once

#include <QStyledItemDelegate>

// Shades every odd row of a list, whatever rows were removed before it, in a light grey that
// skins do not change unless the skin's text would not read on it. A cell whose text is cut
// off shows its full text as a tooltip.
class COddRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The odd rows' colour for a palette: light grey, or the palette's alternate row colour
    // when the palette's text is too light for grey.
    static QColor OddRowShade(const QPalette& palette);
    // The contrast ratio of two colours by their relative luminance, 1 to 21.
    static double ContrastRatio(const QColor& a, const QColor& b);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
