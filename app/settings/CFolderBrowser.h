#pragma once

#include <QString>

class QPushButton;
class QWidget;

// The folder browser and the browse-button icon shared by the pages that pick folders.
class CFolderBrowser {
public:
    // Asks for an output folder; empty when the user cancels.
    static QString Browse(QWidget* owner, const QString& startFolder);
    // The small open-folder image of every browse button of the sheet.
    static void SetBrowseIcon(QPushButton* button);
};
