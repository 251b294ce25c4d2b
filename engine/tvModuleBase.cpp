#include "tvModuleBase.h"

tvModuleBase::~tvModuleBase() = default;

void tvModuleBase::getDescription(std::string&) {}

void tvModuleBase::getVersionString(std::string& version, int) {
    version.clear();
}

void tvModuleBase::resolveRealFilename(std::string&) {}
