#pragma once
// A click where the user clicks: at the middle of a widget, taken by
// whatever the window holds at that spot. It fails when something else lies
// over it (a cover, another screen), since the user's click would land there.
// And what a user reads on a screen: the shown widget with a given text (a
// dialog's answer to click so), the text of a shown label.

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tendaro::test {

// The first shown widget of the type under `root` whose text is `text`;
// null when none.
template <class W> W* shownWithText(const QWidget* root, const QString& text)
{
    for (W* w : root->findChildren<W*>()) {
        if (w->text() == text && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// The visible push button of `window` labelled `text`; null when none.
inline QPushButton* shownButton(const QWidget* window, const QString& text)
{
    return shownWithText<QPushButton>(window, text);
}

// The text of the first shown label of that name under `root`; "" when none.
inline QString shownLabel(const QWidget* root, const char* name)
{
    for (QLabel* l : root->findChildren<QLabel*>(QLatin1String(name))) {
        if (l->isVisible()) {
            return l->text();
        }
    }
    return {};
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
