/*
 * Edits the FLAC compression level and the verify switch. The slider holds the level itself, so
 * OnOK() can store its value without conversion, and showReading() repeats it as text whenever it
 * changes.
 */
#include "CPageFLAC.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

namespace {

enum : int {
    idLevelLabel = 3101,
    idLevel = 3102,
    idLevelReading = 3103,
    idFastest = 3104,
    idSmallest = 3105,
    idVerify = 3106,
};

// The levels libFLAC knows.
constexpr int lowestLevel = 0;
// Both ends are inclusive, and they bound the slider as well as the stored value.
constexpr int highestLevel = 8;

} // namespace

CPageFLAC::CPageFLAC() : CResizablePage("Output formats::FLAC", 292, 142) {}

void CPageFLAC::BuildControls() {
    auto* label = AddControl(idLevelLabel, new QLabel("&Compression level"), 6, 8, 68, 8);
    auto* slider = AddControl(idLevel, new QSlider(Qt::Horizontal), 76, 6, 140, 13);
    // A label's mnemonic needs a buddy: Alt+C moves the focus to the slider.
    label->setBuddy(slider);
    AddControl(idLevelReading, new QLabel, 222, 8, 60, 8);
    AddControl(idFastest, new QLabel("fastest"), 76, 21, 40, 8);
    auto* smallest = AddControl(idSmallest, new QLabel("smallest"), 176, 21, 40, 8);
    smallest->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddControl(idVerify, new QCheckBox("&Verify: decode every frame again while writing (slower)"),
               6, 38, 240, 10);

    slider->setTickPosition(QSlider::TicksBelow);
    connect(slider, &QSlider::valueChanged, this, &CPageFLAC::showReading);
}

void CPageFLAC::OnInitDialog() {
    auto* slider = item<QSlider>(idLevel);
    slider->setRange(lowestLevel, highestLevel);
    slider->setTickInterval(1);
    // Qt's default page step of 10 would jump across the whole range of 0 to 8.
    slider->setPageStep(1);
    // A stored level out of range is brought inside first: 12 would show as 8, and OK would then
    // store 8.
    slider->setValue(clampedSetting(SettingsID::flacLevel, lowestLevel, highestLevel));
    item<QCheckBox>(idVerify)->setChecked(settingValue(SettingsID::flacVerify) != 0);
    // A new slider already stands at 0, so setting level 0 emits no signal and the reading would
    // stay blank without this call.
    showReading();
}

void CPageFLAC::showReading() {
    item<QLabel>(idLevelReading)->setText(QString("Level %1").arg(item<QSlider>(idLevel)->value()));
}

void CPageFLAC::OnOK() {
    storeSetting(SettingsID::flacLevel, item<QSlider>(idLevel)->value());
    storeSetting(SettingsID::flacVerify, item<QCheckBox>(idVerify)->isChecked() ? 1 : 0);
}
