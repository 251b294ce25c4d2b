/*
 * Lets the user edit the AAC encoder's stored settings on one page. BuildControls() creates and
 * connects the controls, OnInitDialog() then fills them from the settings, and OnOK() writes them
 * back, so the three have to agree on ids and list order. In between, the page keeps two things
 * consistent by itself: the readings follow the quality slider, and the cutoff field is usable
 * while Auto is off.
 */
#include "CPageAAC.h"

#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace {

// Each id ties a control made in BuildControls() to the item() and GetDlgItem() lookups elsewhere.
// Controls that are never looked up get -1.
enum : int {
    idBitrate = 1380,
    idCutoff = 1381,
    idMpegVersion = 1382,
    idObjectType = 1383,
    idAllowMS = 1384,
    idUseTNS = 1385,
    idUseLFE = 1386,
    idBitrateSpin = 1387,
    idCutoffSpin = 1388,
    idAuto = 1390,
    idSlider = 1391,
    idQualityReading = 1392,
    idBitrateReading = 1393,
    idQualityMethod = 1394,
    idAverageMethod = 1395,
};

// The values handed to the two spin buttons, in ascending order; OnInitDialog() takes the counts
// from the arrays, so entries can be added here alone.
const int bitrates[] = {24, 32, 48, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 576};
const int cutoffs[] = {8000, 11025, 16000, 18000, 19500, 22050, 24000, 32000, 44100, 48000};

} // namespace

CPageAAC::CPageAAC() : CResizablePage("Output formats::AAC", 292, 142) {}

void CPageAAC::BuildControls() {
    AddControl(-1, new QGroupBox("Bitrate control method"), 5, 3, 269, 53);
    AddControl(idQualityMethod, new QRadioButton("Quality"), 13, 16, 37, 10);
    auto* slider = AddControl(idSlider, new QSlider(Qt::Horizontal), 49, 16, 157, 13);
    AddControl(idQualityReading, new QLabel, 208, 16, 60, 8);
    AddControl(idBitrateReading, new QLabel, 208, 31, 60, 8);
    AddControl(idAverageMethod, new QRadioButton("Average Bitrate"), 13, 38, 65, 10);
    AddNumberEdit(idBitrate, 81, 37, 37, 12);
    AddControl(idBitrateSpin, new tvFixedValueSpinButtonCtrl, 118, 35, 11, 15);
    AddControl(-1, new QLabel("Kbps"), 136, 39, 17, 8);
    AddControl(idAllowMS, new QCheckBox("Allow Mid/Side"), 5, 67, 63, 10);
    AddControl(idUseTNS, new QCheckBox("Use TNS"), 5, 81, 45, 10);
    AddControl(idUseLFE, new QCheckBox("Use LFE channel"), 5, 94, 71, 10);
    auto* versionLabel = AddControl(-1, new QLabel("MPEG Version"), 138, 67, 67, 8);
    versionLabel->setBuddy(AddComboBox(idMpegVersion, 205, 63, 69));
    auto* typeLabel = AddControl(-1, new QLabel("AAC Object Type"), 138, 85, 67, 8);
    typeLabel->setBuddy(AddComboBox(idObjectType, 205, 82, 69));
    AddControl(-1, new QLabel("Cutoff"), 5, 112, 20, 8);
    AddNumberEdit(idCutoff, 31, 110, 37, 12);
    AddControl(idCutoffSpin, new tvFixedValueSpinButtonCtrl, 68, 108, 11, 15);
    AddControl(-1, new QLabel("Hz"), 83, 112, 10, 8);
    AddControl(idAuto, new QCheckBox("Auto"), 100, 112, 31, 10);

    slider->setTickPosition(QSlider::TicksBelow);
    // The slider can signal as soon as OnInitDialog() sets its range, and showReading() then needs
    // both reading labels, which exist by now.
    connect(slider, &QSlider::valueChanged, this, &CPageAAC::showReading);
    // The clicked signal comes from the user and not from setChecked(), so OnInitDialog() has to
    // call enableCutoff() itself.
    connect(item<QCheckBox>(idAuto), &QCheckBox::clicked, this, &CPageAAC::OnAuto);
}

void CPageAAC::OnInitDialog() {
    auto* bitrateSpin = item<tvFixedValueSpinButtonCtrl>(idBitrateSpin);
    bitrateSpin->SetBuddy(item<QLineEdit>(idBitrate));
    bitrateSpin->setValues(bitrates, int(std::size(bitrates)));
    auto* cutoffSpin = item<tvFixedValueSpinButtonCtrl>(idCutoffSpin);
    cutoffSpin->SetBuddy(item<QLineEdit>(idCutoff));
    cutoffSpin->setValues(cutoffs, int(std::size(cutoffs)));
    auto* slider = item<QSlider>(idSlider);
    // The slider pulls a stored quality outside 50 to 250 to the nearer end, and OnOK() would then
    // store that end.
    slider->setRange(50, 250);
    slider->setTickInterval(10);

    // The order of both lists matters: OnOK() takes index 0 as MPEG2 and stores the object type's
    // index as the setting's value.
    item<QComboBox>(idMpegVersion)->addItems({"MPEG2", "MPEG4"});
    item<QComboBox>(idObjectType)->addItems({"Main", "Low Complexity", "LTP"});

    SetDlgItemInt(item<QLineEdit>(idBitrate), settingValue(SettingsID::bitrate));
    SetDlgItemInt(item<QLineEdit>(idCutoff), settingValue(SettingsID::bandwidth));
    // A stored version other than mpeg2 is shown as MPEG4.
    SelectItem(item<QComboBox>(idMpegVersion),
               settingValue(SettingsID::mpegVer) == AacMpegVer::mpeg2 ? 0 : 1);
    SelectItem(item<QComboBox>(idObjectType), settingValue(SettingsID::objectType));
    item<QCheckBox>(idAllowMS)->setChecked(settingValue(SettingsID::allowMS) != 0);
    item<QCheckBox>(idUseTNS)->setChecked(settingValue(SettingsID::useTNS) != 0);
    item<QCheckBox>(idUseLFE)->setChecked(settingValue(SettingsID::useLFE) != 0);
    item<QCheckBox>(idAuto)->setChecked(settingValue(SettingsID::autoBandwidth) != 0);
    enableCutoff();

    const int method = settingValue(SettingsID::BRCmethod);
    // A method that is neither of the two leaves both buttons unchecked, and OnOK() then falls
    // back to quality.
    if (method == AacBRCmethod::quality)
        item<QRadioButton>(idQualityMethod)->setChecked(true);
    else if (method == AacBRCmethod::average)
        item<QRadioButton>(idAverageMethod)->setChecked(true);

    slider->setValue(settingValue(SettingsID::quality));
    // setValue() signals a change and nothing else, so the readings are also filled directly.
    showReading();
}

QString CPageAAC::QualityText(int position) {
    return QString::asprintf("Quality: %u", unsigned(position));
}

QString CPageAAC::BitrateText(int position) {
    // Estimates the rate per channel in whole numbers, and both divisions drop their remainder.
    // Position 100 gives 200 / 5 = 40, plus 85 is 125, halved to 62; the slider's ends, 50 and
    // 250, give 52 and 92.
    return QString::asprintf("(~%u Kbps/ch)", unsigned(((2 * position) / 5 + 85) / 2));
}

void CPageAAC::showReading() {
    const int position = item<QSlider>(idSlider)->value();
    item<QLabel>(idQualityReading)->setText(QualityText(position));
    item<QLabel>(idBitrateReading)->setText(BitrateText(position));
}

void CPageAAC::enableCutoff() {
    // Auto locks the edit and its spin button together, or the arrows could still change a field
    // that looks disabled. The number itself stays in the field.
    const bool manual = !item<QCheckBox>(idAuto)->isChecked();
    GetDlgItem(idCutoff)->setEnabled(manual);
    GetDlgItem(idCutoffSpin)->setEnabled(manual);
}

void CPageAAC::OnAuto() {
    enableCutoff();
}

// The order of the stores matters because of the early return: bitrate, cutoff, version and object
// type are written in every case, the rest only when version and object type go together.
void CPageAAC::OnOK() {
    storeSetting(SettingsID::bitrate, int(GetDlgItemUInt(item<QLineEdit>(idBitrate))));
    storeSetting(SettingsID::bandwidth, int(GetDlgItemUInt(item<QLineEdit>(idCutoff))));
    const bool mpeg2 = item<QComboBox>(idMpegVersion)->currentIndex() == 0;
    storeSetting(SettingsID::mpegVer, mpeg2 ? AacMpegVer::mpeg2 : AacMpegVer::mpeg4);
    const int objectType = item<QComboBox>(idObjectType)->currentIndex();
    storeSetting(SettingsID::objectType, objectType);
    // MPEG-2 has no LTP profile: the rest of the page is left as it was.
    if (mpeg2 && objectType == AacObjectType::ltp)
        return;
    storeSetting(SettingsID::allowMS, item<QCheckBox>(idAllowMS)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::useTNS, item<QCheckBox>(idUseTNS)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::useLFE, item<QCheckBox>(idUseLFE)->isChecked() ? 1 : 0);
    storeSetting(SettingsID::autoBandwidth, item<QCheckBox>(idAuto)->isChecked() ? 1 : 0);
    // Also the result when neither radio button is checked.
    int method = AacBRCmethod::quality;
    if (item<QRadioButton>(idQualityMethod)->isChecked())
        method = AacBRCmethod::quality;
    else if (item<QRadioButton>(idAverageMethod)->isChecked())
        method = AacBRCmethod::average;
    storeSetting(SettingsID::BRCmethod, method);
    storeSetting(SettingsID::quality, item<QSlider>(idSlider)->value());
}
