/*
 * Sets up a three-column tree widget as a flat list and ties each row added by AddRow() to a disc
 * track through a stored index, which TrackIndex() reads back.
 */
#include "CLstctlRip.h"

#include "kit/COddRowDelegate.h"

#include <QHeaderView>

CLstctlRip::CLstctlRip(QWidget* parent) : QTreeWidget(parent) {}

void CLstctlRip::SetupList() {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new COddRowDelegate(this));
    setColumnCount(3);
    setHeaderLabels({"Track", "Title", "Status"});
    const int widths[] = {60, 110, 130};
    for (int column = 0; column < 3; ++column) {
        setColumnWidth(column, widths[column]);
        headerItem()->setTextAlignment(column, Qt::AlignCenter);
    }
    header()->setStretchLastSection(false);
}

QTreeWidgetItem* CLstctlRip::AddRow(const QString& track, const QString& title,
                                    const QString& status, unsigned trackIndex) {
    auto* row = new QTreeWidgetItem({track, title, status});
    for (int column = 0; column < 3; ++column)
        row->setTextAlignment(column, Qt::AlignCenter);
    // Kept in the item itself, so finding the track depends neither on the row's position nor on
    // its displayed text.
    row->setData(columnTrack, Qt::UserRole, trackIndex);
    addTopLevelItem(row);
    return row;
}

// The row must not be null; one without a stored index yields 0, the same as the first index.
unsigned CLstctlRip::TrackIndex(const QTreeWidgetItem* row) {
    return row->data(columnTrack, Qt::UserRole).toUInt();
}
