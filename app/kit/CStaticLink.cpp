#include "CStaticLink.h"

#include "CDesktopOpener.h"

CStaticLink::CStaticLink(const QString& text, const QUrl& target, QWidget* parent)
    : QLabel(parent), link(target) {
    setTextFormat(Qt::RichText);
    setText(QString("<a href=\"%1\">%2</a>")
                .arg(target.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped()));
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setCursor(Qt::PointingHandCursor);
    setToolTip(target.toString());
    // The label opens the link itself, so that every opening goes through one place.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, [this] { CDesktopOpener::open(link); });
}
