#pragma once
// Text a user typed that looks like markup, and the check that a screen
// draws it as typed: every label showing it takes it as plain text.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace tendaro::test {

// Bold and a picture when read as rich text.
inline QString markupText(const QString& word)
{
    return QStringLiteral("<b>%1</b> <img src=%1>").arg(word);
}

// The shown labels under `root` whose text holds `typed`, named for a
// failure message, that would draw it as rich text; and how many show it.
inline void expectShownAsTyped(QWidget* root, const QString& typed, const char* where)
{
    int shown = 0;
    QStringList rich;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root->window()) || !label->text().contains(typed)) {
            continue;
        }
        ++shown;
        if (label->textFormat() != Qt::PlainText) {
            rich << label->objectName();
        }
    }
    EXPECT_GT(shown, 0) << where << ": no label shows " << typed.toStdString();
    EXPECT_TRUE(rich.isEmpty()) << where << ": read as markup by " << rich.join(u',').toStdString();
}

} // namespace tendaro::test
