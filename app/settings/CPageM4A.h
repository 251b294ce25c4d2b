#pragma once

#include "kit/CResizablePage.h"

// The M4A encoder's codec, and for AAC its bit rate or quality.
class CPageM4A : public CResizablePage {
    Q_OBJECT
public:
    CPageM4A();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    // The AAC settings mean nothing to Apple Lossless.
    void enableAac();
};
