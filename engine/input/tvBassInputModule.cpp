/*
 * Turns files that the BASS library can open, as streams or as tracker modules, into 16-bit PCM
 * for the sample container. initInput loads the library, initialises it, tries the openers in turn
 * until one yields a channel, then stores format, length and bit rate in members. getInfo,
 * getDescription, decodeSamples and percentDone work from those members and the channel, so they
 * need a successful initInput first; a channel of 0 means nothing is open. closeInput frees the
 * channel and the initialisation and resets the per-input state, while the loaded library and the
 * add-on probe result stay for the next input.
 */
#include "tvBassInputModule.h"

#include "Id3Layout.h"
#include "Id3v1Genres.h"
#include "Utf8Text.h"
#include "tvDynamicLibrary.h"
#include "tvSampleContainer.h"
#include "tvTrackInfo.h"

#include "bass.h"
#include "basswma.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* moduleName = "BASS Audio File Decoder";
constexpr const char* libraryName = "bass.dll";
constexpr const char* wmaLibraryName = "basswma.dll";
constexpr const char* moduleFilter = "Module Files [*.mod, *.s3m, *.xm, *.it, *.mtm, *.mo3, *.umx]|"
                                     "*.mod;*.s3m;*.xm;*.it;*.mtm;*.mo3;*.umx|";
constexpr const char* wmaFilter = "Windows Media Audio Files [*.wma, *.asf]|*.wma;*.asf|";

constexpr DWORD requiredVersion = 2;
constexpr DWORD configOption = BASS_CONFIG_BUFFER;
constexpr DWORD deviceRate = 44100;
constexpr DWORD streamFlags = BASS_STREAM_DECODE;
constexpr DWORD musicFlags = BASS_MUSIC_DECODE | BASS_MUSIC_STOPBACK | BASS_MUSIC_POSRESET |
                             BASS_MUSIC_SURROUND | BASS_MUSIC_RAMPS; // 0x288C00
// Stream types whose header tags are read.
constexpr DWORD taggedStreamTypes = 0x10300;
// In bytes, not samples: one full read of 16-bit stereo is 4096 / (2 * 2) = 1024 frames.
constexpr size_t sampleBufferSize = 4096;
// Progress in a module assumes patterns of 64 rows, so with other pattern lengths percentDone is
// an approximation.
constexpr int rowsPerOrder = 64;
constexpr int musicChannels = 2;
// Bounds the walk over a tag list, so a list without its closing empty text isn't followed without
// end.
constexpr size_t maximumTagTexts = 256;
constexpr size_t genreTextLimit = 255;
constexpr size_t descriptionLimit = 255;
// A channel that keeps promising data and delivers none is broken, not slow.
constexpr int emptyReadLimit = 1000;

constexpr const char* loadFailedText = "error loading file";
constexpr const char* decodeFailedText = "error decoding file";

// Where the header tags go in the ID3v1 block.
struct TagField {
    const char* prefix;
    Id3Layout::Field field;
};
// Each prefix includes the separator, so the value starts right behind it and a name that merely
// begins alike does not match.
constexpr TagField textFields[] = {
    {"Title : ", Id3Layout::v1Title},         {"Author : ", Id3Layout::v1Artist},
    {"WM/AlbumTitle : ", Id3Layout::v1Album}, {"WM/Year : ", Id3Layout::v1Year},
    {"Description : ", Id3Layout::v1Comment},
};
constexpr const char* trackPrefix = "WM/TrackNumber : ";
constexpr const char* genrePrefix = "WM/Genre : ";
constexpr const char* bitratePrefix = "Bitrate : ";
constexpr unsigned char noGenre = 255;

// Ignores case. A text shorter than the prefix differs at its zero byte, so the comparison does
// not read past its end.
bool startsWith(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// The layer's functions, resolved once per load; the WMA add-on's are optional.
struct tvBassInputModule::Library {
    // Fails only for the main library. The result of loading the add-on is ignored on purpose:
    // wmaStreamCreateFile then stays null, and initInput tests it before the call.
    bool load(bool withWma) {
        if (!library.load(libraryName, {{"BASS_GetVersion", getVersion},
                                        {"BASS_ErrorGetCode", errorGetCode},
                                        {"BASS_SetConfig", setConfig},
                                        {"BASS_Init", init},
                                        {"BASS_Free", free},
                                        {"BASS_StreamCreateFile", streamCreateFile},
                                        {"BASS_StreamCreateURL", streamCreateUrl},
                                        {"BASS_StreamFree", streamFree},
                                        {"BASS_StreamGetLength", streamGetLength},
                                        {"BASS_StreamGetFilePosition", streamGetFilePosition},
                                        {"BASS_StreamGetTags", streamGetTags},
                                        {"BASS_MusicLoad", musicLoad},
                                        {"BASS_MusicFree", musicFree},
                                        {"BASS_MusicGetLength", musicGetLength},
                                        {"BASS_MusicGetName", musicGetName},
                                        {"BASS_ChannelGetInfo", channelGetInfo},
                                        {"BASS_ChannelIsActive", channelIsActive},
                                        {"BASS_ChannelGetData", channelGetData},
                                        {"BASS_ChannelGetPosition", channelGetPosition},
                                        {"BASS_ChannelBytes2Seconds", channelBytes2Seconds}}))
            return false;
        // Without the add-on, or with one that lacks the call, WMA files are not tried.
        if (withWma)
            wmaLibrary.load(wmaLibraryName, {{"BASS_WMA_StreamCreateFile", wmaStreamCreateFile}});
        return true;
    }

    // The function pointers below are usable only while these two libraries stay loaded, which is
    // why they live in the same object.
    tvDynamicLibrary library;
    tvDynamicLibrary wmaLibrary;
    decltype(&BASS_GetVersion) getVersion = nullptr;
    decltype(&BASS_ErrorGetCode) errorGetCode = nullptr;
    decltype(&BASS_SetConfig) setConfig = nullptr;
    decltype(&BASS_Init) init = nullptr;
    decltype(&BASS_Free) free = nullptr;
    decltype(&BASS_StreamCreateFile) streamCreateFile = nullptr;
    decltype(&BASS_StreamCreateURL) streamCreateUrl = nullptr;
    decltype(&BASS_StreamFree) streamFree = nullptr;
    decltype(&BASS_StreamGetLength) streamGetLength = nullptr;
    decltype(&BASS_StreamGetFilePosition) streamGetFilePosition = nullptr;
    decltype(&BASS_StreamGetTags) streamGetTags = nullptr;
    decltype(&BASS_MusicLoad) musicLoad = nullptr;
    decltype(&BASS_MusicFree) musicFree = nullptr;
    decltype(&BASS_MusicGetLength) musicGetLength = nullptr;
    decltype(&BASS_MusicGetName) musicGetName = nullptr;
    decltype(&BASS_ChannelGetInfo) channelGetInfo = nullptr;
    decltype(&BASS_ChannelIsActive) channelIsActive = nullptr;
    decltype(&BASS_ChannelGetData) channelGetData = nullptr;
    decltype(&BASS_ChannelGetPosition) channelGetPosition = nullptr;
    decltype(&BASS_ChannelBytes2Seconds) channelBytes2Seconds = nullptr;
    decltype(&BASS_WMA_StreamCreateFile) wmaStreamCreateFile = nullptr;
};

tvBassInputModule::tvBassInputModule() : tvInputModule(moduleBassInput) {}

// Closing has to happen here, while the library member still exists, because freeing the channel
// calls through its function pointers.
tvBassInputModule::~tvBassInputModule() {
    closeInput();
}

const char* tvBassInputModule::getModuleName() {
    return moduleName;
}

const char* tvBassInputModule::getLastError() {
    return lastErrorText();
}

// Probes both libraries afresh on every call and overwrites the remembered add-on state, whereas
// wmaAddOnPresent probes only while that state is unknown.
bool tvBassInputModule::isAvailable() {
    tvDynamicLibrary probe(libraryName);
    tvDynamicLibrary wmaProbe(wmaLibraryName);
    wmaAddOn = wmaProbe.isLoaded() ? AddOn::present : AddOn::absent;
    return probe.isLoaded();
}

// Two threads may both find the state unknown and probe at the same time; each stores its own
// complete result in the atomic, so no lock is needed.
bool tvBassInputModule::wmaAddOnPresent() {
    if (wmaAddOn == AddOn::unknown) {
        tvDynamicLibrary probe(wmaLibraryName);
        wmaAddOn = probe.isLoaded() ? AddOn::present : AddOn::absent;
    }
    return wmaAddOn == AddOn::present;
}

// Leaves desc untouched when nothing is open. The rate is cut to whole kbps, so 128900 bits per
// second reads as 128, and a long module title is truncated by snprintf to fit the buffer.
void tvBassInputModule::getDescription(std::string& desc) {
    if (!channel)
        return;
    char text[descriptionLimit + 1];
    if (stream)
        std::snprintf(text, sizeof(text), "%s, %u kbps, %u Hz, %u channels",
                      wmaStream ? "Windows Media Audio" : "BASS File Stream",
                      unsigned(bitRate / 1000), unsigned(sampleRate), unsigned(channels));
    else
        std::snprintf(text, sizeof(text), "Music Module, \"%s\", %u Hz, %u channels", title.c_str(),
                      unsigned(sampleRate), unsigned(musicChannels));
    desc = text;
}

void tvBassInputModule::getVersionString(std::string& version, int) {
    // A library of its own: the registered instance is asked from any thread.
    tvDynamicLibrary probe;
    decltype(&BASS_GetVersion) getVersion = nullptr;
    if (!probe.load(libraryName, {{"BASS_GetVersion", getVersion}}))
        return;
    const DWORD number = getVersion();
    char text[32];
    // The low word goes before the point and the high word after it: 0x00010002 gives "2.1".
    std::snprintf(text, sizeof(text), "%u.%u", unsigned(number & 0xFFFF), unsigned(number >> 16));
    version = text;
}

// Only the add-on probe result is passed on. The clone loads its own library and opens its own
// channel, so closing one module does not touch the other's handles.
tvInputModule* tvBassInputModule::cloneModule() {
    auto* clone = new tvBassInputModule;
    clone->wmaAddOn = wmaAddOn.load();
    return clone;
}

// The text is built once per module and not changed afterwards, so the returned pointer stays
// valid as long as the module does. A later change of the add-on state does not alter it.
const char* tvBassInputModule::getFilterString() {
    // The registered instance is asked from several threads; the text is complete before
    // anyone sees it.
    std::call_once(filterStringBuilt, [this] {
        filterString = moduleFilter;
        if (wmaAddOnPresent())
            filterString += wmaFilter;
    });
    return filterString.c_str();
}

// Returns 0 on success. Failures go through closeAndFail, so whatever was already taken is
// released and the module can be used for another attempt.
int tvBassInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo& trackinfo,
                                 tvSampleContainer& samples) {
    closeInput();
    clearLastError();
    const bool withWma = wmaAddOnPresent();
    if (!library) {
        // Loaded into a local first: after a failure the member stays null, and the next call
        // tries again instead of using a half-filled function table.
        auto loaded = std::make_unique<Library>();
        if (!loaded->load(withWma))
            return closeAndFail(tvModuleError::bassInit);
        library = std::move(loaded);
    }
    Library& bass = *library;

    if (bass.getVersion() < requiredVersion)
        return closeAndFail(tvModuleError::bassWrongVersion);
    bass.setConfig(configOption, 0);
    if (!bass.init(0, deviceRate, 0, nullptr, nullptr))
        return closeAndFail(tvModuleError::bassInit);
    // Set only after init succeeded, so that closeInput calls free exactly when there is an
    // initialisation to undo.
    initialised = true;
    if (!infilename)
        return closeAndFail(loadFailedText);

    // The openers run from here in a fixed order: plain file, URL, WMA add-on, then tracker
    // module. Each runs only if the ones before it returned 0.
    channel = bass.streamCreateFile(FALSE, infilename, 0, 0, streamFlags);
    if (!channel)
        channel = bass.streamCreateUrl(infilename, 0, streamFlags, nullptr, nullptr);
    // Both conditions are needed: a library kept from an earlier input may have been loaded
    // without the add-on, and a later isAvailable can still turn withWma true.
    if (!channel && withWma && bass.wmaStreamCreateFile)
        channel = bass.wmaStreamCreateFile(FALSE, infilename, 0, 0, streamFlags);
    if (channel) {
        stream = true;
        byteLength = bass.streamGetLength(channel);
    } else {
        channel = bass.musicLoad(FALSE, infilename, 0, 0, musicFlags, 0);
        if (!channel)
            return closeAndFail(loadFailedText);
        stream = false;
        // FALSE asks for the number of orders, which percentDone divides by; TRUE below asks for
        // the length in bytes. An unknown order count becomes 0, which percentDone takes as no
        // progress information.
        const QWORD orderCount = bass.musicGetLength(channel, FALSE);
        orders = orderCount == QWORD(-1) ? 0 : uint32_t(orderCount);
        byteLength = bass.musicGetLength(channel, TRUE);
        const char* name = bass.musicGetName(channel);
        title = name ? name : "";
    }
    // An unknown length counts as none.
    if (byteLength == QWORD(-1))
        byteLength = 0;

    const double lengthSeconds = bass.channelBytes2Seconds(channel, byteLength);
    // A negative result signals an error and is stored as 0, like an unknown length.
    seconds = lengthSeconds > 0 ? float(lengthSeconds) : 0.0f;
    fileLength = 0;
    bitRate = 0;
    if (stream) {
        const QWORD size = bass.streamGetFilePosition(channel, BASS_FILEPOS_END);
        fileLength = size == QWORD(-1) ? 0 : size;
        // The average over the whole file: 4,800,000 bytes in 300 seconds give 4,800,000 * 8 / 300
        // = 128000 bits per second. Without a duration the rate stays 0, and a tag text may still
        // supply it.
        if (seconds > 0)
            bitRate = int(std::lround(double(fileLength) * 8 / seconds));
    }

    // Zeroed beforehand, so if the query fails without filling the record, the check on channels
    // and rate below rejects the input.
    BASS_CHANNELINFO info{};
    bass.channelGetInfo(channel, &info);
    sampleRate = int(info.freq);
    channels = int(info.chans);
    wmaStream = stream && info.ctype == BASS_CTYPE_STREAM_WMA;
    // decodeSamples divides by the channel count, so an open channel must not get past this point
    // with a count of 0.
    if (channels <= 0 || sampleRate <= 0)
        return closeAndFail(loadFailedText);

    if (stream && (info.ctype & taggedStreamTypes)) {
        unsigned char block[tvTrackInfo::id3v1Size];
        tagsToId3v1(bass.streamGetTags(channel, BASS_TAG_HEADER), block, bitRate);
        trackinfo.setId3v1Tag(block);
    }

    // decodeSamples passes this buffer's size as the read size, so it must be filled in before the
    // first decode; closeInput empties it again.
    sampleBuffer.assign(sampleBufferSize, 0);
    samples.setInputFormat(16, sampleRate, channels);
    return 0;
}

// A null list gives a block without tag values and with genre 255. When a text field, track or
// genre occurs more than once, the last one wins; a bit rate that is already non-zero is kept.
void tvBassInputModule::tagsToId3v1(const char* texts, unsigned char block[128], int& bitrate) {
    Id3Layout::startV1Block(block);
    block[Id3Layout::v1Genre] = noGenre;
    std::string genre;
    size_t count = 0;
    // Each step skips the text and its zero byte, so the next text follows directly and an empty
    // one ends the loop.
    for (const char* text = texts; text && *text && count < maximumTagTexts;
         text += std::strlen(text) + 1, ++count) {
        bool matched = false;
        for (const auto& [prefix, field] : textFields) {
            if (!startsWith(text, prefix))
                continue;
            const char* value = text + std::strlen(prefix);
            // Clears what an earlier text for the same field left: after "Blue Monday", a second
            // title "Sun" would otherwise keep the old tail.
            std::memset(block + field.offset, 0, field.width);
            // Tag texts are UTF-8: a cut inside a character would reach the output's tags.
            const std::string cut = Utf8Text::cut(value, field.width);
            std::memcpy(block + field.offset, cut.data(), cut.size());
            matched = true;
            break;
        }
        if (matched)
            continue;
        if (startsWith(text, trackPrefix)) {
            // strtol stops at the first non-digit, so "7/12" gives 7; "300" or a text without a
            // number gives 0.
            const long track = std::strtol(text + std::strlen(trackPrefix), nullptr, 10);
            // One byte: a number it can't hold is no track number.
            block[Id3Layout::v1Track] =
                track > 0 && track <= 255 ? static_cast<unsigned char>(track) : 0;
        } else if (startsWith(text, genrePrefix)) {
            // Only remembered here; the lookup after the loop turns the last genre text into its
            // number, or 255 if there is none.
            genre.assign(text + std::strlen(genrePrefix));
            if (genre.size() > genreTextLimit)
                genre.resize(genreTextLimit);
        } else if (startsWith(text, bitratePrefix) && bitrate == 0) {
            bitrate = int(std::strtol(text + std::strlen(bitratePrefix), nullptr, 10));
        }
    }
    const int number = Id3v1Genres::numberOf(genre);
    block[Id3Layout::v1Genre] = number >= 0 ? static_cast<unsigned char>(number) : noGenre;
}

// Leaves the arguments unchanged when nothing is open. A bit rate of -1 stands for unknown and is
// what modules report; the length is in whole seconds, so 245.9 becomes 245.
void tvBassInputModule::getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) {
    if (!channel)
        return;
    numChannels = channels;
    samplerate = sampleRate;
    bitrate = stream && bitRate > 0 ? bitRate : -1;
    length = int(seconds);
}

// Returns the number of frames delivered, 0 at the end of the input, or the result of fail.
int tvBassInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!channel)
        return fail(decodeFailedText);
    Library& bass = *library;
    if (!bass.channelIsActive(channel))
        return 0;
    DWORD bytes = 0;
    // Repeats at once while reads come back empty but the channel is still active. The count
    // starts at 0, so the 1001st empty read in a row gives up.
    for (int emptyReads = 0;; ++emptyReads) {
        bytes = bass.channelGetData(channel, sampleBuffer.data(), DWORD(sampleBuffer.size()));
        if (bytes == DWORD(-1)) {
            // A channel that ended between the two calls has simply ended.
            if (bass.errorGetCode() == BASS_ERROR_ENDED)
                return 0;
            char text[64];
            std::snprintf(text, sizeof(text), "%s (error %d)", decodeFailedText,
                          bass.errorGetCode());
            return fail(text);
        }
        // Leaving with 0 bytes means the channel has ended; the frame count then is 0, which the
        // caller sees as the end.
        if (bytes > 0 || !bass.channelIsActive(channel))
            break;
        if (emptyReads >= emptyReadLimit)
            return fail(decodeFailedText);
    }
    // A frame is one 16-bit sample per channel: 4096 bytes of stereo are 1024 frames, and 4096
    // bytes of mono are 2048.
    const int frames = int(bytes / (2 * DWORD(channels)));
    samples.putSamplesInterleaved(sampleBuffer.data(), frames);
    return frames;
}

float tvBassInputModule::percentDone() {
    if (!channel)
        return 0;
    // An open channel implies a loaded library, since initInput sets the channel only through it
    // and the library is kept afterwards.
    const QWORD position = library->channelGetPosition(channel);
    if (position == QWORD(-1))
        return 0;
    double percent = 0;
    if (stream) {
        if (byteLength == 0)
            return 0;
        percent = double(position) * 100 / double(byteLength);
    } else {
        if (orders == 0)
            return 0;
        const double order = double(position & 0xFFFF);
        const double row = double(position >> 16 & 0xFFFF);
        // For a module the position holds the order in its low word and the row in the next. Order
        // 5, row 32 of 20 orders: (32 + 5 * 64) / 64 = 5.5 orders, times 100 / 20 gives 27.5
        // percent.
        percent = (row + order * rowsPerOrder) / rowsPerOrder * 100 / orders;
    }
    // Lengths of compressed streams are estimates that the decoded data may pass.
    return float(std::clamp(percent, 0.0, 100.0));
}

// May be called repeatedly and after a partly failed initInput, since handles and flags are tested
// here and then cleared. The stream flag selects the matching free call, so it must be reset only
// after the channel is gone.
void tvBassInputModule::closeInput() {
    if (library) {
        // This module's own channel goes first: another user may keep the library's state,
        // and with it every channel still open, alive for a long time.
        if (channel)
            stream ? library->streamFree(channel) : library->musicFree(channel);
        if (initialised)
            library->free();
    }
    channel = 0;
    initialised = false;
    stream = false;
    wmaStream = false;
    byteLength = 0;
    orders = 0;
    seconds = 0;
    fileLength = 0;
    bitRate = 0;
    sampleRate = 0;
    channels = 0;
    title.clear();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<char>().swap(sampleBuffer);
}
