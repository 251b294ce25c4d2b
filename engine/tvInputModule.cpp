/*
 * Defaults for decoders that have no settings and no content check; finishing an input just closes
 * it.
 */
#include "tvInputModule.h"

bool tvInputModule::canConfigure() {
    return false;
}

void tvInputModule::configure() {}

bool tvInputModule::claimsFile(const char*) {
    return false;
}

bool tvInputModule::claimsFile(const char* filename, InputFile&) {
    return claimsFile(filename);
}

void tvInputModule::doneInput(bool) {
    closeInput();
}
