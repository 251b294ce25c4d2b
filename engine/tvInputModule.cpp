#include "tvInputModule.h"

bool tvInputModule::canConfigure() {
    return false;
}

void tvInputModule::configure() {}

void tvInputModule::doneInput(bool) {
    closeInput();
}
