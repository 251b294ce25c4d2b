#pragma once

#include "kit/CResizablePage.h"

#include "tvUISettings.h"

#include <algorithm>

// The settings variables the encoder pages edit: read when a page opens, stored on OK.
inline int settingValue(unsigned short id) {
    return theUISettings.settingsManager.getValue(id);
}

inline void storeSetting(unsigned short id, int value) {
    theUISettings.settingsManager.setValue(id, value);
}

// For pages whose values the encoder refuses outside a range: an odd stored value is shown,
// and then stored, as the nearest value the encoder takes.
inline int clampedSetting(unsigned short id, int lowest, int highest) {
    return std::clamp(settingValue(id), lowest, highest);
}

// The number in an edit field, kept within the range; text that is no number reads 0.
inline int readClamped(const QLineEdit* edit, int lowest, int highest) {
    const unsigned value = CResizablePage::GetDlgItemUInt(edit);
    return int(std::clamp(value, unsigned(lowest), unsigned(highest)));
}
