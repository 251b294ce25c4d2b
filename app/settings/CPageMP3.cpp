/*
 * Edits the MP3 encoder's settings as two alternatives: a bit rate with an optional constant-rate
 * switch, or a quality with a variable-rate mode. BuildControls creates the widgets and connects
 * the two radio buttons; OnInitDialog fills them from the stored settings and picks the active
 * group through enableBitrate. OnBitrate and OnQuality switch the groups on a click. Nothing is
 * stored until OnOK, which writes both groups, so the inactive one keeps its values.
 */
#include "CPageMP3.h"

#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

enum : int {
    idQuality = 1068,
    idQualitySpin = 1070,
    idQualityRadio = 2015,
    idVBRMode = 2017,
    idBitrateRadio = 2018,
    idMono = 2019,
    idCBR = 2020,
    idEncodeQuality = 2023,
    idBitrate = 2046,
    idBitrateSpin = 2047,
    idNoGap = 2048,
    idVBRModeLabel = 2049,
    idWaveHeader = 2050,
};

// Combines the Layer III rates of MPEG-1 and MPEG-2: 8, 16, 24 and 144 exist in MPEG-2 but not
// MPEG-1, 192 and above in MPEG-1 but not MPEG-2.
const int bitrates[] = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                        96, 112, 128, 144, 160, 192, 224, 256, 320};
const int qualities[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

CPageMP3::CPageMP3() : CResizablePage("Output formats::MP3", 307, 158) {}

void CPageMP3::BuildControls() {
    // This label takes -1 because no code looks it up; idVBRModeLabel has an id of its own since
    // enableBitrate greys it together with its list.
    auto* encodeQualityLabel = AddControl(-1, new QLabel("Encoding &Quality"), 5, 3, 89, 8);
    encodeQualityLabel->setBuddy(AddComboBox(idEncodeQuality, 11, 14, 69));
    AddControl(idMono, new QCheckBox("&Mono Encoding"), 94, 17, 196, 10);
    AddControl(idBitrateRadio, new QRadioButton("&Bitrate"), 5, 32, 264, 10);
    AddNumberEdit(idBitrate, 11, 46, 31, 12);
    AddControl(idBitrateSpin, new tvFixedValueSpinButtonCtrl, 42, 45, 11, 15);
    AddControl(idCBR, new QCheckBox("&Constant Bitrate"), 94, 48, 200, 10);
    AddControl(idQualityRadio, new QRadioButton("&Quality"), 5, 66, 261, 10);
    AddNumberEdit(idQuality, 11, 80, 31, 12);
    AddControl(idQualitySpin, new tvFixedValueSpinButtonCtrl, 42, 79, 11, 15);
    auto* vbrLabel =
        AddControl(idVBRModeLabel, new QLabel("&Variable Bitrate Mode"), 11, 104, 83, 8);
    vbrLabel->setBuddy(AddComboBox(idVBRMode, 94, 100, 66));
    AddControl(idNoGap, new QCheckBox("&Nogap encoding"), 5, 117, 281, 10);
    AddControl(idWaveHeader,
               new QCheckBox("&Prepend RIFF WAVE Header (used for video track encoding)"), 5, 131,
               268, 10);

    // The clicked signal comes from the user, not from setChecked, so OnInitDialog has to call
    // enableBitrate itself.
    connect(item<QRadioButton>(idBitrateRadio), &QRadioButton::clicked, this, &CPageMP3::OnBitrate);
    connect(item<QRadioButton>(idQualityRadio), &QRadioButton::clicked, this, &CPageMP3::OnQuality);
}

void CPageMP3::OnInitDialog() {
    auto* bitrateSpin = item<tvFixedValueSpinButtonCtrl>(idBitrateSpin);
    bitrateSpin->SetBuddy(item<QLineEdit>(idBitrate));
    // The element count is taken from the array, so adding a rate to the table needs no change
    // here.
    bitrateSpin->setValues(bitrates, int(std::size(bitrates)));
    auto* qualitySpin = item<tvFixedValueSpinButtonCtrl>(idQualitySpin);
    qualitySpin->SetBuddy(item<QLineEdit>(idQuality));
    qualitySpin->setValues(qualities, int(std::size(qualities)));

    item<QComboBox>(idEncodeQuality)->addItems({"Fast", "Standard", "High"});
    item<QComboBox>(idVBRMode)->addItems({"Standard", "Fast"});
    // The list position is the stored value, here and for the VBR mode: "High" is 2. Reordering
    // the entries would change what existing settings mean.
    SelectItem(item<QComboBox>(idEncodeQuality), settingValue(SettingsID::lameEncodeQuality));

    const int mode = settingValue(SettingsID::lameQualityOrBitrate);
    if (mode == LameQualityOrBitrate::bitrate)
        item<QRadioButton>(idBitrateRadio)->setChecked(true);
    else if (mode == LameQualityOrBitrate::quality)
        item<QRadioButton>(idQualityRadio)->setChecked(true);
    enableBitrate(mode == LameQualityOrBitrate::bitrate);

    item<QCheckBox>(idMono)->setChecked(settingValue(SettingsID::lameMono) != 0);
    SetDlgItemInt(item<QLineEdit>(idBitrate), settingValue(SettingsID::lameBitrate));
    SetDlgItemInt(item<QLineEdit>(idQuality), settingValue(SettingsID::lameQuality));
    item<QCheckBox>(idCBR)->setChecked(settingValue(SettingsID::lameCBR) != 0);
    SelectItem(item<QComboBox>(idVBRMode), settingValue(SettingsID::lameVBRMode));
    item<QCheckBox>(idNoGap)->setChecked(settingValue(SettingsID::noGap) != 0);
    item<QCheckBox>(idWaveHeader)->setChecked(settingValue(SettingsID::writeWaveHeader) != 0);
}

// Each call enables one group and disables the other, so the result does not depend on earlier
// calls. Mono, encoding quality, nogap and the wave header belong to neither group and stay
// enabled.
void CPageMP3::enableBitrate(bool bitrate) {
    for (int id : {idCBR, idBitrate, idBitrateSpin})
        GetDlgItem(id)->setEnabled(bitrate);
    for (int id : {idQuality, idQualitySpin, idVBRMode, idVBRModeLabel})
        GetDlgItem(id)->setEnabled(!bitrate);
}

void CPageMP3::OnBitrate() {
    enableBitrate(true);
}

void CPageMP3::OnQuality() {
    enableBitrate(false);
}

void CPageMP3::OnOK() {
    storeSetting(SettingsID::lameEncodeQuality, item<QComboBox>(idEncodeQuality)->currentIndex());
    // Bitrate is the fallback when neither radio button is checked.
    int mode = LameQualityOrBitrate::bitrate;
    if (item<QRadioButton>(idBitrateRadio)->isChecked())
        mode = LameQualityOrBitrate::bitrate;
    else if (item<QRadioButton>(idQualityRadio)->isChecked())
        mode = LameQualityOrBitrate::quality;
    storeSetting(SettingsID::lameQualityOrBitrate, mode);
    storeSetting(SettingsID::lameMono, item<QCheckBox>(idMono)->isChecked() ? 1 : 0);
    // Both numbers are read even when their edit is disabled; disabling a field does not clear its
    // text.
    storeSetting(SettingsID::lameBitrate, int(GetDlgItemUInt(item<QLineEdit>(idBitrate))));
    storeSetting(SettingsID::lameQuality, int(GetDlgItemUInt(item<QLineEdit>(idQuality))));
    storeSetting(SettingsID::lameCBR, item<QCheckBox>(idCBR)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::lameVBRMode, item<QComboBox>(idVBRMode)->currentIndex());
    storeSetting(SettingsID::noGap, item<QCheckBox>(idNoGap)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::writeWaveHeader, item<QCheckBox>(idWaveHeader)->isChecked() ? 1 : 0);
}
