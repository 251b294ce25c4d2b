// Whole files through the libsndfile module: every container the library reads by its contents.
#include "FuzzDecoding.h"
#include "tvSndFileInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvSndFileInputModule module;
    decodeFuzzInput(module, "wav", data, size);
    return 0;
}
