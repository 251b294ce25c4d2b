#pragma once

#include "kit/CResizablePage.h"

// The wave encoder's sample format, file format and header choices.
class CPageWAV : public CResizablePage {
    Q_OBJECT
public:
    CPageWAV();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;
};
