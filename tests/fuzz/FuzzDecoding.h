#pragma once

#include <cstddef>
#include <cstdint>

class tvInputModule;

// The calls a conversion makes on a decoder, over the fuzzer's bytes written to a file with
// the module's extension: initInput, resolveRealFilename, getDescription, getInfo, then
// decodeSamples until it returns 0 (at most maxDecodeCalls times), with percentDone and the
// encoder side of the sample container reading every delivered frame, then doneInput. An
// error does not stop the decoding, as when the user chooses to go on, unless
// maxErrorsInRow come one after the other. module is a new, unopened instance for each
// input, like the module manager's clones.
void decodeFuzzInput(tvInputModule& module, const char* extension, const uint8_t* data,
                     size_t size);

constexpr int maxDecodeCalls = 2048;
constexpr int maxErrorsInRow = 16;
