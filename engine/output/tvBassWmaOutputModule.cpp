/*
 * Feeds 16-bit interleaved samples to the WMA encoder of an audio library and its add-on, which
 * write the file themselves. prepareOutput must come first: it stores the requested rate, or the
 * reason it can't be used, for initOutput to act on. initOutput loads and initialises the library,
 * snaps the rate to an offered one, opens the file and sets the tags; encodeSamples then hands the
 * blocks over. doneOutput closes the encoder and afterwards frees the library, and runs on failed
 * starts as well.
 */
#include "tvBassWmaOutputModule.h"

#include "Id3v1Genres.h"
#include "SettingsVariable.h"
#include "tvDynamicLibrary.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include "bass.h"
#include "basswma.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* moduleName = "Windows Media Audio Encoder";
constexpr const char* outputExtension = "wma";
constexpr const char* libraryName = "bass.dll";
constexpr const char* wmaLibraryName = "basswma.dll";
constexpr DWORD requiredVersion = 2;
constexpr DWORD configOption = BASS_CONFIG_BUFFER;
constexpr size_t textLimit = 255;
constexpr const char* toolName = "Tarvik";
// The encoder takes the bit rate in bit/s as a 32-bit number.
constexpr int64_t maxKbps = UINT32_MAX / 1000;

constexpr const char* encoderFailedText = "error initializing WMA encoding";
constexpr const char* writeFailedText = "error writing file";

// Pairs a text of the track information with the name of the WMA attribute that receives it.
struct TagName {
    TrackTextType field;
    const char* tag;
};
constexpr TagName tagNames[] = {
    {textTitle, "Title"},    {textArtist, "Author"},       {textAlbum, "WM/AlbumTitle"},
    {textYear, "WM/Year"},   {textComment, "Description"}, {textTrack, "WM/TrackNumber"},
    {textGenre, "WM/Genre"},
};

} // namespace

// The layer's functions, resolved once per load.
struct tvBassWmaOutputModule::Library {
    // All or nothing: both libraries and their functions must resolve. The core goes first because
    // the add-on builds on it.
    bool load() {
        const tvDynamicLibrary::Symbol core[] = {{"BASS_GetVersion", getVersion},
                                                 {"BASS_SetConfig", setConfig},
                                                 {"BASS_Init", init},
                                                 {"BASS_Free", free}};
        if (!library.load(libraryName, core))
            return false;
        if (wmaLibrary.load(wmaLibraryName, {{"BASS_WMA_EncodeGetRates", getRates},
                                             {"BASS_WMA_EncodeGetFreq", getFreq},
                                             {"BASS_WMA_EncodeOpenFile", openFile},
                                             {"BASS_WMA_EncodeSetTag", setTag},
                                             {"BASS_WMA_EncodeWrite", write},
                                             {"BASS_WMA_EncodeClose", close}}))
            return true;
        // The core had been bound already; its function pointers are given up so that a failed
        // load leaves no half-filled set.
        library.unbind(core);
        return false;
    }

    // Members are destroyed in reverse order, so the add-on declared below goes before the core it
    // depends on.
    tvDynamicLibrary library;
    tvDynamicLibrary wmaLibrary;
    decltype(&BASS_GetVersion) getVersion = nullptr;
    decltype(&BASS_SetConfig) setConfig = nullptr;
    decltype(&BASS_Init) init = nullptr;
    decltype(&BASS_Free) free = nullptr;
    decltype(&BASS_WMA_EncodeGetRates) getRates = nullptr;
    decltype(&BASS_WMA_EncodeGetFreq) getFreq = nullptr;
    decltype(&BASS_WMA_EncodeOpenFile) openFile = nullptr;
    decltype(&BASS_WMA_EncodeSetTag) setTag = nullptr;
    decltype(&BASS_WMA_EncodeWrite) write = nullptr;
    decltype(&BASS_WMA_EncodeClose) close = nullptr;
};

tvBassWmaOutputModule::tvBassWmaOutputModule() : tvOutputModule(moduleBassWmaOutput) {}

tvBassWmaOutputModule::~tvBassWmaOutputModule() {
    doneOutput();
}

const char* tvBassWmaOutputModule::getModuleName() {
    return moduleName;
}

const char* tvBassWmaOutputModule::getLastError() {
    return lastErrorText();
}

// Tests only that both libraries load, with temporary objects; a lacking function shows up later,
// in initOutput.
bool tvBassWmaOutputModule::isAvailable() {
    tvDynamicLibrary probe(libraryName);
    tvDynamicLibrary wmaProbe(wmaLibraryName);
    return probe.isLoaded() && wmaProbe.isLoaded();
}

// Has something to say only while a file is open, and otherwise leaves desc alone. rate then holds
// the value chosen by initOutput, not the one requested: a percentage for a quality level, and
// bit/s, shown divided by 1000, for a constant bit rate.
void tvBassWmaOutputModule::getDescription(std::string& desc) {
    if (!encoder)
        return;
    const bool quality = bitrateMode != WmaBitrateMode::constant;
    char text[textLimit + 1];
    std::snprintf(text, sizeof(text), "Windows Media Audio, %s%u%s (%s), %u Hz, %u channels",
                  quality ? "Quality " : "", unsigned(quality ? rate : rate / 1000),
                  quality ? "%" : " kbps", quality ? "VBR" : "CBR", unsigned(streamRate),
                  unsigned(channels));
    desc = text;
    if (streamRate != sampleRate)
        desc += ", resampled from " + std::to_string(sampleRate) + " Hz";
}

const char* tvBassWmaOutputModule::getOutputExtension() {
    return outputExtension;
}

// Cannot return an error, so it leaves the text in settingsError, where an empty string means the
// settings are usable. Each call starts afresh, so an earlier refusal does not stick.
void tvBassWmaOutputModule::prepareOutput(tvSettingsManager& mgr) {
    bitrateMode = mgr.getValue(SettingsID::wmaBitrateMode);
    settingsError.clear();
    rate = 0;
    // Requests between or beyond the offered rates are snapped to them in initOutput; a
    // negative one, or a bit rate the encoder can't even be told, is refused there.
    char text[textLimit + 1] = "";
    if (bitrateMode == WmaBitrateMode::quality) {
        const int quality = mgr.getValue(SettingsID::wmaQuality);
        if (quality >= 0)
            rate = uint32_t(quality);
        else
            std::snprintf(text, sizeof(text), "the WMA quality %d%% is out of range (0%% or more)",
                          quality);
    } else {
        const int kbps = mgr.getValue(SettingsID::wmaBitrate);
        // The product is made in 64 bits and fits the 32-bit rate: the largest value let through,
        // 4294967 kbps, gives 4294967000, below 4294967295.
        if (kbps >= 0 && kbps <= maxKbps)
            rate = uint32_t(int64_t(kbps) * 1000);
        else
            std::snprintf(text, sizeof(text),
                          "the WMA bit rate %d kbps is out of range (0 to %lld kbps)", kbps,
                          static_cast<long long>(maxKbps));
    }
    settingsError = text;
}

// The order of the list matters. For 128000, 96000, 64000 and a request of 70000, the candidate
// goes from 128000 to 96000, and 64000 is passed over, so the result is the next rate up. A
// request of 200000 keeps the first entry, 128000. In an ascending list the last higher rate would
// win instead.
uint32_t tvBassWmaOutputModule::chooseRate(const uint32_t* offered, uint32_t requested) {
    if (!offered)
        return 0;
    uint32_t candidate = 0;
    for (const uint32_t* entry = offered; *entry; ++entry) {
        if (*entry == requested)
            return requested;
        if (*entry > requested || candidate == 0)
            candidate = *entry;
    }
    return candidate;
}

// Every failure leaves through closeAndFail, so doneOutput undoes just the steps already taken.
// Returns 0 on success.
int tvBassWmaOutputModule::initOutput(const char* outfilename, tvSettingsManager&,
                                      tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    // Ends a file still open before its rate, channels and flags are overwritten; an error from
    // that is then cleared.
    doneOutput();
    clearLastError();
    writeFailed = false;
    sampleRate = samples.getInputSamplerate();
    streamRate = sampleRate;
    channels = samples.getInputChannels();
    if (!settingsError.empty())
        return closeAndFail(settingsError);
    if (!library) {
        // Kept in a local until it has loaded completely, so library is either null or fully
        // usable. Once stored, it serves later files too.
        auto loaded = std::make_unique<Library>();
        if (!loaded->load())
            return closeAndFail(tvModuleError::bassInit);
        library = std::move(loaded);
    }
    Library& bass = *library;

    if (bass.getVersion() < requiredVersion)
        return closeAndFail(tvModuleError::bassWrongVersion);
    bass.setConfig(configOption, 0);
    // Device 0 is the library's silent device, so encoding needs no sound card.
    if (!bass.init(0, DWORD(sampleRate > 0 ? sampleRate : 0), 0, nullptr, nullptr))
        return closeAndFail(tvModuleError::bassInit);
    // Set only after init succeeded; doneOutput uses it to call free once for each successful
    // init.
    initialised = true;

    // The rates offered are those of the rate the add-on resamples to, when it must.
    const DWORD fileRate = bass.getFreq(DWORD(sampleRate > 0 ? sampleRate : 0), DWORD(channels));
    // Without an answer the input's own rate stands, and the offered rates are asked for that.
    if (fileRate != 0)
        streamRate = int(fileRate);
    const DWORD rateFlags = bitrateMode == WmaBitrateMode::quality ? BASS_WMA_ENCODE_RATES_VBR : 0;
    // Replaces the request with an offered rate; 0 means that the encoder offers nothing for this
    // format.
    rate = chooseRate(bass.getRates(DWORD(streamRate), DWORD(channels), rateFlags), rate);
    if (rate == 0 || !outfilename)
        return closeAndFail(encoderFailedText);
    // Gets the rate of the input, not streamRate: the samples arrive unconverted and the add-on
    // resamples them itself.
    encoder = bass.openFile(DWORD(sampleRate), DWORD(channels),
                            BASS_WMA_ENCODE_TAGS | BASS_WMA_ENCODE_RESAMPLE, rate, outfilename);
    if (!encoder)
        return closeAndFail(encoderFailedText);

    char text[textLimit + 1];
    // The tags go into the header, so they are set after opening and before the first samples.
    // Empty texts get no tag.
    for (const TagName& name : tagNames) {
        std::string value;
        trackinfo.getTextInfo(name.field, value);
        if (value.empty())
            continue;
        // The genre arrives as a number in text form: "17" becomes "Rock". A number without a name
        // is left out.
        if (name.field == textGenre) {
            const char* genre = Id3v1Genres::nameOf(std::atoi(value.c_str()));
            if (!genre)
                continue;
            value = genre;
        }
        // Cuts the value to 255 bytes, which with the terminator just fill the buffer.
        std::snprintf(text, sizeof(text), "%.255s", value.c_str());
        bass.setTag(encoder, name.tag, text);
    }
    bass.setTag(encoder, "WM/ToolName", toolName);
    // A null name tells the encoder that the tags are complete.
    bass.setTag(encoder, nullptr, nullptr);

    samples.setOutputFormat(16, tvSampleContainer::layoutInterleaved);
    return 0;
}

// Returns the bytes handed over, or 0 for an empty block. The length is in bytes, 2 for each
// 16-bit sample: 1024 stereo frames give 1024 * 2 * 2 = 4096.
int tvBassWmaOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (!encoder)
        return fail(writeFailedText);
    int frames = 0;
    const void* buffer = samples.getSamplesInterleaved(frames);
    const DWORD length = DWORD(frames) * DWORD(channels) * 2;
    // Tested before the buffer, so that an empty block without one is not taken for a write error.
    if (length == 0)
        return 0;
    if (!buffer || !library->write(encoder, buffer, length)) {
        setLastError(writeFailedText);
        writeFailed = true;
        return -1;
    }
    return int(length);
}

// Does nothing on a second call, as the handle and the flag are reset at the end. The encoder is
// closed before free, because it depends on the initialised library. The library stays loaded for
// the next file.
void tvBassWmaOutputModule::doneOutput() {
    if (library) {
        // Closing encodes the last block and writes the file's index.
        if (encoder && !library->close(encoder) && !writeFailed) {
            // Only the first failure is recorded: after a failed write the encoder is still
            // closed, but the earlier error text stays.
            writeFailed = true;
            setLastError(writeFailedText);
        }
        if (initialised)
            library->free();
    }
    encoder = 0;
    initialised = false;
}

// To be asked after doneOutput, as closing can fail too; initOutput resets the flag.
bool tvBassWmaOutputModule::finishFailed() {
    return writeFailed;
}

TagFormat::Kind tvBassWmaOutputModule::getTagFormat() {
    return TagFormat::asf;
}
