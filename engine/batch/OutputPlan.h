#pragma once

#include <functional>
#include <string>
#include <vector>

class TagSet;

// Where each input of a batch goes before anything is converted: its output name (plain or
// from a pattern, under the mirrored source tree when wanted), numbered when it meets
// another name of the batch, and whether the existing-output rule skips it. No two inputs
// of a batch get one output, and no output is an input of the batch.
class OutputPlan {
public:
    struct Settings {
        std::string outputFolder; // the batch's output folder
        std::string extension;    // the output module's
        std::string pattern;      // empty: the input's base name
        bool mirrorTree = false;  // outputs under their input's folder relative to the base
        std::string treeBase;     // empty: the deepest folder common to the inputs
        int existingOutput = 0;   // an ExistingOutput value
        // Files no output may replace, whatever the rule (the window's listed files).
        std::vector<std::string> protectedFiles;
    };

    struct Entry {
        std::string input;
        std::string output;
        bool skip = false;        // the existing output stays; nothing is converted
        bool overwrite = true;    // what the job may do should the output exist when it runs
        bool nameGiven = false;   // false: the job makes the plain name itself (CD tracks)
        bool isProtected = false; // skipped because the output is a protected file
    };

    // Fills a file's tags for a pattern.
    using TagSource = std::function<void(const std::string& input, TagSet& tags)>;

    static std::vector<Entry> make(const std::vector<std::string>& inputs, const Settings& settings,
                                   const TagSource& tagsOf);

    // The deepest folder that holds every input, however deep.
    static std::string commonFolder(const std::vector<std::string>& inputs);

    // name with " (number)" before its extension.
    static std::string numbered(const std::string& name, int number);
};
