#include "tvOutputModule.h"

void tvOutputModule::prepareOutput(tvSettingsManager&) {}
