#include "tvInputModule.h"

bool tvInputModule::canConfigure() {
    return false;
}

void tvInputModule::configure() {}

bool tvInputModule::claimsFile(const char*) {
    return false;
}

void tvInputModule::doneInput(bool) {
    closeInput();
}
