/*
 * Decodes Monkey's Audio files by calling the C interface of a dynamically loaded library and
 * passing the decoded blocks to a sample container. The entry points sit in one process-wide
 * table, filled under a mutex, while each module object owns its own decompressor handle and
 * decode buffer. A non-null handle marks an open file: initInput creates it, decodeSamples and the
 * information methods test it, and closeInput destroys it. initInput has to succeed before
 * decodeSamples delivers blocks, which is then called repeatedly while percentDone compares the
 * running block count with the total.
 */
#include "tvMonkeysAudioInputModule.h"

#include "tvDynamicLibrary.h"
#include "tvSampleContainer.h"
#include "tvTrackInfo.h"

#include <cstdio>
#include <limits>
#include <mutex>

namespace {

constexpr const char* moduleName = "Monkey's Audio File Decoder";
constexpr const char* filterString = "Monkey's Audio [*.ape, *.apl] |*.ape;*.apl|";
constexpr const char* versionText = "3.99";
constexpr const char* libraryName = "MACDll.dll";
constexpr int interfaceVersion = 3990;
// Capacity in bytes, not blocks: 16-bit stereo has 4-byte blocks, so one call asks for 2048 of
// them; 24-bit stereo has 6-byte blocks and gets 1365, leaving 2 bytes unused.
constexpr int decodeBufferBytes = 8192;
constexpr size_t descriptionLimit = 255;
constexpr int loadingLibraryError = 3000;

struct ErrorName {
    int code;
    const char* text;
};

// Codes must stay unique, because errorTextOf scans the whole table and the last match would win.
constexpr ErrorName errorNames[] = {
    {1000, "I/O read error"},
    {1001, "I/O write error"},
    {1002, "invalid input file"},
    {1003, "invalid output file"},
    {1004, "input file file too large"},
    {1005, "input file unsupported bit depth"},
    {1006, "input file unsupported sample rate"},
    {1007, "input file unsupported channel count"},
    {1008, "input file too small"},
    {1009, "invalid checksum"},
    {1010, "decompressing frame"},
    {1011, "initializing unmac"},
    {1012, "invalid function parameter"},
    {1013, "unsupported file type"},
    {2000, "insufficient memory"},
    {3000, "loading MAC.dll"},
    {3001, "loading MACinfo.dll"},
    {3002, "loading UnMAC.dll"},
    {4000, "user stopped processing"},
    {4001, "skipped..."},
    {5000, "bad parameter"},
    {6000, "APE compress too much data"},
};

struct LevelName {
    int level;
    const char* name;
};

constexpr LevelName levelNames[] = {
    {1000, "Fast compression"},       {2000, "Normal compression"}, {3000, "High compression"},
    {4000, "Extra high compression"}, {5000, "Insane compression"},
};

// The library and its entry points, shared by every module object. Filled once and never
// released: modules may still hold decompressors while the process shuts down.
struct MacLibrary {
    tvDynamicLibrary library;
    decltype(&c_APEDecompress_Create) create = nullptr;
    decltype(&c_APEDecompress_Destroy) destroy = nullptr;
    decltype(&c_APEDecompress_GetData) getData = nullptr;
    decltype(&c_APEDecompress_Seek) seek = nullptr;
    decltype(&c_APEDecompress_GetInfo) getInfo = nullptr;
    decltype(&GetInterfaceCompatibility) compatibility = nullptr;
    decltype(&GetID3Tag) getId3Tag = nullptr; // may be missing
    // Set last, once the required functions are bound and the compatibility check has passed; from
    // then on the table is no longer written.
    bool ready = false;
};

MacLibrary& macLibrary() {
    // Only the pointer is static, so no destructor runs for the table at process exit.
    static MacLibrary* library = new MacLibrary;
    return *library;
}

std::mutex& macLibraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with macLibraryMutex held, since this fills the shared table. A failed attempt leaves ready
// false, so the next call tries again.
bool loadMacLibrary() {
    MacLibrary& mac = macLibrary();
    if (mac.ready)
        return true;
    const tvDynamicLibrary::Symbol symbols[] = {{"GetInterfaceCompatibility", mac.compatibility},
                                                {"c_APEDecompress_Create", mac.create},
                                                {"c_APEDecompress_Destroy", mac.destroy},
                                                {"c_APEDecompress_GetData", mac.getData},
                                                {"c_APEDecompress_Seek", mac.seek},
                                                {"c_APEDecompress_GetInfo", mac.getInfo}};
    if (!mac.library.load(libraryName, symbols))
        return false;
    // Zero means compatible. On refusal the pointers just bound are given up again, so that the
    // table doesn't keep functions of a library that was turned down.
    if (mac.compatibility(interfaceVersion, 1, nullptr) != 0) {
        mac.library.unbind(symbols);
        return false;
    }
    // Bound apart from the required symbols, so a library without this function still counts as
    // available; getId3Tag tests the pointer before using it.
    mac.library.bindOptional({{"GetID3Tag", mac.getId3Tag}});
    mac.ready = true;
    return true;
}

} // namespace

tvMonkeysAudioInputModule::tvMonkeysAudioInputModule() : tvInputModule(moduleMonkeysAudioInput) {}

tvMonkeysAudioInputModule::~tvMonkeysAudioInputModule() {
    closeInput();
}

const char* tvMonkeysAudioInputModule::getModuleName() {
    return moduleName;
}

const char* tvMonkeysAudioInputModule::getLastError() {
    return lastErrorText();
}

bool tvMonkeysAudioInputModule::isAvailable() {
    // Registration runs before any job, but a lock costs nothing here and keeps a second
    // manager built on another thread from loading the library twice.
    std::lock_guard<std::mutex> lock(macLibraryMutex());
    return loadMacLibrary();
}

// Leaves desc untouched when no file is open.
void tvMonkeysAudioInputModule::getDescription(std::string& desc) {
    if (!decompressor)
        return;
    char text[descriptionLimit + 1];
    std::snprintf(text, sizeof(text), "Monkey's Audio, %s, %d Hz, %d channels",
                  compressionLevelName(info(APE_INFO_COMPRESSION_LEVEL)),
                  info(APE_INFO_SAMPLE_RATE), info(APE_INFO_CHANNELS));
    desc = text;
}

void tvMonkeysAudioInputModule::getVersionString(std::string& version, int) {
    version = versionText;
}

tvInputModule* tvMonkeysAudioInputModule::cloneModule() {
    return new tvMonkeysAudioInputModule;
}

const char* tvMonkeysAudioInputModule::getFilterString() {
    return filterString;
}

int tvMonkeysAudioInputModule::initInput(const char* infilename, tvSettingsManager&,
                                         tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    // Releases the file of an earlier call, so one module object can open several files in turn.
    closeInput();
    blocksDecoded = 0;
    if (!isAvailable())
        return fail(errorTextOf(loadingLibraryError));
    // The result is ignored on purpose: a file without a tag still opens. It must follow
    // isAvailable, which fills the function table.
    getId3Tag(infilename, trackinfo);

    // Should the library fail without storing a code, the zero gives "APE error: undefined
    // error(code: 0)".
    int error = 0;
    decompressor = macLibrary().create(infilename, &error);
    if (!decompressor)
        return fail(errorTextOf(error));
    const int samplerate = info(APE_INFO_SAMPLE_RATE);
    const int channels = info(APE_INFO_CHANNELS);
    // These values are kept for decodeSamples and percentDone. The check below also guards the
    // later divisions by blockAlign; 16-bit stereo passes with 2 * 16 / 8 = 4.
    bitsPerSample = info(APE_INFO_BITS_PER_SAMPLE);
    blockAlign = info(APE_INFO_BLOCK_ALIGN);
    totalBlocks = info(APE_DECOMPRESS_TOTAL_BLOCKS);
    // The decode buffer must hold at least one whole block of the declared width. In 64 bits:
    // a damaged header's channel count times the width may not fit an int.
    if (channels < 1 || blockAlign < 1 || blockAlign > decodeBufferBytes ||
        (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) ||
        blockAlign != int64_t(channels) * bitsPerSample / 8) {
        // The handle already exists here, so it must be destroyed, or the other methods would take
        // the rejected file for an open one.
        closeInput();
        setLastError(errorTextOf(MAC_ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH));
        return -1;
    }
    blockBuffer.assign(decodeBufferBytes, 0);
    samples.setInputFormat(bitsPerSample, samplerate, channels);
    return 0;
}

void tvMonkeysAudioInputModule::getInfo(int& numChannels, int& bitrate, int& length,
                                        int& samplerate) {
    if (!decompressor)
        return;
    numChannels = info(APE_INFO_CHANNELS);
    samplerate = info(APE_INFO_SAMPLE_RATE);
    // Milliseconds are cut to whole seconds: 61999 becomes 61.
    length = info(APE_DECOMPRESS_LENGTH_MS) / 1000;
    // A damaged header's sample rate times the width may not fit an int; such a file has no
    // known bit rate.
    const int64_t bits = int64_t(info(APE_INFO_BITS_PER_SAMPLE)) * samplerate;
    // For example, 32 bits at 100000000 Hz give 3200000000, beyond the int range, and so -1.
    bitrate = bits >= 0 && bits <= std::numeric_limits<int>::max() ? int(bits) : -1;
}

// Returns the number of blocks delivered, not bytes or single samples. Library error codes are
// positive and are negated for failures, so 1009 becomes -1009 and can't be mistaken for a block
// count.
int tvMonkeysAudioInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!decompressor)
        return fail(errorTextOf(MAC_ERROR_INVALID_FUNCTION_PARAMETER),
                    -MAC_ERROR_INVALID_FUNCTION_PARAMETER);
    int retrieved = 0;
    const int result = macLibrary().getData(decompressor, blockBuffer.data(),
                                            decodeBufferBytes / blockAlign, &retrieved);
    if (result != 0)
        return fail(errorTextOf(result), -result);
    if (retrieved < 0 || retrieved > decodeBufferBytes / blockAlign)
        return fail(errorTextOf(MAC_ERROR_DECOMPRESSING_FRAME), -MAC_ERROR_DECOMPRESSING_FRAME);
    // The library hands out 8-bit samples unsigned; the container takes them signed.
    if (bitsPerSample == 8)
        for (int i = 0; i < retrieved * blockAlign; ++i)
            blockBuffer[size_t(i)] = char(static_cast<unsigned char>(blockBuffer[size_t(i)]) - 128);
    // Counted in blocks, the unit of totalBlocks, so the channel count doesn't affect percentDone.
    blocksDecoded += retrieved;
    samples.putSamplesInterleaved(blockBuffer.data(), retrieved);
    return retrieved;
}

float tvMonkeysAudioInputModule::percentDone() {
    // Covers the time before a file is opened, as well as a header that declares no blocks, and
    // avoids dividing by zero.
    if (totalBlocks <= 0)
        return 0;
    return float(double(blocksDecoded) * 100.0 / double(totalBlocks));
}

// Can be called repeatedly or with nothing open; the destructor and initInput rely on this.
void tvMonkeysAudioInputModule::closeInput() {
    if (decompressor)
        macLibrary().destroy(decompressor);
    decompressor = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<char>().swap(blockBuffer);
}

bool tvMonkeysAudioInputModule::getId3Tag(const char* filename, tvTrackInfo& trackinfo) {
    const MacLibrary& mac = macLibrary();
    if (!mac.ready || !mac.getId3Tag || !filename)
        return false;
    ID3_TAG tag{};
    if (mac.getId3Tag(filename, &tag) != 0)
        return false;
    trackinfo.setId3v1Tag(&tag);
    return true;
}

std::string tvMonkeysAudioInputModule::errorTextOf(int code) {
    const char* text = "undefined error";
    for (const ErrorName& entry : errorNames)
        if (entry.code == code)
            text = entry.text;
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "APE error: %s(code: %d)", text, code);
    return buffer;
}

// Matches exact values only: 2000 gives "Normal compression", while 2500 gives the unknown text.
const char* tvMonkeysAudioInputModule::compressionLevelName(int level) {
    for (const LevelName& entry : levelNames)
        if (entry.level == level)
            return entry.name;
    return "Unknown compression level.";
}

// Needs an open decompressor, which callers check first; the table's pointers are null until the
// library has loaded.
int tvMonkeysAudioInputModule::info(int field) const {
    return macLibrary().getInfo(decompressor, field, 0, 0);
}
