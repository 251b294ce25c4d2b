#pragma once

#include "kit/CResizablePage.h"

// The folder the Rip Audio CD dialog writes its tracks to.
class CPageRipCD : public CResizablePage {
    Q_OBJECT
public:
    CPageRipCD();

    void OnOK() override;
    void OnBrowse();

protected:
    void BuildControls() override;
    void OnInitDialog() override;
};
