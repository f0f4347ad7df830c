/*
 * Line edit for a phone number, with a label lying over its left margin, so the label's text is
 * not part of text(). User edits reach the filter through textEdited, where all but the digits is
 * removed unless that is switched off. Text changes, typed or set by code, are passed on as
 * digitsChanged. The label is placed again whenever the font, style or size changes.
 */
#include "widgets/phone_field.h"

#include "core/theme/colors.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFrame>

namespace tendaro::ui {

PhoneField::PhoneField(QWidget* parent)
    : QLineEdit(parent)
    , m_prefix(new QLabel(prefix(), this))
{
    setObjectName(QStringLiteral("phoneField"));
    m_prefix->setObjectName(QStringLiteral("phonePrefix"));
    m_prefix->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_prefix->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kInk));
    m_prefix->setPalette(palette);
    setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);
    connect(this, &QLineEdit::textEdited, this, &PhoneField::filter);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { emit digitsChanged(text); });
    placePrefix();
}

QString PhoneField::digitsOf(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            out += c;
        }
    }
    return out;
}

void PhoneField::filter(const QString& typed)
{
    if (!m_digitsOnly) {
        return;
    }
    const QString clean = digitsOf(typed);
    if (clean == typed) {
        return;
    }
    // Keep the cursor after the same digits it followed.
    const int cursor = digitsOf(typed.left(cursorPosition())).size();
    // setText emits textChanged but not textEdited, so the filter does not run again on its own
    // result.
    setText(clean);
    // With "1-23" and the cursor at 2, one digit precedes it, so it lands at 1; setText alone
    // would leave it at the end.
    setCursorPosition(cursor);
}

void PhoneField::placePrefix()
{
    m_prefix->setFont(font());
    m_prefix->adjustSize();
    const QMargins margins = textMargins();
    // The left margin is replaced, not added to, so repeated calls do not push the text further
    // right.
    setTextMargins(m_prefix->width(), margins.top(), margins.right(), margins.bottom());
    // Sits where the text starts, inside the frame and padding.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // On the text's baseline: QLineEdit centres its text line in the contents.
    m_prefix->move(contents.left(), contents.top() + (contents.height() - m_prefix->height() + 1) / 2);
}

void PhoneField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        placePrefix();
    }
}

void PhoneField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placePrefix();
}

} // namespace tendaro::ui
