#pragma once

#include "kit/CResizablePage.h"

// The Opus encoder's bit rate, bit-rate mode and complexity.
class CPageOpus : public CResizablePage {
    Q_OBJECT
public:
    CPageOpus();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void showReading();
};
