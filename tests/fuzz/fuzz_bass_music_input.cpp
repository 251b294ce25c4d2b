// Whole files named .mod through the BASS module: tracker modules (libopenmpt), after the stream
// readers said no.
#include "FuzzDecoding.h"
#include "tvBassInputModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvBassInputModule module;
    decodeFuzzInput(module, "mod", data, size);
    return 0;
}
