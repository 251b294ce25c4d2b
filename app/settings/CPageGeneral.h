#pragma once

#include "kit/CResizablePage.h"

// The output folder, the end-of-job options and the end sound; below them how outputs are
// named, what happens to existing outputs, side files and the source after success.
class CPageGeneral : public CResizablePage {
    Q_OBJECT
public:
    CPageGeneral();

    void OnOK() override;

    void OnBrowseOutputFolder();
    void OnBrowseSoundFile();
    void OnPlaySound();

    // The file whose tags the name preview shows (the list's selection); empty for none.
    void SetPreviewFile(const QString& path) { previewFile = path; }
    // The output path the current choices give the preview file, relative to the output
    // folder when it lies there; empty when there is no file.
    QString PreviewPath() const;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    void enableSoundFile(bool on);
    void updatePreview();
    // The described overwrite switch and the existing-output list show one choice.
    void onOverwriteClicked(bool on);
    void onExistingChosen(int index);

    QString previewFile;
};
