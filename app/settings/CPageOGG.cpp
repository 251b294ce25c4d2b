/*
 * Sets up Ogg Vorbis encoding either by a quality slider or by one of three bit-rate modes, which
 * share the minimum, nominal and maximum edits. The centre is applyMode: it saves the edits for
 * the mode being left, stores the new mode, then refills the edits and enables that mode's
 * controls. The stored oggBitrateMode is shared state, read by applyMode to find the old mode and
 * by OnNominalChanged to decide whether to copy. OnInitDialog fills the page, and OnOK stores
 * mode, slider and edits.
 */
#include "CPageOGG.h"

#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "settings/PageSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace {

enum : int {
    idQualityMode = 1340,
    idVariableMode = 1341,
    idAverageMode = 1342,
    idConstantMode = 1343,
    idSlider = 1344,
    idQualityReading = 1345,
    idBitrateReading = 1346,
    idWorst = 1347,
    idBest = 1348,
    idMinimumLabel = 1349,
    idNominalLabel = 1350,
    idMaximumLabel = 1351,
    idMinimum = 1352,
    idMinimumSpin = 1353,
    idNominal = 1354,
    idNominalSpin = 1355,
    idMaximum = 1356,
    idMaximumSpin = 1357,
};

// Indexed by the oggBitrateMode value.
const int modeButtons[OggBitrateMode::count] = {idQualityMode, idVariableMode, idAverageMode,
                                                idConstantMode};
const int bitrates[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};

// Rough bit rate of a Vorbis quality in kilobits per second. The quality is taken at
// single precision, so that 4.10 falls just below the 4.1 step as the encoder sees it.
long double estimatedBitrate(int position) {
    // Position 400 gives quality 4.00 and 16 * 4 + 64 = 128 kbps; position 1000 gives 32 * 12 +
    // 116 = 500. The pieces do not meet: 410 yields just under 129.6, while 411 already uses 32 *
    // e and yields about 131.5.
    const float q = float(position) * 0.01f;
    const long double e = q;
    if (e < 4.1)
        return 16 * e + 64;
    if (e < 8.1)
        return 32 * e;
    if (e < 9.1)
        return 32 * (2 * e - 8);
    return 32 * (2 * e - 8) + 116 * (e - 9);
}

} // namespace

CPageOGG::CPageOGG() : CResizablePage("Output formats::OGG", 301, 142) {}

void CPageOGG::BuildControls() {
    AddControl(1358, new QLabel("Quality Management (recommended)"), 4, 3, 285, 8);
    AddControl(idQualityMode, new QRadioButton("&Quality Settings:"), 10, 14, 67, 10);
    auto* slider = AddControl(idSlider, new QSlider(Qt::Horizontal), 84, 15, 131, 12);
    AddControl(idWorst, new QLabel("worst"), 84, 29, 25, 8);
    AddControl(idBest, new QLabel("best"), 194, 29, 21, 8);
    AddControl(idQualityReading, new QLabel, 226, 16, 71, 8);
    AddControl(idBitrateReading, new QLabel, 226, 27, 71, 8);
    AddControl(1359, new QLabel("Bitrate Settings"), 4, 40, 291, 8);
    AddControl(idVariableMode, new QRadioButton("&Variable Bitrate"), 10, 51, 71, 10);
    AddControl(idAverageMode, new QRadioButton("&Average Bitrate"), 10, 62, 71, 10);
    AddControl(idConstantMode, new QRadioButton("&Constant Bitrate"), 10, 74, 71, 10);
    AddControl(idMinimumLabel, new QLabel("minimum\nBitrate"), 94, 47, 39, 17);
    AddNumberEdit(idMinimum, 92, 67, 31, 12);
    AddControl(idMinimumSpin, new tvFixedValueSpinButtonCtrl, 123, 65, 11, 15);
    AddControl(idNominalLabel, new QLabel("nominal\nBitrate"), 156, 47, 39, 17);
    AddNumberEdit(idNominal, 154, 67, 31, 12);
    AddControl(idNominalSpin, new tvFixedValueSpinButtonCtrl, 185, 65, 11, 15);
    AddControl(idMaximumLabel, new QLabel("maximum\nBitrate"), 211, 47, 39, 17);
    AddNumberEdit(idMaximum, 209, 67, 31, 12);
    AddControl(idMaximumSpin, new tvFixedValueSpinButtonCtrl, 240, 65, 11, 15);
    for (int id : {idMinimumLabel, idNominalLabel, idMaximumLabel})
        item<QLabel>(id)->setAlignment(Qt::AlignCenter);

    slider->setTickPosition(QSlider::TicksBelow);
    connect(slider, &QSlider::valueChanged, this, &CPageOGG::showReading);
    // The lambda holds its own copy of mode, so each button passes its index in modeButtons, which
    // is also the value stored.
    for (int mode = 0; mode < OggBitrateMode::count; ++mode)
        connect(item<QRadioButton>(modeButtons[mode]), &QRadioButton::clicked, this,
                [this, mode] { applyMode(mode, false); });
    connect(item<QLineEdit>(idNominal), &QLineEdit::textChanged, this, &CPageOGG::OnNominalChanged);
}

void CPageOGG::OnInitDialog() {
    auto* slider = item<QSlider>(idSlider);
    // The range comes before setValue below, as a new slider stops at 99 and would cut a larger
    // quality down. One step is 0.01 of quality, so a tick every 100 marks a whole point.
    slider->setRange(0, 1000);
    slider->setTickInterval(100);
    const int spins[][2] = {
        {idMinimumSpin, idMinimum}, {idNominalSpin, idNominal}, {idMaximumSpin, idMaximum}};
    for (const auto& [spin, edit] : spins) {
        item<tvFixedValueSpinButtonCtrl>(spin)->SetBuddy(item<QLineEdit>(edit));
        item<tvFixedValueSpinButtonCtrl>(spin)->setValues(bitrates, int(std::size(bitrates)));
    }

    const int mode = settingValue(SettingsID::oggBitrateMode);
    if (mode >= 0 && mode < OggBitrateMode::count)
        item<QRadioButton>(modeButtons[mode])->setChecked(true);
    // Initialising skips the save, because the edits are not filled yet and would replace the
    // stored rates.
    applyMode(mode, true);

    slider->setValue(settingValue(SettingsID::oggBaseQuality));
    // Setting a slider to the value it already has, such as 0, sends no signal, so the reading is
    // filled in explicitly.
    showReading();
}

QString CPageOGG::QualityText(int position) {
    // Integer arithmetic keeps the two decimals exact: 407 splits into 4 and 7, and %02u prints
    // 4.07 rather than 4.7.
    const unsigned p = unsigned(position);
    return QString::asprintf("Quality: %u.%02u", p / 100, p % 100);
}

QString CPageOGG::BitrateText(int position) {
    const long double e = estimatedBitrate(position);
    // Both parts are cut, not rounded: position 410 gives just under 129.6 and shows 129.5.
    return QString::asprintf("Bitrate: %u.%u kbps", unsigned(e), unsigned(e * 10) % 10);
}

void CPageOGG::showReading() {
    const int position = item<QSlider>(idSlider)->value();
    item<QLabel>(idQualityReading)->setText(QualityText(position));
    item<QLabel>(idBitrateReading)->setText(BitrateText(position));
}

void CPageOGG::saveBitrates(int mode) {
    const int minimum = int(GetDlgItemUInt(item<QLineEdit>(idMinimum)));
    const int nominal = int(GetDlgItemUInt(item<QLineEdit>(idNominal)));
    const int maximum = int(GetDlgItemUInt(item<QLineEdit>(idMaximum)));
    // Only the edits enabled in the given mode are kept. Average and constant share one stored
    // nominal rate, and quality stores nothing.
    if (mode == OggBitrateMode::variable) {
        storeSetting(SettingsID::oggVarMinBitrate, minimum);
        storeSetting(SettingsID::oggVarMaxBitrate, maximum);
    } else if (mode == OggBitrateMode::average || mode == OggBitrateMode::constant) {
        storeSetting(SettingsID::oggVarNominal, nominal);
    }
}

void CPageOGG::enableGroup(std::initializer_list<int> ids, bool on) {
    for (int id : ids)
        GetDlgItem(id)->setEnabled(on);
}

void CPageOGG::applyMode(int mode, bool initialising) {
    // Must come first: the setting still names the old mode here and the edits still hold its
    // rates; the code below changes both.
    if (!initialising)
        saveBitrates(settingValue(SettingsID::oggBitrateMode));
    // Stored before the edits change, since a change in the nominal edit runs OnNominalChanged,
    // which checks the stored mode. When constant is left for quality, the cleared nominal is then
    // not copied to the others.
    if (mode != -1)
        storeSetting(SettingsID::oggBitrateMode, mode);

    auto* minimum = item<QLineEdit>(idMinimum);
    auto* nominal = item<QLineEdit>(idNominal);
    auto* maximum = item<QLineEdit>(idMaximum);
    switch (mode) {
    case OggBitrateMode::quality:
        minimum->clear();
        nominal->clear();
        maximum->clear();
        break;
    case OggBitrateMode::variable:
        SetDlgItemInt(minimum, settingValue(SettingsID::oggVarMinBitrate));
        nominal->clear();
        SetDlgItemInt(maximum, settingValue(SettingsID::oggVarMaxBitrate));
        break;
    case OggBitrateMode::average:
        minimum->clear();
        SetDlgItemInt(nominal, settingValue(SettingsID::oggVarNominal));
        maximum->clear();
        break;
    case OggBitrateMode::constant:
        SetDlgItemInt(nominal, settingValue(SettingsID::oggVarNominal));
        break;
    default:
        break;
    }
    enableGroup({idSlider, idQualityReading, idBitrateReading, idWorst, idBest},
                mode == OggBitrateMode::quality);
    enableGroup({idMinimumLabel, idMinimum, idMinimumSpin}, mode == OggBitrateMode::variable);
    enableGroup({idNominalLabel, idNominal, idNominalSpin},
                mode == OggBitrateMode::average || mode == OggBitrateMode::constant);
    enableGroup({idMaximumLabel, idMaximum, idMaximumSpin}, mode == OggBitrateMode::variable);
}

void CPageOGG::OnNominalChanged() {
    if (settingValue(SettingsID::oggBitrateMode) != OggBitrateMode::constant)
        return;
    // Typing 128 in constant mode shows 128 in the disabled minimum and maximum too. Only the
    // nominal edit is connected, so these writes do not come back here.
    const int nominal = int(GetDlgItemUInt(item<QLineEdit>(idNominal)));
    SetDlgItemInt(item<QLineEdit>(idMinimum), nominal);
    SetDlgItemInt(item<QLineEdit>(idMaximum), nominal);
}

void CPageOGG::OnOK() {
    int mode = OggBitrateMode::quality;
    // Running downwards leaves the lowest checked index in mode; with no button checked, quality
    // stands.
    for (int i = OggBitrateMode::count - 1; i >= 0; --i)
        if (item<QRadioButton>(modeButtons[i])->isChecked())
            mode = i;
    storeSetting(SettingsID::oggBitrateMode, mode);
    storeSetting(SettingsID::oggBaseQuality, item<QSlider>(idSlider)->value());
    saveBitrates(mode);
}
