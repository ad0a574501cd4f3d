// Helpers shared by the tests of the machine-parameters dialogs.
#pragma once

#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QList>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>

#include "support/message_log.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

template <class Widget>
Widget* Control(const QWidget& dialog, const char* id) {
    return dialog.findChild<Widget*>(QString::fromLatin1(id));
}

// Object names of the widgets that Tab visits, from the first one on.
inline QStringList TabOrder(const QWidget& dialog, const char* first) {
    QStringList names;
    QWidget* start = Control<QWidget>(dialog, first);
    QWidget* w = start;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w != &dialog) names << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    return names;
}

inline void ReplaceText(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

inline void ClickButton(const QWidget& dialog, const char* id) {
    QTest::mouseClick(Control<QPushButton>(dialog, id), Qt::LeftButton);
}

// Plays the operator while modal dialogs run their own event loops: each
// step acts on the modal dialog of the given object name when it shows up.
// A modal dialog that no step expects is recorded and rejected, so a test
// never hangs on it; message boxes that a MessageLog answers are its own.
class ModalDriver {
public:
    struct Step {
        QString dialog;
        std::function<void(QDialog&)> act;
    };

    explicit ModalDriver(std::vector<Step> steps) : m_steps(std::move(steps)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }

    QStringList seen;        // object names of the dialogs acted on, in order
    QStringList unexpected;  // dialogs that no step was waiting for
    bool Finished() const { return m_next == m_steps.size(); }

private:
    void Poll() {
        if (m_actionPending) return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A dialog whose own action is still running (waiting in a message
        // box, or about to close) is left alone.
        if (!dialog || !dialog->isVisible() || m_acting.contains(dialog) ||
            dialog->property(MessageLog::kAnswered).toBool())
            return;
        if (m_next < m_steps.size() && dialog->objectName() == m_steps[m_next].dialog) {
            seen << dialog->objectName();
            // The action runs outside this timer's slot: Qt does not fire a
            // timer again while its slot runs, and an action may open a
            // further modal dialog that the next step has to answer.
            m_actionPending = true;
            QTimer::singleShot(0, &m_timer, [this, step = m_next++, target = QPointer<QDialog>(dialog)] {
                m_actionPending = false;
                if (!target) return;
                m_acting << target.data();
                m_steps[step].act(*target);
                m_acting.removeOne(target.data());
            });
            return;
        }
        unexpected << dialog->objectName();
        dialog->reject();
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_actionPending = false;
    QList<QDialog*> m_acting;
    QTimer m_timer;
};
