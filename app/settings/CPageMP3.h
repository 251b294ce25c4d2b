/*
 * Clicks reach OnBitrate and OnQuality, which both switch the control groups through
 * enableBitrate; OnOK stores the whole page.
 */
#pragma once

#include "kit/CResizablePage.h"

// The LAME MP3 encoder's settings variables.
class CPageMP3 : public CResizablePage {
    Q_OBJECT
public:
    CPageMP3();

    void OnOK() override;
    void OnBitrate();
    void OnQuality();

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void enableBitrate(bool bitrate);
};
