// Answering the application's own file dialog as a person does: type a path
// into its focused name box and press Return, or press Escape. The keys go to
// the widget that holds the keyboard focus.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <optional>

namespace tendaro::test {

// The file dialog on screen, if one is.
inline QFileDialog* shownFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Types `path` into the shown file dialog and presses Return, or presses
// Escape without a path. False when no dialog is shown or its name box does
// not hold the focus.
[[nodiscard]] inline bool answerFileDialog(const std::optional<QString>& path)
{
    QFileDialog* dialog = shownFileDialog();
    if (dialog == nullptr) {
        return false;
    }
    // What it queued on opening (the focus among it) runs first.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    auto* nameBox = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (nameBox == nullptr || nameBox->window() != dialog) {
        return false;
    }
    if (path) {
        QTest::keyClicks(nameBox, *path);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
        QTest::keyClick(nameBox, Qt::Key_Escape);
    }
    return true;
}

} // namespace tendaro::test
