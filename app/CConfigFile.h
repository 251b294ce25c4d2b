#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// The contents of Config.xml, read from its bytes alone: no files, no program values. The
// application object reads the file and applies what this finds; a fuzzer feeds it anything.
class CConfigFile {
public:
    // What a file says; a value it does not mention stays unset.
    struct Values {
        std::optional<int> skinType;
        std::optional<QString> outputFolder;
        std::optional<QString> shellTreeDirectry;
        std::optional<int> isPlaySound;
        std::optional<QString> soundPath;
        std::optional<QString> cdRipFolder;
        // The CD ripper's options and service addresses, by element name ("CDReadOffset" ...).
        std::map<QString, QString> ripValues;
    };

    enum class Outcome {
        Damaged,          // empty, too large, too deeply nested or not well-formed
        OtherApplication, // the root's App attribute names another program: nothing read
        Read,
    };

    // The file holds a handful of values three levels deep. Deeper documents are refused
    // before a DOM is built: a file of many thousand nested elements overflows the stack of
    // the DOM parser or takes minutes, while start-up holds the single-instance lock.
    static constexpr int deepestNesting = 8;
    static constexpr qint64 largestSize = 1024 * 1024;

    // The value of the root's App attribute that a file of this program carries.
    static const char* const applicationName;

    // Whether no element lies deeper than deepestNesting (the root is level 1). Reading stops
    // at the first element too deep; a document that is not well-formed is not refused here.
    static bool isNestingShallow(const QByteArray& bytes);

    // Checks and parses the bytes; on Read, values holds what the file mentions, later
    // elements overriding earlier ones.
    static Outcome read(const QByteArray& bytes, Values& values);
};
