/*
 * Edits the WMA bit rate, the quality and the mode that chooses between them. Each number field is
 * paired with a spin button that steps through a fixed table. OnInitDialog links the buttons to
 * their fields and gives them their tables before it shows the stored numbers, and OnOK reads the
 * fields and radio buttons back into the settings.
 */
#include "CPageWMA.h"

#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

enum : int {
    idBitrate = 2001,
    idBitrateSpin = 2002,
    idConstant = 2003,
    idQualityMode = 2004,
    idQuality = 2005,
    idQualitySpin = 2006,
};

// Keep both tables in ascending order: the spin button finds its place by taking the last entry
// not above the current number. The first and last entries then also form its range, here 32 to
// 320.
const int bitrates[] = {32, 48, 64, 80, 96, 128, 160, 192, 256, 320};
const int qualities[] = {10, 25, 50, 75, 90, 98, 100};

} // namespace

CPageWMA::CPageWMA() : CResizablePage("Output formats::WMA", 292, 142) {}

void CPageWMA::BuildControls() {
    AddControl(-1, new QGroupBox("Bitrate control"), 6, 4, 191, 46);
    AddControl(idConstant, new QRadioButton("&Constant Bitrate"), 15, 17, 83, 10);
    AddNumberEdit(idBitrate, 101, 15, 38, 12)->setAlignment(Qt::AlignRight);
    AddControl(idBitrateSpin, new tvFixedValueSpinButtonCtrl, 139, 13, 11, 16);
    AddControl(-1, new QLabel("Kbps"), 153, 18, 17, 8);
    AddControl(idQualityMode, new QRadioButton("&Quality (VBR)"), 15, 34, 83, 10);
    AddNumberEdit(idQuality, 101, 32, 38, 12)->setAlignment(Qt::AlignRight);
    AddControl(idQualitySpin, new tvFixedValueSpinButtonCtrl, 139, 30, 11, 16);
    AddControl(-1, new QLabel("%"), 154, 34, 8, 8);
}

void CPageWMA::OnInitDialog() {
    auto* bitrateSpin = item<tvFixedValueSpinButtonCtrl>(idBitrateSpin);
    bitrateSpin->SetBuddy(item<QLineEdit>(idBitrate));
    bitrateSpin->setValues(bitrates, int(std::size(bitrates)));
    auto* qualitySpin = item<tvFixedValueSpinButtonCtrl>(idQualitySpin);
    qualitySpin->SetBuddy(item<QLineEdit>(idQuality));
    qualitySpin->setValues(qualities, int(std::size(qualities)));

    SetDlgItemInt(item<QLineEdit>(idBitrate), settingValue(SettingsID::wmaBitrate));
    SetDlgItemInt(item<QLineEdit>(idQuality), settingValue(SettingsID::wmaQuality));
    const int mode = settingValue(SettingsID::wmaBitrateMode);
    // A stored mode that is neither of the two checks no button here.
    if (mode == WmaBitrateMode::constant)
        item<QRadioButton>(idConstant)->setChecked(true);
    else if (mode == WmaBitrateMode::quality)
        item<QRadioButton>(idQualityMode)->setChecked(true);
}

void CPageWMA::OnOK() {
    // The number is not matched against the table, so a field showing 100 is stored as 100
    // although the arrows go from 96 to 128.
    storeSetting(SettingsID::wmaBitrate, int(GetDlgItemUInt(item<QLineEdit>(idBitrate))));
    storeSetting(SettingsID::wmaQuality, int(GetDlgItemUInt(item<QLineEdit>(idQuality))));
    // Stands when neither button is checked, so OK replaces an unknown stored mode with constant.
    int mode = WmaBitrateMode::constant;
    if (item<QRadioButton>(idConstant)->isChecked())
        mode = WmaBitrateMode::constant;
    else if (item<QRadioButton>(idQualityMode)->isChecked())
        mode = WmaBitrateMode::quality;
    storeSetting(SettingsID::wmaBitrateMode, mode);
}
