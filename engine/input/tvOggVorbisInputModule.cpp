#include "tvOggVorbisInputModule.h"

// Placeholder until the module lands: never available.
tvOggVorbisInputModule::tvOggVorbisInputModule() : tvInputModule(moduleOggVorbisInput) {}
tvOggVorbisInputModule::~tvOggVorbisInputModule() = default;
const char* tvOggVorbisInputModule::getModuleName() {
    return "tvOggVorbisInputModule";
}
const char* tvOggVorbisInputModule::getLastError() {
    return errorText.c_str();
}
bool tvOggVorbisInputModule::isAvailable() {
    return false;
}
tvInputModule* tvOggVorbisInputModule::cloneModule() {
    return new tvOggVorbisInputModule;
}
const char* tvOggVorbisInputModule::getFilterString() {
    return "";
}
int tvOggVorbisInputModule::initInput(const char*, tvSettingsManager&, tvTrackInfo&,
                                      tvSampleContainer&) {
    errorText = "not available";
    return -1;
}
void tvOggVorbisInputModule::getInfo(int&, int&, int&, int&) {}
int tvOggVorbisInputModule::decodeSamples(tvSampleContainer&) {
    return -1;
}
float tvOggVorbisInputModule::percentDone() {
    return 0;
}
void tvOggVorbisInputModule::closeInput() {}
