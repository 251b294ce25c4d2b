/*
 * Turns the bytes of a configuration file into optional values without touching files or program
 * state. The read checks size and nesting before the DOM parser may build a tree, then the root's
 * App attribute, and only then walks the Setting elements. On an outcome other than Read, values
 * stays as it was passed in.
 */
#include "CConfigFile.h"

#include <QDomDocument>
#include <QXmlStreamReader>

#include <climits>
#include <cstdlib>

const char* const CConfigFile::applicationName = "Vornic Audio Converter";

namespace {

// C atoi rules: leading blanks, a sign, digits; no digits gives 0.
int atoiText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    // A long can be wider than an int, so the result is clamped: 3000000000 becomes 2147483647
    // instead of wrapping to a negative number.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

} // namespace

bool CConfigFile::isNestingShallow(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    // The DOM reads without namespace processing; reading alike, this pass sees every element
    // the DOM would build (an undeclared prefix would otherwise end this pass early).
    xml.setNamespaceProcessing(false);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // With a limit of 8, the ninth open element ends the pass. Siblings do not add up,
            // since each end element lowers the depth again.
            if (++depth > deepestNesting)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

CConfigFile::Outcome CConfigFile::read(const QByteArray& bytes, Values& values) {
    QDomDocument document;
    if (bytes.isEmpty() || bytes.size() > largestSize || !isNestingShallow(bytes) ||
        !document.setContent(bytes))
        return Outcome::Damaged;
    const QDomElement root = document.documentElement();
    // A root without an App attribute is accepted; only a differing name is turned away.
    if (root.hasAttribute("App") && root.attribute("App") != QLatin1String(applicationName))
        return Outcome::OtherApplication;
    for (QDomElement setting = root.firstChildElement(); !setting.isNull();
         setting = setting.nextSiblingElement()) {
        if (setting.tagName() != "Setting")
            continue;
        for (QDomElement value = setting.firstChildElement(); !value.isNull();
             value = value.nextSiblingElement()) {
            // CDRipFolder is compared before the general CD prefix, so it does not land in
            // ripValues. Names that match nothing are dropped.
            const QString name = value.tagName();
            const QString text = value.text();
            if (name == "SkinType")
                values.skinType = atoiText(text);
            else if (name == "OutputFolder")
                values.outputFolder = text;
            else if (name == "ShellTreeDirectry")
                values.shellTreeDirectry = text;
            else if (name == "IsPlaySound")
                values.isPlaySound = atoiText(text);
            else if (name == "SoundPath")
                values.soundPath = text;
            else if (name == "CDRipFolder")
                values.cdRipFolder = text;
            else if (name.startsWith("CD") || name.endsWith("Server"))
                values.ripValues[name] = text;
        }
    }
    return Outcome::Read;
}
