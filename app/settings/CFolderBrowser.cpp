/*
 * Wraps Qt's folder dialog and a standard icon so that the pages share one look and one set of
 * dialog options.
 */
#include "CFolderBrowser.h"

#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QStyle>

QString CFolderBrowser::Browse(QWidget* owner, const QString& startFolder) {
    // A start folder that no longer exists is replaced by the home folder.
    const QString start = QDir(startFolder).exists() ? startFolder : QDir::homePath();
    // Read-only: the browser picks a folder, it does not make one.
    const QString folder =
        QFileDialog::getExistingDirectory(owner, "Please select an output folder", start,
                                          QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    // An empty result is kept empty, so callers can test for a cancelled dialog.
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

void CFolderBrowser::SetBrowseIcon(QPushButton* button) {
    button->setIcon(button->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setIconSize(QSize(16, 15));
}
