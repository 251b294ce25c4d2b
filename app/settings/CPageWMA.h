#pragma once

#include "kit/CResizablePage.h"

// The WMA encoder's bit-rate mode, bit rate and quality.
class CPageWMA : public CResizablePage {
    Q_OBJECT
public:
    CPageWMA();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;
};
