#pragma once

#include "tvUISettings.h"

// The settings variables the encoder pages edit: read when a page opens, stored on OK.
inline int settingValue(unsigned short id) {
    return theUISettings.settingsManager.getValue(id);
}

inline void storeSetting(unsigned short id, int value) {
    theUISettings.settingsManager.setValue(id, value);
}
