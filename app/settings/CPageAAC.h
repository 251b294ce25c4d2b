#pragma once

#include "kit/CResizablePage.h"

// The AAC encoder's settings variables.
class CPageAAC : public CResizablePage {
    Q_OBJECT
public:
    CPageAAC();

    void OnOK() override;
    void OnAuto();

    // The readings beside the quality slider: "Quality: 100" and "(~62 Kbps/ch)".
    static QString QualityText(int position);
    static QString BitrateText(int position);

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void showReading();
    void enableCutoff();
};
