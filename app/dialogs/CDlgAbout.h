#pragma once

#include <QDialog>

class CColorButton;
class CStaticLink;
class QLabel;

// The About dialog: the program's picture, name and version, the MP3 encoder's credit and
// links to the maker's home page and support address.
class CDlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit CDlgAbout(QWidget* parent = nullptr);

    QLabel* picture() const { return image; }
    CStaticLink* acknowledgmentLink() const { return acknowledgment; }
    CStaticLink* homepageLink() const { return homepage; }
    CStaticLink* mailLink() const { return mail; }
    QLabel* versionLine() const { return version; }
    QLabel* noticeLine() const { return notice; }
    CColorButton* okButton() const { return ok; }

private:
    QLabel* image = nullptr;
    CStaticLink* acknowledgment = nullptr;
    CStaticLink* homepage = nullptr;
    CStaticLink* mail = nullptr;
    QLabel* version = nullptr;
    QLabel* notice = nullptr;
    CColorButton* ok = nullptr;
};
