/*
 * Supplies do-nothing defaults that an encoder may override, and keeps the source's tag pointer
 * for derived modules.
 */
#include "tvOutputModule.h"

void tvOutputModule::prepareOutput(tvSettingsManager&) {}

bool tvOutputModule::finishFailed() {
    return false;
}

TagFormat::Kind tvOutputModule::getTagFormat() {
    return TagFormat::none;
}

void tvOutputModule::setSourceTags(const TagSet* tags, bool withPictures) {
    sourceTags = tags;
    sourcePictures = withPictures;
}
