#include "tvConversionBatch.h"

#include "SettingsVariable.h"
#include "tvEncoderInterface.h"
#include "tvModuleManagerImpl.h"
#include "tvSettingsManager.h"

#include <chrono>
#include <thread>

tvConversionBatch::tvConversionBatch(tvModuleManager* moduleManager,
                                     tvSettingsManager* settingsManager)
    : encoder(createEncoder()), moduleManager(moduleManager), settingsManager(settingsManager) {
    encoder->setModuleManager(moduleManager);
    encoder->setSettingsManager(settingsManager);
}

tvConversionBatch::~tvConversionBatch() {
    stop();
}

void tvConversionBatch::setErrorHandler(tvErrorHandler* handler) {
    encoder->setErrorHandler(handler);
}

void tvConversionBatch::startFile() {
    if (index >= files.size())
        return;
    // A gapless MP3 sequence of an earlier batch that ended early must not run into this one.
    // The manager, like the job's, is always a tvModuleManagerImpl.
    if (index == 0 && moduleManager)
        static_cast<tvModuleManagerImpl*>(moduleManager)->finishOpenSequences();
    if (settingsManager)
        settingsManager->setValue(SettingsID::isLastFile, index + 1 >= files.size() ? 1 : 0);
    encoder->setInputFilename(files[index].c_str());
    encoder->setOutputPath(options.outputPath.c_str());
    encoder->setOutputModuleIndex(options.outputModuleIndex);
    encoder->setOverwriteExisting(options.overwriteExisting);
    if (!options.playlistName.empty())
        encoder->setOutputPlaylistFilename(options.playlistName.c_str());
    encoder->startEncoding();
    encoder->setThreadPriority(options.threadPriority);
    if (fileStarted)
        fileStarted(index);
}

bool tvConversionBatch::poll() {
    if (finished || index >= files.size())
        return false;
    if (encoder->isRunning())
        return true;
    lastResult = encoder->getError();
    if (fileEnded)
        fileEnded(index, lastResult);
    ++index;
    if (index < files.size() && lastResult >= 0) {
        startFile();
        return true;
    }
    finished = true;
    return false;
}

void tvConversionBatch::stop() {
    encoder->stopEncoding();
    while (encoder->isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
