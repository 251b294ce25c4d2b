#include "tvMadMpegInputModule.h"

// Placeholder until the module lands: never available.
tvMadMpegInputModule::tvMadMpegInputModule() : tvInputModule(moduleMadMpegInput) {}
tvMadMpegInputModule::~tvMadMpegInputModule() = default;
const char* tvMadMpegInputModule::getModuleName() {
    return "tvMadMpegInputModule";
}
const char* tvMadMpegInputModule::getLastError() {
    return errorText.c_str();
}
bool tvMadMpegInputModule::isAvailable() {
    return false;
}
tvInputModule* tvMadMpegInputModule::cloneModule() {
    return new tvMadMpegInputModule;
}
const char* tvMadMpegInputModule::getFilterString() {
    return "";
}
int tvMadMpegInputModule::initInput(const char*, tvSettingsManager&, tvTrackInfo&,
                                    tvSampleContainer&) {
    errorText = "not available";
    return -1;
}
void tvMadMpegInputModule::getInfo(int&, int&, int&, int&) {}
int tvMadMpegInputModule::decodeSamples(tvSampleContainer&) {
    return -1;
}
float tvMadMpegInputModule::percentDone() {
    return 0;
}
void tvMadMpegInputModule::closeInput() {}
