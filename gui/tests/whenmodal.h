#pragma once
// Answers a real modal dialog from inside its own event loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kelvox {

// Runs `answer` on the next modal dialog to open other than `besides`, once
// it is up. The watch ends once it has answered, or when the returned timer
// is deleted.
inline QTimer* whenmodal(std::function<void(QWidget*)> answer, QWidget* besides = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, besides] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == besides) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
    return timer;
}

}  // namespace kelvox
