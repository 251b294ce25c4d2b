#include "tvOutputModule.h"

void tvOutputModule::prepareOutput(tvSettingsManager&) {}

bool tvOutputModule::finishFailed() {
    return false;
}
