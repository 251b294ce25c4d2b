/*
 * Edits whether source tags and pictures are copied, and the ID3v2 version to write. The copy box
 * governs the other controls through enableCopyOptions, which runs when the box is toggled and
 * once while the page is filled. OnOK stores the boxes as 0 or 1, and the version as 4 or 3
 * instead of its row number.
 */
#include "CPageTags.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

enum : int {
    idCopyTags = 3001,
    idCopyNote = 3002,
    idEmbedPictures = 3003,
    idVersionLabel = 3004,
    idVersion = 3005,
};

// The version list's rows; the job writes ID3v2.4 for any value but 3.
const int id3v2Versions[] = {4, 3};

} // namespace

CPageTags::CPageTags() : CResizablePage("General::Tags", 300, 80) {}

void CPageTags::BuildControls() {
    AddControl(idCopyTags, new QCheckBox("&Copy tags and pictures from the source files"), 6, 8,
               280, 10);
    AddControl(idCopyNote,
               new QLabel("When off, files get only the short ID3v1 fields: title, artist, "
                          "album and so on."),
               18, 20, 276, 8);
    AddControl(idEmbedPictures, new QCheckBox("&Embed pictures"), 18, 34, 200, 10);
    auto* versionLabel = AddControl(
        idVersionLabel, new QLabel("ID3v2 &version for MP3 and AAC files"), 18, 52, 130, 8);
    versionLabel->setBuddy(AddComboBox(idVersion, 150, 49, 110));

    connect(item<QCheckBox>(idCopyTags), &QCheckBox::toggled, this, &CPageTags::enableCopyOptions);
}

void CPageTags::OnInitDialog() {
    item<QComboBox>(idVersion)->addItems({"ID3v2.4", "ID3v2.3 (for older players)"});
    const bool copy = settingValue(SettingsID::copyTags) != 0;
    item<QCheckBox>(idCopyTags)->setChecked(copy);
    // A check box emits toggled only when its state changes. A new box is clear, so loading false
    // emits nothing and the dependent controls need this direct call.
    enableCopyOptions(copy);
    item<QCheckBox>(idEmbedPictures)->setChecked(settingValue(SettingsID::embedPictures) != 0);
    // The reverse of id3v2Versions: 3 selects row 1 and any other value row 0, which OK then
    // stores as 4.
    SelectItem(item<QComboBox>(idVersion), settingValue(SettingsID::id3v2Version) == 3 ? 1 : 0);
}

// Pictures and the ID3v2 version mean nothing when no tags are copied.
void CPageTags::enableCopyOptions(bool copy) {
    // Disabling leaves the tick and the row as they are, and OnOK still stores them.
    for (int id : {idEmbedPictures, idVersionLabel, idVersion})
        GetDlgItem(id)->setEnabled(copy);
}

void CPageTags::OnOK() {
    storeSetting(SettingsID::copyTags, item<QCheckBox>(idCopyTags)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::embedPictures, item<QCheckBox>(idEmbedPictures)->isChecked() ? 1 : 0);
    const int row = item<QComboBox>(idVersion)->currentIndex();
    // currentIndex is -1 when no row is selected; the test sends that to entry 0 and keeps the
    // index inside the array.
    storeSetting(SettingsID::id3v2Version, id3v2Versions[row == 1 ? 1 : 0]);
}
