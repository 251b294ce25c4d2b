#pragma once

#include <QTreeWidget>

// The rip dialog's track list: track number, title and length or status, one row per track;
// a row's item data (Qt::UserRole of column 0) is the track's index on the disc.
class CLstctlRip : public QTreeWidget {
    Q_OBJECT
public:
    explicit CLstctlRip(QWidget* parent = nullptr);

    enum Column { columnTrack = 0, columnTitle = 1, columnStatus = 2 };

    void SetupList();
    // Appends a row and returns it.
    QTreeWidgetItem* AddRow(const QString& track, const QString& title, const QString& status,
                            unsigned trackIndex);
    static unsigned TrackIndex(const QTreeWidgetItem* row);
};
