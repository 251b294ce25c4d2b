#include "COddRowDelegate.h"

#include <QColor>

namespace {
const QColor oddRowShade(232, 232, 232);
}

void COddRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.row() % 2 == 1)
        option->backgroundBrush = oddRowShade;
}
