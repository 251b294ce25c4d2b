#pragma once

#include "kit/CResizablePage.h"

// The output folder, the end-of-job options and the end sound.
class CPageGeneral : public CResizablePage {
    Q_OBJECT
public:
    CPageGeneral();

    void OnOK() override;

    void OnBrowseOutputFolder();
    void OnBrowseSoundFile();
    void OnPlaySound();

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void enableSoundFile(bool on);
};
