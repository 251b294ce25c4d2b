#pragma once

#include "kit/CResizablePage.h"

// Whether conversions measure loudness and write ReplayGain tags (track, or track and album),
// which files make an album, and whether the audio is normalised instead.
class CPageReplayGain : public CResizablePage {
    Q_OBJECT
public:
    CPageReplayGain();

    void OnOK() override;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    // The album choice means something only when an album gain is wanted.
    void enableAlbumChoice();
};
