#include "CDlgAbout.h"

#include "AppResources.h"

#include "kit/CColorButton.h"
#include "kit/CDialogUnits.h"
#include "kit/CStaticLink.h"

#include <QLabel>
#include <QPixmap>

#include <algorithm>

namespace {

const char* const productName = "Vornic Audio Converter";
const char* const encoderSite = "https://lame.sourceforge.io/";
const char* const makerSite = "https://vornic.example.org/";
const char* const supportMail = "support@vornic.example.org";

} // namespace

CDlgAbout::CDlgAbout(QWidget* parent) : QDialog(parent) {
    RegisterAppResources();
    setWindowTitle(QString("About ") + productName);
    const CDialogUnits units(font());
    const QSize client = units.size(234, 158);
    setFixedSize(client);

    // The picture keeps its own size, centred in a band as wide as the dialog where the
    // template places it.
    const QPixmap art(":/bitmaps/about.png");
    image = new QLabel(this);
    image->setPixmap(art);
    image->setAlignment(Qt::AlignCenter);
    const QRect pictureBox = units.rect(2, 1, 219, 94);
    image->setGeometry(0, pictureBox.top(), client.width(),
                       std::max(pictureBox.height(), art.height()));

    acknowledgment =
        new CStaticLink("Acknowledgments : LAME codec for MP3 encoding", QUrl(encoderSite), this);
    homepage =
        new CStaticLink(QString("Vornic Software homepage : ") + QString(makerSite).chopped(1),
                        QUrl(makerSite), this);
    mail = new CStaticLink(QString("Mail to : ") + supportMail,
                           QUrl(QString("mailto:") + supportMail), this);
    version = new QLabel("Vornic Audio Converter Version 1.2", this);
    notice = new QLabel("Copyright (C) Vornic Software", this);

    // Texts keep their template place; a text wider than its template box (this desktop's
    // font may be wider) grows to the right rather than being cut off.
    auto place = [&](QLabel* label, int x, int y, int width, int height) {
        QRect box = units.rect(x, y, width, height);
        const int room = client.width() - units.x(4) - box.left();
        box.setWidth(std::min(std::max(box.width(), label->sizeHint().width()), room));
        box.setHeight(std::max(box.height(), label->sizeHint().height()));
        label->setGeometry(box);
    };
    place(acknowledgment, 8, 98, 165, 8);
    place(homepage, 8, 108, 166, 8);
    place(mail, 8, 118, 109, 8);
    place(version, 8, 128, 131, 8);
    place(notice, 8, 138, 131, 8);

    ok = new CColorButton("OK", this);
    ok->setGeometry(units.rect(166, 129, 50, 16));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
