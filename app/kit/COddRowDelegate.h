#pragma once

#include <QStyledItemDelegate>

// Shades every odd row of a list, whatever rows were removed before it (a fixed alternate
// colour that skins do not change).
class COddRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
