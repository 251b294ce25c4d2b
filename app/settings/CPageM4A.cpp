/*
 * Lets the user pick AAC or Apple Lossless for M4A output, and for AAC a bit rate or a quality.
 * BuildControls creates the widgets under fixed ids and connects the codec list to enableAac.
 * OnInitDialog then looks the widgets up by id and fills them from the stored settings, so it
 * needs BuildControls to have run. OnOK writes the choices back, passing the same limits as on
 * loading.
 */
#include "CPageM4A.h"

#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

enum : int {
    idCodecLabel = 3301,
    idCodec = 3302,
    idAacGroup = 3303,
    idBitrateMode = 3304,
    idBitrate = 3305,
    idBitrateSpin = 3306,
    idBitrateUnit = 3307,
    idQualityMode = 3308,
    idQuality = 3309,
    idQualitySpin = 3310,
    idQualityRange = 3311,
};

// Everything that enableAac switches with the codec, the group frame included. A control added to
// the AAC group follows the codec only when its id is listed here.
const int aacControls[] = {idAacGroup,    idBitrateMode, idBitrate,
                           idBitrateSpin, idBitrateUnit, idQualityMode,
                           idQuality,     idQualitySpin, idQualityRange};

// Limits in kbps, used on loading and on storing. They equal the first and last entries of
// bitrates, as the quality limits do for qualities.
constexpr int lowestBitrate = 16;
constexpr int highestBitrate = 512;
// The AAC layer's quantiser quality scale.
constexpr int lowestQuality = 10;
constexpr int highestQuality = 500;
const int bitrates[] = {16, 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512};
const int qualities[] = {10, 25, 50, 75, 100, 125, 150, 200, 250, 300, 400, 500};

} // namespace

CPageM4A::CPageM4A() : CResizablePage("Output formats::M4A", 292, 142) {}

void CPageM4A::BuildControls() {
    auto* codecLabel = AddControl(idCodecLabel, new QLabel("&Codec"), 6, 8, 40, 8);
    codecLabel->setBuddy(AddComboBox(idCodec, 50, 5, 120));
    AddControl(idAacGroup, new QGroupBox("AAC"), 6, 24, 200, 46);
    AddControl(idBitrateMode, new QRadioButton("&Bit rate"), 15, 37, 60, 10);
    // The numbers are x, y, width and height: the edit starts at 80 and is 38 wide, so its spin
    // button sits flush at 118.
    AddNumberEdit(idBitrate, 80, 35, 38, 12)->setAlignment(Qt::AlignRight);
    AddControl(idBitrateSpin, new tvFixedValueSpinButtonCtrl, 118, 33, 11, 16);
    AddControl(idBitrateUnit, new QLabel("Kbps"), 133, 38, 20, 8);
    AddControl(idQualityMode, new QRadioButton("&Quality"), 15, 54, 60, 10);
    AddNumberEdit(idQuality, 80, 52, 38, 12)->setAlignment(Qt::AlignRight);
    AddControl(idQualitySpin, new tvFixedValueSpinButtonCtrl, 118, 50, 11, 16);
    AddControl(idQualityRange, new QLabel("(10 to 500)"), 133, 55, 50, 8);

    connect(item<QComboBox>(idCodec), &QComboBox::currentIndexChanged, this, &CPageM4A::enableAac);
}

void CPageM4A::OnInitDialog() {
    item<tvFixedValueSpinButtonCtrl>(idBitrateSpin)->Attach(item<QLineEdit>(idBitrate), bitrates);
    item<tvFixedValueSpinButtonCtrl>(idQualitySpin)->Attach(item<QLineEdit>(idQuality), qualities);
    // Indexed by the m4aCodec value.
    item<QComboBox>(idCodec)->addItems({"AAC", "Apple Lossless (ALAC)"});

    SelectItem(item<QComboBox>(idCodec),
               clampedSetting(SettingsID::m4aCodec, M4aCodec::aac, M4aCodec::alac));
    const int mode =
        clampedSetting(SettingsID::m4aAacMode, M4aAacMode::bitrate, M4aAacMode::quality);
    item<QRadioButton>(mode == M4aAacMode::bitrate ? idBitrateMode : idQualityMode)
        ->setChecked(true);
    SetDlgItemInt(item<QLineEdit>(idBitrate),
                  clampedSetting(SettingsID::m4aBitrate, lowestBitrate, highestBitrate));
    SetDlgItemInt(item<QLineEdit>(idQuality),
                  clampedSetting(SettingsID::m4aQuality, lowestQuality, highestQuality));
    // The codec list signals only a change of index, so the enabled state is set here once more
    // for whichever codec was loaded.
    enableAac();
}

void CPageM4A::enableAac() {
    const bool aac = item<QComboBox>(idCodec)->currentIndex() == M4aCodec::aac;
    for (int id : aacControls)
        GetDlgItem(id)->setEnabled(aac);
}

void CPageM4A::OnOK() {
    const bool alac = item<QComboBox>(idCodec)->currentIndex() == M4aCodec::alac;
    storeSetting(SettingsID::m4aCodec, alac ? M4aCodec::alac : M4aCodec::aac);
    // The AAC choices are stored under Apple Lossless too, so they are still there when the user
    // returns to AAC.
    storeSetting(SettingsID::m4aAacMode, item<QRadioButton>(idQualityMode)->isChecked()
                                             ? M4aAacMode::quality
                                             : M4aAacMode::bitrate);
    storeSetting(SettingsID::m4aBitrate,
                 readClamped(item<QLineEdit>(idBitrate), lowestBitrate, highestBitrate));
    storeSetting(SettingsID::m4aQuality,
                 readClamped(item<QLineEdit>(idQuality), lowestQuality, highestQuality));
}
