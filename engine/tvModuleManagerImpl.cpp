/*
 * Builds the lists of usable decoders and encoders and hands out new modules from them. At
 * construction the modules come from a saved record if it can be used, otherwise from trying each
 * factory index, which writes a new record; plug-ins from the program's folder are then appended
 * to the inputs. The registered instances serve for listing and for recognising files, while a
 * file is read or written by a new instance that the caller owns. The vectors for inputs run in
 * parallel, as do those for outputs, so the two register functions add to all of them together.
 */
#include "tvModuleManagerImpl.h"

#include "FilterString.h"
#include "ModuleAvailabilityCache.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include "tvAacInputModule.h"
#include "tvAacOutputModule.h"
#include "tvBassInputModule.h"
#include "tvBassWmaOutputModule.h"
#include "tvCDReadoutModule.h"
#include "tvFlacInputModule.h"
#include "tvFlacOutputModule.h"
#include "tvLameOutputModule.h"
#include "tvM4aInputModule.h"
#include "tvM4aOutputModule.h"
#include "tvMadMpegInputModule.h"
#include "tvMonkeysAudioInputModule.h"
#include "tvOggVorbisInputModule.h"
#include "tvOggVorbisOutputModule.h"
#include "tvOpusInputModule.h"
#include "tvOpusOutputModule.h"
#include "tvSndFileInputModule.h"
#include "tvWaveOutputModule.h"
#include "tvWinampPluginInputModule.h"

#include "tvDynamicLibrary.h"
#include "tvPlatform.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Probing stops at these two counts, so a new case in a factory switch is only tried when its
// count is raised as well.
constexpr int outputFactoryCount = 8;
constexpr int inputFactoryCount = 10;
// Must stay equal to the CD case in newInputModule, because CD tracks are created by this index
// directly.
constexpr int cdReadoutFactoryIndex = 7;

std::string toLower(std::string text) {
    // The parameter is unsigned because std::tolower is undefined for negative values other than
    // EOF, which the bytes of a non-ASCII name can be in a signed char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

// The availability record stores these indexes, so a number must still mean the same module when a
// record is read back.
tvOutputModule* newOutputModule(int index) {
    // Index order: LAME, Ogg Vorbis, Wave, WMA, AAC; then the modules added since: Opus, FLAC,
    // M4A.
    switch (index) {
    case 0:
        return new tvLameOutputModule;
    case 1:
        return new tvOggVorbisOutputModule;
    case 2:
        return new tvWaveOutputModule;
    case 3:
        return new tvBassWmaOutputModule;
    case 4:
        return new tvAacOutputModule;
    case 5:
        return new tvOpusOutputModule;
    case 6:
        return new tvFlacOutputModule;
    case 7:
        return new tvM4aOutputModule;
    default:
        return nullptr;
    }
}

tvInputModule* newInputModule(int index) {
    // Index order: libsndfile, MPEG audio, Ogg Vorbis, AAC, Monkey's Audio, FLAC, BASS,
    // CD readout; then the modules added since: Opus, M4A.
    switch (index) {
    case 0:
        return new tvSndFileInputModule;
    case 1:
        return new tvMadMpegInputModule;
    case 2:
        return new tvOggVorbisInputModule;
    case 3:
        return new tvAacInputModule;
    case 4:
        return new tvMonkeysAudioInputModule;
    case 5:
        return new tvFlacInputModule;
    case 6:
        return new tvBassInputModule;
    case 7:
        return new tvCDReadoutModule;
    case 8:
        return new tvOpusInputModule;
    case 9:
        return new tvM4aInputModule;
    default:
        return nullptr;
    }
}

// Plug-ins are looked up at every start and are not in the record. Being registered last, they
// come after the built-in modules when several list the same extension.
tvModuleManagerImpl::tvModuleManagerImpl() {
    const std::string recordPath = ModuleAvailabilityCache::defaultPath();
    if (!registerFromRecord(recordPath))
        registerByProbing(recordPath);
    lookupWinampPlugins();
}

// Registers the modules in the record's order without asking isAvailable, taking version and
// filter texts from the record. An index the factory does not know returns false with the earlier
// entries still registered; registerByProbing clears them.
bool tvModuleManagerImpl::registerFromRecord(const std::string& recordPath) {
    ModuleAvailabilityCache record;
    if (!record.load(recordPath))
        return false;
    // The probe that wrote the record loaded every library with all its symbols bound.
    tvDynamicLibrary::setNamedLibrariesProven(true);
    for (ModuleAvailabilityCache::Module& entry : record.modules) {
        if (entry.input) {
            std::unique_ptr<tvInputModule> module(newInputModule(entry.index));
            if (!module)
                return false;
            registerInput(std::move(module), std::move(entry.version), std::move(entry.filter));
        } else {
            std::unique_ptr<tvOutputModule> module(newOutputModule(entry.index));
            if (!module)
                return false;
            registerOutput(entry.index, std::move(module), std::move(entry.version));
        }
    }
    return true;
}

void tvModuleManagerImpl::registerByProbing(const std::string& recordPath) {
    // A record cut short by a factory that failed leaves nothing behind.
    outputModules.clear();
    // All parallel vectors must be emptied together, or the texts would no longer stand beside
    // their modules.
    inputModules.clear();
    outputIndexByID.clear();
    outputVersions.clear();
    inputVersions.clear();
    inputFilters.clear();
    lowerCaseFilters.clear();

    // Takes back what registerFromRecord may have set before it gave up, since the libraries are
    // now being tried afresh.
    tvDynamicLibrary::setNamedLibrariesProven(false);
    ModuleAvailabilityCache record;
    record.noteStartState();
    for (int index = 0; index < outputFactoryCount; ++index) {
        std::unique_ptr<tvOutputModule> module(newOutputModule(index));
        if (module && module->isAvailable()) {
            std::string version;
            module->getVersionString(version, 0);
            // The record receives copies here, before the next statement moves the version text
            // away.
            record.modules.push_back({false, index, version, {}});
            registerOutput(index, std::move(module), std::move(version));
        }
    }
    for (int index = 0; index < inputFactoryCount; ++index) {
        std::unique_ptr<tvInputModule> module(newInputModule(index));
        if (module && module->isAvailable()) {
            std::string version;
            module->getVersionString(version, 0);
            std::string filter = module->getFilterString();
            record.modules.push_back({true, index, version, filter});
            registerInput(std::move(module), std::move(version), std::move(filter));
        }
    }
    // Saved before the constructor looks for plug-ins, so the record holds factory modules only.
    record.save(recordPath);
}

void tvModuleManagerImpl::registerInput(std::unique_ptr<tvInputModule> module, std::string version,
                                        std::string filter) {
    inputModules.push_back(std::move(module));
    inputVersions.push_back(std::move(version));
    // Must come before the filter is moved from in the next statement.
    lowerCaseFilters.push_back(toLower(filter));
    inputFilters.push_back(std::move(filter));
}

void tvModuleManagerImpl::registerOutput(int index, std::unique_ptr<tvOutputModule> module,
                                         std::string version) {
    // The ID is read while the pointer still holds the module. The map leads from module ID to
    // factory index, which differs from the position in outputModules as soon as one encoder is
    // absent.
    outputIndexByID[module->getModuleID()] = index;
    outputModules.push_back(std::move(module));
    outputVersions.push_back(std::move(version));
}

tvModuleManagerImpl::~tvModuleManagerImpl() {
    // Output modules first, then input modules.
    outputModules.clear();
    inputModules.clear();
    outputIndexByID.clear();
}

void tvModuleManagerImpl::lookupWinampPlugins() {
    // Only the program's own Plugins folder: a folder of downloaded files that happens to be
    // the current one must not get to run code. Without a known program folder there are no
    // plug-ins.
    const std::string programFolder = tvPlatform::getProgramFolder();
    if (programFolder.empty())
        return;
    const std::filesystem::path folder = std::filesystem::path(programFolder) / "Plugins";
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code overloads a missing folder does not throw: the iterator equals end and
    // no plug-in is found. An error while advancing ends the scan with the paths collected so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Separate from the loop's error, so an entry whose type cannot be read is skipped without
        // ending the scan.
        std::error_code typeError;
        // "in_.so" has 6 characters and is left out; "in_x.so" with 7 is the shortest name
        // accepted. The comparison is case-sensitive.
        if (name.size() > 6 && name.compare(0, 3, "in_") == 0 &&
            name.compare(name.size() - 3, 3, ".so") == 0 && it->is_regular_file(typeError))
            paths.push_back(it->path().string());
    }
    // The system lists a folder in no particular order; by name, the list is the same at
    // every start.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        auto library = std::make_shared<tvDynamicLibrary>();
        // A plug-in that does not load is passed over, and the remaining ones are still tried.
        if (!library->load(path.c_str()))
            continue;
        std::unique_ptr<tvWinampPluginInputModule> module(new tvWinampPluginInputModule);
        module->attachPlugin(std::move(library));
        if (module->isAvailable()) {
            std::string version;
            module->getVersionString(version, 0);
            std::string filter = module->getFilterString();
            registerInput(std::move(module), std::move(version), std::move(filter));
        }
    }
}

// Joins the filters as they stand, which works because each pair ends with a bar: "A|*.a|" and
// "B|*.b|" become "A|*.a|B|*.b|". The entry for all patterns is then put in front.
void tvModuleManagerImpl::getCombinedFilterString(std::string& filterstring) {
    std::string all;
    for (const std::string& filter : inputFilters)
        all += filter;

    filterstring = "All Supported Audio Files|" + FilterString::allPatterns(all) + "|" + all;
}

// Works on a module of its own, which the unique_ptr deletes on every return, so the registered
// instances are not opened.
bool tvModuleManagerImpl::getAudioFileInfo(const char* filename, int& length, int& bitrate,
                                           int& samplerate, std::string& errormsg) {
    std::unique_ptr<tvInputModule> module(chooseInputModule(filename));
    if (!module)
        return false;
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    if (module->initInput(filename, settings, trackInfo, samples) < 0) {
        // Copied into the caller's string while the module still exists, because the text belongs
        // to the module.
        errormsg = module->getLastError();
        return false;
    }
    int channels = 0;
    // Values the module does not know keep what the caller passed in. The channel count is
    // required by the call but not handed on.
    module->getInfo(channels, bitrate, length, samplerate);
    module->closeInput();
    return true;
}

int tvModuleManagerImpl::getInputModuleCount() {
    return int(inputModules.size());
}

// Valid indexes run from 0 to getInputModuleCount() - 1, for this and the other input functions
// that take one.
const char* tvModuleManagerImpl::getInputModuleName(int index) {
    return inputModules[size_t(index)]->getModuleName();
}

int tvModuleManagerImpl::getInputModuleID(int index) {
    return inputModules[size_t(index)]->getModuleID();
}

// The pointer leads into the stored string, which does not change after construction.
const char* tvModuleManagerImpl::getInputModuleFilterString(int index) {
    return inputFilters[size_t(index)].c_str();
}

tvInputModule* tvModuleManagerImpl::getInputModuleInstance(int index) {
    return inputModules[size_t(index)].get();
}

int tvModuleManagerImpl::getOutputModuleCount() {
    return int(outputModules.size());
}

// The index is a position among the registered encoders, not a factory index: if probing finds no
// LAME but finds Ogg Vorbis, position 0 is Ogg Vorbis, whose factory index is 1.
const char* tvModuleManagerImpl::getOutputModuleName(int index) {
    return outputModules[size_t(index)]->getModuleName();
}

int tvModuleManagerImpl::getOutputModuleID(int index) {
    return outputModules[size_t(index)]->getModuleID();
}

// Searches inputs before outputs, and the first module with the ID answers. Text 0 comes from the
// stored versions; any other value of special is asked of the module itself.
void tvModuleManagerImpl::getModuleVersionString(std::string& version, int moduleID, int special) {
    for (size_t i = 0; i < inputModules.size(); ++i)
        if (inputModules[i]->getModuleID() == moduleID) {
            if (special == 0)
                version = inputVersions[i];
            else
                inputModules[i]->getVersionString(version, special);
            return;
        }
    for (size_t i = 0; i < outputModules.size(); ++i)
        if (outputModules[i]->getModuleID() == moduleID) {
            if (special == 0)
                version = outputVersions[i];
            else
                outputModules[i]->getVersionString(version, special);
            return;
        }
    // An ID that is not registered gives an empty text.
    version.clear();
}

tvInputModule* tvModuleManagerImpl::chooseInputModule(const char* filename) {
    return pickInputModule(filename, nullptr);
}

tvInputModule* tvModuleManagerImpl::chooseInputModule(const char* filename, InputFile& file) {
    tvInputModule* module = pickInputModule(filename, &file);
    // A CD track's name stands for the track, not for the file of that name.
    if (module && !tvCDReadoutModule::isTrackName(filename))
        module->readFrom(&file);
    return module;
}

// Decides by track name, then by content, then by extension; within the last two the first
// registered match wins. A null file makes each module open the name itself for its content check.
tvInputModule* tvModuleManagerImpl::pickInputModule(const char* filename, InputFile* file) {
    if (!filename)
        return nullptr;
    // CD tracks are read whether or not a drive library was found at start-up.
    if (tvCDReadoutModule::isTrackName(filename))
        return newInputModule(cdReadoutFactoryIndex);
    // The registered instance only does the check; the caller receives a clone, so the registered
    // one stays free for the next file.
    for (const auto& module : inputModules)
        if (file ? module->claimsFile(filename, *file) : module->claimsFile(filename))
            return module->cloneModule();

    const std::string name = filename;
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder name: in "music.d/track" the dot is at 5 and
    // the slash at 7, so there is no extension. In "a/b.MP3" the dot at 3 follows the slash at 1,
    // and the extension becomes ".mp3".
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
        return nullptr;
    const std::string extension = toLower(name.substr(dot));

    // Both sides are in lower case here, so the case of the file's extension does not matter.
    for (size_t i = 0; i < inputModules.size(); ++i)
        if (FilterString::listsExtension(lowerCaseFilters[i], extension))
            return inputModules[i]->cloneModule();
    return nullptr;
}

// Builds a new module through the factory index remembered for the ID. An encoder that was not
// registered gives null, even though the factory could still construct it.
tvOutputModule* tvModuleManagerImpl::getOutputModule(int moduleID) {
    const bool registered =
        std::any_of(outputModules.begin(), outputModules.end(),
                    [moduleID](const auto& module) { return module->getModuleID() == moduleID; });
    const auto it = outputIndexByID.find(moduleID);
    if (!registered || it == outputIndexByID.end())
        return nullptr;
    return newOutputModule(it->second);
}

void tvModuleManagerImpl::finishOpenSequences() {
    // Called on the class, so it needs no encoder instance and works whether or not that encoder
    // is registered.
    tvLameOutputModule::finishSavedEncoder();
}

tvModuleManager* createModuleManager() {
    return new tvModuleManagerImpl;
}
