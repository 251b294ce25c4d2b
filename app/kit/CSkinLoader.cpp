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

std::optional<QPalette>& startingPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

bool CSkinLoader::apply(const QString& skinFile) {
    QFile file(skinFile);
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
        if (!colour.isValid())
            return false;
        for (const RoleName& entry : roleNames)
            if (child.attribute("role") == QLatin1String(entry.name)) {
                palette.setColor(entry.role, colour);
                anyColour = true;
            }
    }
    if (!anyColour)
        return false;
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheet);
    return true;
}

void CSkinLoader::release() {
    if (!startingPalette())
        return;
    QApplication::setPalette(*startingPalette());
    qApp->setStyleSheet(QString());
}
