#include "tvFlacInputModule.h"

// Placeholder until the module lands: never available.
tvFlacInputModule::tvFlacInputModule() : tvInputModule(moduleFlacInput) {}
tvFlacInputModule::~tvFlacInputModule() = default;
const char* tvFlacInputModule::getModuleName() {
    return "tvFlacInputModule";
}
const char* tvFlacInputModule::getLastError() {
    return errorText.c_str();
}
bool tvFlacInputModule::isAvailable() {
    return false;
}
tvInputModule* tvFlacInputModule::cloneModule() {
    return new tvFlacInputModule;
}
const char* tvFlacInputModule::getFilterString() {
    return "";
}
int tvFlacInputModule::initInput(const char*, tvSettingsManager&, tvTrackInfo&,
                                 tvSampleContainer&) {
    errorText = "not available";
    return -1;
}
void tvFlacInputModule::getInfo(int&, int&, int&, int&) {}
int tvFlacInputModule::decodeSamples(tvSampleContainer&) {
    return -1;
}
float tvFlacInputModule::percentDone() {
    return 0;
}
void tvFlacInputModule::closeInput() {}
