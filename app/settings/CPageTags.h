#pragma once

#include "kit/CResizablePage.h"

// Whether the source files' tags and pictures travel into the output, and which ID3v2
// version MP3 and AAC files get them in.
class CPageTags : public CResizablePage {
    Q_OBJECT
public:
    CPageTags();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void enableCopyOptions(bool copy);
};
