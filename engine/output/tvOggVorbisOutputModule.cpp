#include "tvOggVorbisOutputModule.h"

// Placeholder until the module lands: never available.
tvOggVorbisOutputModule::tvOggVorbisOutputModule() : tvOutputModule(moduleOggVorbisOutput) {}
tvOggVorbisOutputModule::~tvOggVorbisOutputModule() = default;
const char* tvOggVorbisOutputModule::getModuleName() {
    return "tvOggVorbisOutputModule";
}
const char* tvOggVorbisOutputModule::getLastError() {
    return errorText.c_str();
}
bool tvOggVorbisOutputModule::isAvailable() {
    return false;
}
const char* tvOggVorbisOutputModule::getOutputExtension() {
    return "";
}
int tvOggVorbisOutputModule::initOutput(const char*, tvSettingsManager&, tvTrackInfo&,
                                        tvSampleContainer&) {
    errorText = "not available";
    return -1;
}
int tvOggVorbisOutputModule::encodeSamples(tvSampleContainer&) {
    return -1;
}
void tvOggVorbisOutputModule::doneOutput() {}
