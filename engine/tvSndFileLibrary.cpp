#include "tvSndFileLibrary.h"

namespace {
constexpr const char* libraryName = "libsndfile.dll";
}

bool tvSndFileLibrary::load() {
    if (isLoaded())
        return true;
    if (!library.load(libraryName))
        return false;
    open = library.resolve<decltype(open)>("sf_open");
    close = library.resolve<decltype(close)>("sf_close");
    command = library.resolve<decltype(command)>("sf_command");
    strerror = library.resolve<decltype(strerror)>("sf_strerror");
    error = library.resolve<decltype(error)>("sf_error");
    readfShort = library.resolve<decltype(readfShort)>("sf_readf_short");
    readfInt = library.resolve<decltype(readfInt)>("sf_readf_int");
    readfDouble = library.resolve<decltype(readfDouble)>("sf_readf_double");
    writeShort = library.resolve<decltype(writeShort)>("sf_write_short");
    writeInt = library.resolve<decltype(writeInt)>("sf_write_int");
    writeFloat = library.resolve<decltype(writeFloat)>("sf_write_float");
    if (!open || !close || !command || !strerror || !error || !readfShort || !readfInt ||
        !readfDouble || !writeShort || !writeInt || !writeFloat) {
        open = nullptr;
        library.unload();
        return false;
    }
    return true;
}

bool tvSndFileLibrary::isUsable() {
    tvDynamicLibrary probe(libraryName);
    return probe.isLoaded() && probe.symbol("sf_get_lib_version") == nullptr &&
           probe.symbol("sf_open") != nullptr;
}
