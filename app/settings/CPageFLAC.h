#pragma once

#include "kit/CResizablePage.h"

// The FLAC encoder's compression level and verification.
class CPageFLAC : public CResizablePage {
    Q_OBJECT
public:
    CPageFLAC();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void showReading();
};
