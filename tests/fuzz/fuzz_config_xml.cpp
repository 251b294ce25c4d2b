// Config.xml as the desktop program reads it at start-up: the nesting check, the DOM parse
// and the reading of the values, on bytes alone.
#include "CConfigFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program reads at most one byte past the limit; larger inputs say nothing new.
    if (size > size_t(CConfigFile::largestSize) + 1)
        return 0;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CConfigFile::Values values;
    CConfigFile::read(bytes, values);
    return 0;
}
