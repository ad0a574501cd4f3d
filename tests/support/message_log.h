// Plays the operator at the program's message boxes in the GUI tests: while a
// MessageLog lives, every message box that opens is recorded and answered
// with OK, so the real box is shown and no test waits on it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class MessageLog : public QObject {
public:
    // Set on the boxes this log answers, so that other drivers leave them alone.
    static constexpr const char* kAnswered = "answeredByMessageLog";

    MessageLog() { qApp->installEventFilter(this); }
    ~MessageLog() override { qApp->removeEventFilter(this); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() == QEvent::Show && box && !box->property(kAnswered).toBool()) {
            box->setProperty(kAnswered, true);
            messages << box->text();
            // Answered once the box's own event loop runs.
            QTimer::singleShot(0, box, [target = QPointer<QMessageBox>(box)] {
                if (target && target->button(QMessageBox::Ok)) target->button(QMessageBox::Ok)->click();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};
