#pragma once

#include <QLabel>
#include <QUrl>

// A label drawn as a link that opens its target with the desktop's default application
// when clicked.
class CStaticLink : public QLabel {
    Q_OBJECT
public:
    CStaticLink(const QString& text, const QUrl& target, QWidget* parent = nullptr);

    QUrl target() const { return link; }

private:
    QUrl link;
};
