#include "OutputPlan.h"

#include "OutputNaming.h"
#include "SettingsVariable.h"
#include "TagSet.h"
#include "tvCDReadoutModule.h"
#include "tvPlatform.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Any directory entry counts, a dangling symbolic link too.
bool entryExists(const std::string& name) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(name, ec));
}

// One spelling for one file, so that names through links or "." meet.
std::string identityOf(const std::string& name) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(name, ec);
    return ec ? fs::path(name).lexically_normal().string() : canonical.string();
}

std::string folderOf(const std::string& file) {
    return fs::path(file).lexically_normal().parent_path().string();
}

// The input's folder below base; empty when it is base itself or lies outside it.
std::string relativeFolder(const std::string& input, const std::string& base) {
    if (base.empty())
        return "";
    const fs::path relative = fs::path(folderOf(input)).lexically_relative(base);
    const std::string text = relative.string();
    if (text.empty() || text == "." || text.rfind("..", 0) == 0)
        return "";
    return text;
}

// The existing output is at least as new as its source; unknown times count as newer, so
// that nothing is replaced on a guess.
bool outputIsNewer(const std::string& output, const std::string& input) {
    std::error_code outputError, inputError;
    const auto outputTime = fs::last_write_time(output, outputError);
    const auto inputTime = fs::last_write_time(input, inputError);
    return outputError || inputError || outputTime >= inputTime;
}

} // namespace

std::string OutputPlan::numbered(const std::string& name, int number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= (slash == std::string::npos ? 0 : slash + 1))
        return name + suffix;
    return OutputNaming::withExtension(name.substr(0, dot), suffix, name.substr(dot + 1));
}

std::string OutputPlan::commonFolder(const std::vector<std::string>& inputs) {
    if (inputs.empty())
        return "";
    fs::path common = folderOf(inputs.front());
    for (const std::string& input : inputs) {
        const fs::path folder = folderOf(input);
        fs::path shared;
        auto a = common.begin(), b = folder.begin();
        for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common.string();
}

std::vector<OutputPlan::Entry> OutputPlan::make(const std::vector<std::string>& inputs,
                                                const Settings& settings, const TagSource& tagsOf) {
    std::string folder = settings.outputFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string base = settings.treeBase.empty()
                           ? commonFolder(inputs)
                           : fs::path(settings.treeBase).lexically_normal().string();
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();

    // Names already spoken for: every input, then every planned output.
    std::set<std::string> taken;
    for (const std::string& input : inputs)
        taken.insert(identityOf(input));

    std::set<std::string> isProtected;
    for (const std::string& file : settings.protectedFiles)
        isProtected.insert(identityOf(file));

    std::vector<Entry> plan;
    for (const std::string& input : inputs) {
        Entry entry;
        entry.input = input;
        const std::string below = relativeFolder(input, base);
        const std::string outputFolder =
            settings.mirrorTree && !below.empty() ? folder + below + "/" : folder;
        if (settings.pattern.empty()) {
            entry.output = OutputNaming::plainName(outputFolder, input, settings.extension);
            // The plain name of a file converted into its own folder and format is the file
            // itself: it gets the extension once more, as a single job names it.
            if (entryExists(entry.output) && tvPlatform::isSameFile(input, entry.output))
                entry.output = input + "." + settings.extension;
        } else {
            TagSet tags;
            if (tagsOf)
                tagsOf(input, tags);
            const std::string path =
                OutputNaming::fromPattern(settings.pattern, tags, input, below);
            entry.output = OutputNaming::withExtension(outputFolder + path, "", settings.extension);
        }

        const bool keepBoth = settings.existingOutput == ExistingOutput::keepBoth;
        const std::string first = entry.output;
        for (int number = 2;
             taken.count(identityOf(entry.output)) || (keepBoth && entryExists(entry.output));
             ++number)
            entry.output = numbered(first, number);
        taken.insert(identityOf(entry.output));

        const bool exists = entryExists(entry.output);
        if (exists && isProtected.count(identityOf(entry.output))) {
            entry.skip = true;
            entry.overwrite = false;
            entry.isProtected = true;
            plan.push_back(entry);
            continue;
        }
        switch (settings.existingOutput) {
        case ExistingOutput::skip:
            entry.skip = exists;
            entry.overwrite = false;
            break;
        case ExistingOutput::keepBoth:
            entry.overwrite = false;
            break;
        case ExistingOutput::newer:
            entry.skip = exists && outputIsNewer(entry.output, input);
            break;
        default:
            break;
        }
        // A CD track's real file is known only once it is opened; its plain name is left to
        // the job, which takes the marks of the temporary file out of it.
        entry.nameGiven = !(settings.pattern.empty() && entry.output == first &&
                            tvCDReadoutModule::isTrackName(input.c_str()));
        plan.push_back(entry);
    }
    return plan;
}
