#pragma once
// Names as long as a user may type them (300 characters) and the checks that
// a screen showing one still fits its window: nothing wider than the window,
// the buttons that matter on it, and the name cut with "…".

#include "core/widgets/labels.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace tendaro::test {

// `stem` repeated without a break to 300 characters: no word wrap can save
// a label that shows it whole.
inline QString longName(const QString& stem)
{
    QString out;
    while (out.size() < 300) {
        out += stem;
    }
    return out.left(300);
}

// The deepest shown widgets under `root` that ask for more than `limit`
// pixels of width, named for a failure message.
inline QString widerThan(QWidget* root, int limit)
{
    QStringList names;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->minimumSizeHint().width() <= limit) {
            continue;
        }
        bool deeper = false;
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            deeper = deeper || (child->isVisibleTo(root) && child->minimumSizeHint().width() > limit);
        }
        if (!deeper) {
            names << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(w->metaObject()->className()),
                w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName());
        }
    }
    return names.join(QStringLiteral(", "));
}

// `page` asks for no more width than `window` has, and each of `keep` is shown
// whole inside the window.
inline void expectFitsWindow(QWidget* window, QWidget* page, const QList<QWidget*>& keep, const char* what)
{
    ASSERT_NE(page, nullptr) << what;
    EXPECT_LE(page->minimumSizeHint().width(), window->width())
        << what << ": wider than the window: " << widerThan(page, window->width()).toStdString();
    EXPECT_LE(page->width(), window->width()) << what;
    for (QWidget* w : keep) {
        ASSERT_NE(w, nullptr) << what;
        EXPECT_TRUE(w->isVisible()) << what << ": " << w->objectName().toStdString();
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window->rect().contains(at))
            << what << ": " << w->objectName().toStdString() << " outside the window at " << at.x() << ","
            << at.y() << " " << at.width() << "x" << at.height();
    }
}

// The shown labels under `root` that carry `name`: at least one, each of
// them cut with "…" and within its own width.
inline void expectNameElided(QWidget* root, const QString& name, const char* what)
{
    int found = 0;
    for (ui::ElidedLabel* label : root->findChildren<ui::ElidedLabel*>()) {
        if (!label->isVisible() || !label->text().contains(name)) {
            continue;
        }
        ++found;
        EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)))
            << what << ": " << label->objectName().toStdString() << " shows it whole";
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width())
            << what;
    }
    EXPECT_GE(found, 1) << what << ": no label shows the name";
}

} // namespace tendaro::test
