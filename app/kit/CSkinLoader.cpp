/*
 * Reads an XML skin, lays its colours over the palette the application started with, and installs
 * palette and style sheet together. The starting palette is captured once and kept in a
 * function-local static, so a second skin builds on the original look and not on the first skin,
 * and release() can bring that look back. Colours and style sheet are gathered in locals, and the
 * application is touched after the whole document has been accepted.
 */
#include "CSkinLoader.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>

#include <optional>

namespace {

struct RoleName {
    const char* name;
    QPalette::ColorRole role;
};

const RoleName roleNames[] = {
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
    {"Shadow", QPalette::Shadow},
    {"Link", QPalette::Link},
};

constexpr qint64 largestSkinFile = 256 * 1024;

// Text roles and the face they are drawn on: disabled text is drawn halfway to its face.
struct TextOnFace {
    QPalette::ColorRole text;
    QPalette::ColorRole face;
};

const TextOnFace textRoles[] = {
    {QPalette::WindowText, QPalette::Window},
    {QPalette::Text, QPalette::Base},
    {QPalette::ButtonText, QPalette::Button},
};

QColor halfway(const QColor& from, const QColor& to) {
    return QColor((from.red() + to.red()) / 2, (from.green() + to.green()) / 2,
                  (from.blue() + to.blue()) / 2);
}

// Empty until apply() first accepts a root element, which is how release() knows that there is
// nothing to restore.
std::optional<QPalette>& startingPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

bool CSkinLoader::apply(const QString& skinFile) {
    QFile file(skinFile);
    // The size limit comes before reading, so an oversized file is never parsed. A missing file
    // reports size 0 and fails at open() instead.
    if (file.size() > largestSkinFile || !file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(&file) || document.documentElement().tagName() != "skin")
        return false;

    if (!startingPalette())
        startingPalette() = QApplication::palette();
    QPalette palette = *startingPalette();
    QString styleSheet;
    bool anyColour = false;
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == "styleSheet") {
            styleSheet = child.text();
            continue;
        }
        if (child.tagName() != "color")
            continue;
        const QColor colour(child.text().trimmed());
        // One unreadable colour rejects the whole skin, even when earlier ones were good; those
        // went into the local palette alone.
        if (!colour.isValid())
            return false;
        // A colour is the skin's active and inactive look; disabled text is derived below,
        // or disabled controls would look like enabled ones.
        for (const RoleName& entry : roleNames)
            if (child.attribute("role") == QLatin1String(entry.name)) {
                // Without a colour group this sets active, inactive and disabled alike, so the
                // disabled text roles must be overwritten after the loop.
                palette.setColor(entry.role, colour);
                anyColour = true;
            }
    }
    if (!anyColour)
        return false;
    // Runs after the loop because a text colour may come before its face in the file. Black text
    // on a white face gives (0 + 255) / 2 = 127 in each channel, a middle grey.
    for (const TextOnFace& pair : textRoles)
        palette.setColor(QPalette::Disabled, pair.text,
                         halfway(palette.color(QPalette::Active, pair.text),
                                 palette.color(QPalette::Active, pair.face)));
    QApplication::setPalette(palette);
    // A skin without a style sheet passes an empty string here, which clears the sheet of the skin
    // before it.
    qApp->setStyleSheet(styleSheet);
    return true;
}

void CSkinLoader::release() {
    if (!startingPalette())
        return;
    QApplication::setPalette(*startingPalette());
    qApp->setStyleSheet(QString());
}
