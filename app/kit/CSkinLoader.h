#pragma once

#include <QPalette>
#include <QString>

// Applies a skin: an XML file of colours by palette role and an optional style sheet.
//   <skin name="Thume">
//     <color role="Window">#e8edf2</color> ...
//     <styleSheet>...</styleSheet>
//   </skin>
// Applying sets the application's palette and style sheet; releasing restores the look
// the program started with.
class CSkinLoader {
public:
    // False, changing nothing, when the file is missing or not a skin.
    static bool apply(const QString& skinFile);
    static void release();
};
