#include "tvLameOutputModule.h"

// Placeholder until the module lands: never available.
tvLameOutputModule::tvLameOutputModule() : tvOutputModule(moduleLameOutput) {}
tvLameOutputModule::~tvLameOutputModule() = default;
const char* tvLameOutputModule::getModuleName() {
    return "tvLameOutputModule";
}
const char* tvLameOutputModule::getLastError() {
    return errorText.c_str();
}
bool tvLameOutputModule::isAvailable() {
    return false;
}
const char* tvLameOutputModule::getOutputExtension() {
    return "";
}
int tvLameOutputModule::initOutput(const char*, tvSettingsManager&, tvTrackInfo&,
                                   tvSampleContainer&) {
    errorText = "not available";
    return -1;
}
int tvLameOutputModule::encodeSamples(tvSampleContainer&) {
    return -1;
}
void tvLameOutputModule::doneOutput() {}
