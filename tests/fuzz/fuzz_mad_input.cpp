// Whole files through the MPEG audio module: frame search, confirmation, tags and libmad.
#include "FuzzDecoding.h"
#include "tvMadMpegInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvMadMpegInputModule module;
    decodeFuzzInput(module, "mp3", data, size);
    return 0;
}
