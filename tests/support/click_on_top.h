#pragma once
// A click where the user clicks: at the middle of a widget, taken by
// whatever the window holds at that spot. It fails when something else lies
// over it (a cover, another screen), since the user's click would land there.
// And the shown button with a given text (a dialog's answer) to click so.

#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tendaro::test {

// The visible push button of `window` labelled `text`; null when none.
inline QPushButton* shownButton(const QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisible()) {
            return b;
        }
    }
    return nullptr;
}

inline ::testing::AssertionResult clickOnTop(QWidget* widget)
{
    if (widget == nullptr || !widget->isVisible()) {
        return ::testing::AssertionFailure() << "nothing shown to click";
    }
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QWidget* hit = window->childAt(at);
    if (hit == nullptr || (hit != widget && !widget->isAncestorOf(hit))) {
        return ::testing::AssertionFailure()
            << (hit ? (hit->objectName().isEmpty() ? QString::fromLatin1(hit->metaObject()->className())
                                                   : hit->objectName())
                           .toStdString()
                    : std::string("nothing"))
            << " lies over " << widget->objectName().toStdString() << " \""
            << widget->property("text").toString().toStdString() << "\"";
    }
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, at));
    return ::testing::AssertionSuccess();
}

} // namespace tendaro::test
