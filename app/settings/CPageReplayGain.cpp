/*
 * Lets the user choose ReplayGain tagging, loudness normalisation and what counts as an album.
 * BuildControls creates the lists empty; OnInitDialog fills them and then selects the stored
 * values, so a row number is also the setting's value and the order of the texts matters. The
 * album list is enabled only while one of the other two stands on its album row. OnOK writes the
 * three rows back.
 */
#include "CPageReplayGain.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QComboBox>
#include <QLabel>

namespace {

enum : int {
    idTagsLabel = 3401,
    idTags = 3402,
    idNormalizeLabel = 3403,
    idNormalize = 3404,
    idAlbumLabel = 3405,
    idAlbum = 3406,
    idNote = 3407,
};

} // namespace

CPageReplayGain::CPageReplayGain() : CResizablePage("General::ReplayGain", 300, 100) {}

void CPageReplayGain::BuildControls() {
    AddControl(idTagsLabel, new QLabel("ReplayGain &tags"), 6, 10, 100, 8)
        ->setBuddy(AddComboBox(idTags, 110, 7, 170));
    AddControl(idNormalizeLabel, new QLabel("&Normalise loudness"), 6, 28, 100, 8)
        ->setBuddy(AddComboBox(idNormalize, 110, 25, 170));
    AddControl(idAlbumLabel, new QLabel("An &album is"), 6, 46, 100, 8)
        ->setBuddy(AddComboBox(idAlbum, 110, 43, 170));
    AddControl(idNote,
               new QLabel("Normalised files are brought to -18 LUFS, less where they would\n"
                          "clip, and get no ReplayGain tags."),
               6, 64, 280, 20);
    // Either list can call for an album gain, so a change in one has to recheck both.
    for (int id : {idTags, idNormalize})
        connect(item<QComboBox>(id), &QComboBox::currentIndexChanged, this,
                &CPageReplayGain::enableAlbumChoice);
}

void CPageReplayGain::OnInitDialog() {
    item<QComboBox>(idTags)->addItems({"Off", "Track gain", "Track and album gain"});
    item<QComboBox>(idNormalize)->addItems({"Off", "By track", "By album"});
    item<QComboBox>(idAlbum)->addItems(
        {"Same album tags, same folder", "All files of the conversion"});
    SelectItem(item<QComboBox>(idTags),
               clampedSetting(SettingsID::replayGain, ReplayGain::off, ReplayGain::album));
    SelectItem(item<QComboBox>(idNormalize),
               clampedSetting(SettingsID::normalize, Normalize::off, Normalize::album));
    SelectItem(item<QComboBox>(idAlbum),
               clampedSetting(SettingsID::replayGainAlbumScope, ReplayGainAlbumScope::albumTags,
                              ReplayGainAlbumScope::wholeBatch));
    // currentIndexChanged stays silent when the selected row was already current, so the album
    // list's state is set here once for whatever was loaded.
    enableAlbumChoice();
}

void CPageReplayGain::enableAlbumChoice() {
    // Reads the rows on screen, not the stored settings, so it follows changes before OK. Tags
    // "Off" with normalising "By album" gives false || true and enables the list.
    const bool album = item<QComboBox>(idTags)->currentIndex() == ReplayGain::album ||
                       item<QComboBox>(idNormalize)->currentIndex() == Normalize::album;
    for (int id : {idAlbumLabel, idAlbum})
        GetDlgItem(id)->setEnabled(album);
}

void CPageReplayGain::OnOK() {
    storeSetting(SettingsID::replayGain, item<QComboBox>(idTags)->currentIndex());
    storeSetting(SettingsID::normalize, item<QComboBox>(idNormalize)->currentIndex());
    // Stored even while the list is disabled, so the choice is kept for when an album gain is
    // wanted again.
    storeSetting(SettingsID::replayGainAlbumScope, item<QComboBox>(idAlbum)->currentIndex());
}
