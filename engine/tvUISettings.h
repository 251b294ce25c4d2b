#pragma once

#include "SideFiles.h"
#include "tvSettingsManager.h"

#include <string>
#include <vector>

class tvModuleManager;

// The application's user-interface settings; one instance, theUISettings.
class tvUISettings {
public:
    std::vector<std::string> inputFiles;      // paths of the current conversion batch
    std::string outputPath;                   // output folder
    bool overwriteExisting = true;            // replace existing output files
    int outputModuleIndex = 0;                // index in the module manager's output list
    int threadPriority = 0;                   // priority level handed to the job
    std::string cdRipFolder;                  // folder for ripped CD tracks
    tvSettingsManager settingsManager;        // the application's settings variables
    tvModuleManager* moduleManager = nullptr; // created and owned by the main window
    bool openOutputFolderWhenDone = true;     // open the output folder after a batch
    // Added: output names from tags (empty: the input's base name), the base of the mirrored
    // tree (empty: the deepest folder common to the batch) and the side files to copy.
    std::string namePattern;
    std::string treeBase;
    std::string sideFilePatterns = SideFiles::defaultPatterns;
    // Every file of the source list when a conversion starts: no output replaces one.
    std::vector<std::string> listedFiles;
    // Added for the CD ripper: the drive's read offset in samples (either sign), reading each
    // track twice to compare CRCs, checking the tracks against AccurateRip, a log and cue
    // sheet beside the files, the output module of a rip (the described wave files by
    // default) and the addresses of the online services.
    int cdReadOffset = 0;
    bool cdTestAndCopy = false;
    bool cdAccurateRip = false;
    bool cdRipLog = false;
    int cdRipModuleID = 3; // the wave output
    std::string accurateRipServer = "http://www.accuraterip.com/accuraterip";
    std::string musicBrainzServer = "https://musicbrainz.org";
    std::string gnudbServer = "https://gnudb.gnudb.org";
    std::string coverArtServer = "https://coverartarchive.org";
};

extern tvUISettings theUISettings;
