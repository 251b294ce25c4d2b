#include "CPageGeneral.h"

#include "AppValues.h"
#include "kit/CColorButton.h"
#include "settings/CFolderBrowser.h"

#include "tvUISettings.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum : int {
    idOutputPath = 1018,
    idSoundFile = 1019,
    idBrowseOutput = 1020,
    idOverwrite = 1021,
    idOpenFolder = 1022,
    idPlaySound = 1023,
    idBrowseSound = 1024,
};

} // namespace

CPageGeneral::CPageGeneral() : CResizablePage("General", 266, 156) {}

void CPageGeneral::BuildControls() {
    AddControl(-1, new QGroupBox("Output location"), 6, 5, 238, 36);
    AddControl(idOutputPath, new QLineEdit, 10, 19, 203, 12)->setReadOnly(true);
    AddControl(idBrowseOutput, new CColorButton(QString()), 215, 16, 17, 15);
    AddControl(idOverwrite, new QCheckBox("Overwrite existing files"), 10, 50, 216, 11);
    AddControl(idOpenFolder, new QCheckBox("After encoding,open output folder"), 10, 65, 216, 11);
    AddControl(idPlaySound, new QCheckBox("After encoding,play sound"), 10, 80, 223, 11);
    AddControl(idSoundFile, new QLineEdit, 22, 92, 189, 12)->setReadOnly(true);
    AddControl(idBrowseSound, new CColorButton(QString()), 215, 89, 17, 15);

    connect(item<QPushButton>(idBrowseOutput), &QPushButton::clicked, this,
            &CPageGeneral::OnBrowseOutputFolder);
    connect(item<QPushButton>(idBrowseSound), &QPushButton::clicked, this,
            &CPageGeneral::OnBrowseSoundFile);
    connect(item<QCheckBox>(idPlaySound), &QCheckBox::clicked, this, &CPageGeneral::OnPlaySound);
}

void CPageGeneral::OnInitDialog() {
    CFolderBrowser::SetBrowseIcon(item<QPushButton>(idBrowseOutput));
    CFolderBrowser::SetBrowseIcon(item<QPushButton>(idBrowseSound));
    item<QLineEdit>(idOutputPath)->setText(QFile::decodeName(theUISettings.outputPath.c_str()));
    item<QCheckBox>(idOverwrite)->setChecked(theUISettings.overwriteExisting);
    item<QCheckBox>(idOpenFolder)->setChecked(theUISettings.openOutputFolderWhenDone);
    item<QCheckBox>(idPlaySound)->setChecked(IsPlaySound != 0);
    enableSoundFile(IsPlaySound != 0);
    if (!SoundPath.isEmpty())
        item<QLineEdit>(idSoundFile)->setText(SoundPath);
}

void CPageGeneral::enableSoundFile(bool on) {
    item<QLineEdit>(idSoundFile)->setEnabled(on);
    item<QPushButton>(idBrowseSound)->setEnabled(on);
}

void CPageGeneral::OnBrowseOutputFolder() {
    QLineEdit* edit = item<QLineEdit>(idOutputPath);
    const QString folder = CFolderBrowser::Browse(this, edit->text());
    if (!folder.isEmpty())
        edit->setText(folder);
}

void CPageGeneral::OnBrowseSoundFile() {
    QLineEdit* edit = item<QLineEdit>(idSoundFile);
    const QString file =
        QFileDialog::getOpenFileName(this, "Open", edit->text(), "Wave Files (*.wav)");
    if (file.isEmpty())
        return;
    // Taken at once: Cancel on the sheet keeps the new sound.
    SoundPath = file;
    edit->setText(file);
}

void CPageGeneral::OnPlaySound() {
    const bool on = item<QCheckBox>(idPlaySound)->isChecked();
    // Taken at once: Cancel on the sheet keeps the new choice.
    IsPlaySound = on ? 1 : 0;
    enableSoundFile(on);
}

void CPageGeneral::OnOK() {
    theUISettings.outputPath =
        QFile::encodeName(item<QLineEdit>(idOutputPath)->text()).toStdString();
    theUISettings.overwriteExisting = item<QCheckBox>(idOverwrite)->isChecked();
    theUISettings.openOutputFolderWhenDone = item<QCheckBox>(idOpenFolder)->isChecked();
    IsPlaySound = item<QCheckBox>(idPlaySound)->isChecked() ? 1 : 0;
    if (IsPlaySound)
        SoundPath = item<QLineEdit>(idSoundFile)->text();
}
