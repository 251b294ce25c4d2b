#pragma once

#include "TagFormat.h"
#include "tvModuleBase.h"

class TagSet;
class tvSettingsManager;
class tvTrackInfo;
class tvSampleContainer;

// An encoder. Calling order for one file: prepareOutput, getOutputExtension, initOutput,
// getDescription, encodeSamples for every block, doneOutput.
class tvOutputModule : public tvModuleBase {
public:
    using tvModuleBase::tvModuleBase;

    // The extension of the file to write, without the dot; may depend on prepareOutput.
    virtual const char* getOutputExtension() = 0;
    // Reads the settings that decide the extension.
    virtual void prepareOutput(tvSettingsManager& mgr);
    // Creates the output file and declares the wanted sample format. 0 or negative.
    virtual int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                           tvSampleContainer& samples) = 0;
    // Encodes the block the container holds; negative on error.
    virtual int encodeSamples(tvSampleContainer& samples) = 0;
    // Flushes and closes the output file.
    virtual void doneOutput() = 0;
    // True when the last doneOutput could not write the end of the file (buffered bytes, the
    // encoder's final flush, tags); getLastError says why. Such a file is incomplete, so the
    // job does not count it as converted.
    virtual bool finishFailed();
    // The tag container of the file this module writes with the prepared settings, into which
    // the job writes the source's tags after doneOutput; none for files without tags.
    virtual TagFormat::Kind getTagFormat();
    // The source's full tags, for modules that write them into the stream themselves (set
    // before initOutput; null when tags are not copied). Not owned; outlives the file.
    void setSourceTags(const TagSet* tags, bool withPictures);

protected:
    const TagSet* sourceTags = nullptr;
    bool sourcePictures = true;
};
