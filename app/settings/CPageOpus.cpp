/*
 * Offers the Opus encoder's bit rate, bit-rate mode and complexity, which do not depend on each
 * other, so the page never disables a control. BuildControls creates the widgets and ties the
 * slider to showReading; OnInitDialog needs those widgets, gives them their ranges and list
 * entries, and then loads the settings. OnOK stores all three.
 */
#include "CPageOpus.h"

#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace {

enum : int {
    idBitrateLabel = 3201,
    idBitrate = 3202,
    idBitrateSpin = 3203,
    idBitrateUnit = 3204,
    idModeLabel = 3205,
    idMode = 3206,
    idComplexityLabel = 3207,
    idComplexity = 3208,
    idComplexityReading = 3209,
    idFaster = 3210,
    idBetter = 3211,
};

// What libopus takes: 6 to 510 kbps, complexity 0 to 10.
constexpr int lowestBitrate = 6;
constexpr int highestBitrate = 510;
constexpr int highestComplexity = 10;
// The first and last entries are the limits above, and the "6 to 510" label repeats them, so all
// of these change together.
const int bitrates[] = {6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 160, 192, 256, 320, 384, 448, 510};

} // namespace

CPageOpus::CPageOpus() : CResizablePage("Output formats::Opus", 292, 142) {}

void CPageOpus::BuildControls() {
    auto* bitrateLabel = AddControl(idBitrateLabel, new QLabel("&Bit rate"), 6, 8, 50, 8);
    bitrateLabel->setBuddy(AddNumberEdit(idBitrate, 60, 6, 37, 12));
    item<QLineEdit>(idBitrate)->setAlignment(Qt::AlignRight);
    AddControl(idBitrateSpin, new tvFixedValueSpinButtonCtrl, 97, 4, 11, 15);
    AddControl(idBitrateUnit, new QLabel("Kbps (6 to 510)"), 112, 8, 70, 8);
    auto* modeLabel = AddControl(idModeLabel, new QLabel("&Mode"), 6, 26, 50, 8);
    modeLabel->setBuddy(AddComboBox(idMode, 60, 23, 120));
    auto* complexityLabel = AddControl(idComplexityLabel, new QLabel("C&omplexity"), 6, 46, 50, 8);
    auto* slider = AddControl(idComplexity, new QSlider(Qt::Horizontal), 60, 44, 120, 13);
    complexityLabel->setBuddy(slider);
    AddControl(idComplexityReading, new QLabel, 186, 46, 40, 8);
    AddControl(idFaster, new QLabel("faster"), 60, 59, 40, 8);
    auto* better = AddControl(idBetter, new QLabel("better"), 140, 59, 40, 8);
    better->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    slider->setTickPosition(QSlider::TicksBelow);
    connect(slider, &QSlider::valueChanged, this, &CPageOpus::showReading);
}

void CPageOpus::OnInitDialog() {
    item<tvFixedValueSpinButtonCtrl>(idBitrateSpin)->Attach(item<QLineEdit>(idBitrate), bitrates);
    // Indexed by the opusBitrateMode value.
    item<QComboBox>(idMode)->addItems({"VBR", "Constrained VBR", "Hard CBR"});
    auto* slider = item<QSlider>(idComplexity);
    slider->setRange(0, highestComplexity);
    slider->setTickInterval(1);
    // The default page step of 10 would jump across the whole range at once.
    slider->setPageStep(1);

    SetDlgItemInt(item<QLineEdit>(idBitrate),
                  clampedSetting(SettingsID::opusBitrate, lowestBitrate, highestBitrate));
    // Needs the entries added above: an empty list has nothing to select.
    SelectItem(item<QComboBox>(idMode),
               clampedSetting(SettingsID::opusBitrateMode, OpusBitrateMode::variable,
                              OpusBitrateMode::constant));
    slider->setValue(clampedSetting(SettingsID::opusComplexity, 0, highestComplexity));
    // A stored complexity of 0 equals the slider's initial value and sends no signal; without this
    // call the reading would stay blank.
    showReading();
}

void CPageOpus::showReading() {
    item<QLabel>(idComplexityReading)
        ->setText(QString::number(item<QSlider>(idComplexity)->value()));
}

void CPageOpus::OnOK() {
    storeSetting(SettingsID::opusBitrate,
                 readClamped(item<QLineEdit>(idBitrate), lowestBitrate, highestBitrate));
    // A list with no selection reports index -1, which the clamp raises to the variable mode.
    storeSetting(SettingsID::opusBitrateMode,
                 std::clamp(item<QComboBox>(idMode)->currentIndex(), OpusBitrateMode::variable,
                            OpusBitrateMode::constant));
    // No clamping is needed, since the slider cannot leave the 0 to 10 range set in OnInitDialog.
    storeSetting(SettingsID::opusComplexity, item<QSlider>(idComplexity)->value());
}
