// Whole files through the Ogg Vorbis module (libvorbisfile).
#include "FuzzDecoding.h"
#include "tvOggVorbisInputModule.h"

// libvorbisfile 1.3.7 keeps the 8-byte list of serial numbers when ov_open refuses a stream
// that ends inside its headers (a bare program calling ov_open alone leaks it the same way).
// Its frames carry no frame pointers, so the library's own frame is all the report names;
// a module that forgot ov_clear would still be reported through libogg's and libvorbis's blocks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tvOggVorbisInputModule module;
    decodeFuzzInput(module, "ogg", data, size);
    return 0;
}
