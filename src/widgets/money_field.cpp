/*
 * Reads typed text as whole numbers and keeps input fields down to digits. Reading goes through
 * readWholeNumber; parseMoney and parseQuantity add an upper limit to it, and moneyValue and
 * quantityValue also take an empty text as 0. MoneyField regroups its text on every change and
 * keeps a strip free at its right end for the suffix label. makeDigitsOnly gives an ordinary field
 * the digit filter alone, without commas.
 */
#include "widgets/money_field.h"

#include "core/documents/text_format.h"
#include "core/theme/colors.h"
#include "models/value_limits.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFrame>

namespace tendaro::ui {

namespace {

QString withoutCommas(const QString& text)
{
    QString out = text;
    out.remove(u',');
    return out;
}

QString digitsOf(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Compared with the ASCII digits because QChar::isDigit also accepts the digits of other
        // scripts.
        if (c >= u'0' && c <= u'9') {
            out += c;
        }
    }
    return out;
}

// Drops every character that is not a digit, keeping the cursor after the
// same digits it followed.
void keepDigits(QLineEdit* field, const QString& typed)
{
    const QString clean = digitsOf(typed);
    if (clean == typed) {
        return;
    }
    // Read before setText, which moves the cursor to the end. In "12a3" with the cursor after the
    // "a", two digits lie to its left, so it lands after the 2 in "123".
    const int cursor = static_cast<int>(digitsOf(typed.left(field->cursorPosition())).size());
    field->setText(clean);
    field->setCursorPosition(cursor);
}

// The number of a run of digits, commas ignored; none when it is empty, holds
// anything else or does not fit 64 bits.
std::optional<qint64> readWholeNumber(const QString& text)
{
    const QString plain = withoutCommas(text);
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    // toLongLong would also take a sign or surrounding spaces, as in "-5". With those refused
    // here, the only failure left for it is a number beyond 64 bits.
    for (const QChar c : plain) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = plain.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<qint64> parseMoney(const QString& text)
{
    const auto value = readWholeNumber(text);
    return value && fitsMoney(*value) ? value : std::nullopt;
}

std::optional<qint64> parseQuantity(const QString& text)
{
    const auto value = readWholeNumber(text);
    return value && fitsQuantity(*value) ? value : std::nullopt;
}

std::optional<qint64> moneyValue(const QString& text)
{
    // A text of nothing but commas counts as empty too, while letters go on to parseMoney and give
    // none.
    return withoutCommas(text).isEmpty() ? std::optional<qint64>(0) : parseMoney(text);
}

std::optional<qint64> quantityValue(const QString& text)
{
    return withoutCommas(text).isEmpty() ? std::optional<qint64>(0) : parseQuantity(text);
}

QString tooBigText()
{
    return QStringLiteral("Namba ni kubwa mno");
}

QString formatCurrency(const QString& text)
{
    // Shown grouped whatever its size: a number too large to save still reads
    // as the number typed.
    const auto value = readWholeNumber(text);
    if (!value) {
        return text;
    }
    return docs::groupThousands(*value);
}

MoneyField::MoneyField(QWidget* parent)
    : QLineEdit(parent)
    , m_suffix(new QLabel(suffix(), this))
{
    m_suffix->setObjectName(QStringLiteral("moneySuffix"));
    // Clicks on the suffix go through to the field under it, so they still focus it and place the
    // cursor.
    m_suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_suffix->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kMutedInk));
    m_suffix->setPalette(palette);
    setPlaceholderText(QStringLiteral("0"));
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    // textChanged, unlike textEdited, is also sent for setText, so a number from setValue gets its
    // commas here as well.
    connect(this, &QLineEdit::textChanged, this, &MoneyField::reformat);
    placeSuffix();
}

void MoneyField::setValue(qint64 value)
{
    setText(QString::number(value));
}

void MoneyField::reformat(const QString& typed)
{
    // Typed or pasted commas and other characters go before the formatter
    // sees the text. setText() comes back here once and finds nothing to do.
    const QString shown = formatCurrency(digitsOf(typed));
    // This test ends the recursion: "1500" becomes "1,500", whose digits give "1,500" again. A run
    // too long for 64 bits comes back without commas and matches on the second pass too.
    if (shown != typed) {
        setText(shown);
        setCursorPosition(static_cast<int>(shown.size()));
    }
}

void MoneyField::placeSuffix()
{
    m_suffix->setFont(font());
    m_suffix->adjustSize();
    const QMargins margins = textMargins();
    // The right margin is replaced, not added to, so repeated calls do not widen it.
    setTextMargins(margins.left(), margins.top(), m_suffix->width() + 4, margins.bottom());
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The style's contents rectangle does not take off the text margins, so the label lands in the
    // strip just kept free. QRect::right() is the last pixel inside, hence the + 1.
    m_suffix->move(contents.right() - m_suffix->width() + 1,
        contents.top() + (contents.height() - m_suffix->height() + 1) / 2);
}

void MoneyField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        placeSuffix();
    }
}

void MoneyField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeSuffix();
}

void makeDigitsOnly(QLineEdit* field)
{
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    // textEdited is sent for the user's edits only, so the setText in keepDigits does not come
    // back here. With the field as context the connection ends with it, and the captured pointer
    // is not used afterwards.
    QObject::connect(
        field, &QLineEdit::textEdited, field, [field](const QString& typed) { keepDigits(field, typed); });
}

} // namespace tendaro::ui
