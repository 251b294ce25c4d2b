/*
 * Shows the folder for ripped tracks and lets the user pick another in a folder browser. The path
 * stays in the read-only field until OnOK copies it to theUISettings, so browsing alone changes no
 * setting.
 */
#include "CPageRipCD.h"

#include "kit/CColorButton.h"
#include "settings/CFolderBrowser.h"

#include "tvUISettings.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum : int { idRipFolder = 1030, idBrowse = 1031 };

} // namespace

CPageRipCD::CPageRipCD() : CResizablePage("Rip Audio CD", 266, 156) {}

void CPageRipCD::BuildControls() {
    AddControl(-1, new QGroupBox("Output location"), 6, 5, 238, 36);
    AddControl(idRipFolder, new QLineEdit, 10, 19, 203, 12)->setReadOnly(true);
    AddControl(idBrowse, new CColorButton(QString()), 215, 16, 17, 15);
    connect(item<QPushButton>(idBrowse), &QPushButton::clicked, this, &CPageRipCD::OnBrowse);
}

void CPageRipCD::OnInitDialog() {
    CFolderBrowser::SetBrowseIcon(item<QPushButton>(idBrowse));
    item<QLineEdit>(idRipFolder)->setText(QFile::decodeName(theUISettings.cdRipFolder.c_str()));
}

void CPageRipCD::OnBrowse() {
    QLineEdit* edit = item<QLineEdit>(idRipFolder);
    const QString folder = CFolderBrowser::Browse(this, edit->text());
    // An empty result keeps the folder already shown.
    if (!folder.isEmpty())
        edit->setText(folder);
}

void CPageRipCD::OnOK() {
    // The setting holds the path in the file system's 8-bit encoding, so encodeName here has to
    // mirror decodeName in OnInitDialog.
    theUISettings.cdRipFolder =
        QFile::encodeName(item<QLineEdit>(idRipFolder)->text()).toStdString();
}
