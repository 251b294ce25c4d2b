/*
 * Keeps one table of shared failure texts, indexed directly by error code, and the last error text
 * of each module. A shared code is turned into its table text and stored as it is, while a
 * module's own text is first cut to the length limit. The other functions are defaults that leave
 * a description or file name unchanged and give an empty version.
 */
#include "tvModuleBase.h"

#include "Utf8Text.h"

#include <iterator>

namespace {

struct SharedError {
    tvModuleError code;
    const char* text;
};

// The texts of the failures several modules share. Those of opening files and of the audio
// library are the messages the modules have always given; keep them as they are.
constexpr SharedError sharedErrors[] = {
    {tvModuleError::inputNotOpen, "no input file is open"},
    {tvModuleError::outputNotOpen, "no output file is open"},
    {tvModuleError::openInput, "could not open input file"},
    {tvModuleError::openOutput, "could not open output file"},
    {tvModuleError::writeOutput, "could not write output file"},
    {tvModuleError::noInputName, "No input file name."},
    {tvModuleError::noOutputName, "No output file name."},
    {tvModuleError::sndfileMissing, "libsndfile.dll cannot be loaded."},
    {tvModuleError::bassWrongVersion, "error: wrong bass.dll version, you need at least 2.0"},
    {tvModuleError::bassInit, "error initializing bass library"},
};

// Evaluated at compile time: entry i must hold the code of value i, and the table must have count
// entries, 10 here. An enumerator added without a text at the same place stops the build.
constexpr bool everyCodeInItsPlace() {
    for (size_t i = 0; i < std::size(sharedErrors); ++i)
        if (size_t(sharedErrors[i].code) != i)
            return false;
    return std::size(sharedErrors) == size_t(tvModuleError::count);
}
static_assert(everyCodeInItsPlace(), "one text for every tvModuleError, in the enum's order");

} // namespace

tvModuleBase::~tvModuleBase() = default;

void tvModuleBase::getDescription(std::string&) {}

void tvModuleBase::getVersionString(std::string& version, int) {
    version.clear();
}

void tvModuleBase::resolveRealFilename(std::string&) {}

const char* tvModuleBase::errorText(tvModuleError code) {
    const auto index = size_t(code);
    // The value count itself, 10, is already out of range and gives an empty text.
    return index < std::size(sharedErrors) ? sharedErrors[index].text : "";
}

void tvModuleBase::setLastError(const char* text) {
    lastError = Utf8Text::cut(text ? text : "", errorTextLimit);
}

void tvModuleBase::setLastError(tvModuleError code) {
    lastError = errorText(code);
}
