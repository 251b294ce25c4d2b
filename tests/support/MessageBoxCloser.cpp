/*
 * A 20 ms timer, which also fires inside a message box's own event loop, answers the active box
 * with Ok.
 */
#include "MessageBoxCloser.h"

#include <QApplication>
#include <QMessageBox>

MessageBoxCloser::MessageBoxCloser() {
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    timer.start();
}
