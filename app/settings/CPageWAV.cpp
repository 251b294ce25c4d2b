/*
 * Edits the wave encoder's sample format, file format and two header options. OnInitDialog fills
 * the lists before it selects the stored rows, and OnOK stores the row numbers and the boxes as 0
 * or 1. The order of the list texts is therefore part of the stored format: "32 bit Float" is
 * saved as 3, and moving it would change what existing settings mean.
 */
#include "CPageWAV.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

enum : int { idRaw = 1462, idWavEx = 1464, idSampleFormat = 1465, idFileFormat = 1466 };

} // namespace

CPageWAV::CPageWAV() : CResizablePage("Output formats::WAV", 292, 142) {}

void CPageWAV::BuildControls() {
    // The ampersand gives the label a shortcut key, which works only once the label has a buddy to
    // pass the focus to.
    auto* sampleLabel = AddControl(-1, new QLabel("&Sample Format"), 6, 8, 59, 8);
    sampleLabel->setBuddy(AddComboBox(idSampleFormat, 68, 4, 79));
    auto* fileLabel = AddControl(-1, new QLabel("&File Format"), 6, 23, 59, 8);
    fileLabel->setBuddy(AddComboBox(idFileFormat, 68, 19, 79));
    AddControl(idRaw, new QCheckBox("Produce &Raw Audio File (no Wave Header)"), 6, 37, 203, 10);
    AddControl(idWavEx, new QCheckBox("&Write WaveFormatExtensible header"), 6, 52, 192, 10);
}

void CPageWAV::OnInitDialog() {
    item<QComboBox>(idSampleFormat)
        ->addItems({"16 bit PCM", "24 bit PCM", "32 bit PCM", "32 bit Float"});
    item<QComboBox>(idFileFormat)->addItems({"Microsoft WAV", "Apple AIFF", "SoundForge W64"});
    // Only 1 ticks these boxes; other values load as clear.
    item<QCheckBox>(idRaw)->setChecked(settingValue(SettingsID::waveRaw) == 1);
    item<QCheckBox>(idWavEx)->setChecked(settingValue(SettingsID::waveWavEx) == 1);
    SelectItem(item<QComboBox>(idSampleFormat), settingValue(SettingsID::waveOutFmt));
    SelectItem(item<QComboBox>(idFileFormat), settingValue(SettingsID::waveFileFmt));
}

void CPageWAV::OnOK() {
    // A box loaded from a value other than 1 shows clear, so OK replaces that value with 0.
    storeSetting(SettingsID::waveRaw, item<QCheckBox>(idRaw)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::waveWavEx, item<QCheckBox>(idWavEx)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::waveOutFmt, item<QComboBox>(idSampleFormat)->currentIndex());
    storeSetting(SettingsID::waveFileFmt, item<QComboBox>(idFileFormat)->currentIndex());
}
