#pragma once

#include "kit/CResizablePage.h"

// The Ogg Vorbis encoder's mode, base quality and bit rates. The mode buttons write their
// variables at once; the rest is stored on OK.
class CPageOGG : public CResizablePage {
    Q_OBJECT
public:
    CPageOGG();

    void OnOK() override;

    // Saves the bit rates of the mode being left (unless initialising), stores the new
    // mode and switches the control groups.
    void applyMode(int mode, bool initialising);

    // The reading beside the slider ("Quality: 4.00") and its bit-rate estimate.
    static QString QualityText(int position);
    static QString BitrateText(int position);

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void showReading();
    void OnNominalChanged();
    void saveBitrates(int mode);
    void enableGroup(std::initializer_list<int> ids, bool on);
};
