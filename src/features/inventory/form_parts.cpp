/*
 * Supplies the shared pieces the inventory forms are put together from: labels, painted buttons,
 * cards, layout helpers and two small lookups. The make functions return widgets without a parent,
 * so the caller has to place them in a layout or under a parent that then owns them. SelectorRow,
 * SectionToggle and PictureBox derive from QAbstractButton and draw themselves from their own
 * state, so a state change has to end in a repaint. A form starts with makeFormScaffold, which
 * lays out the page and hands back the body layout, and then fills that layout with blocks from
 * labelled, sideBySide and makeFormCard.
 */
#include "features/inventory/form_parts.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "models/product.h"
#include "widgets/money_field.h"
#include "widgets/product_image.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {
constexpr int kRowHeight = 48;
constexpr int kRowPadding = 14;
constexpr int kIconGap = 10;
constexpr int kSmallIcon = 20;

// Changes the WindowText role in a copy of the palette and sets the copy back, so the widget's
// other colours stay as they were. QLabel draws its plain text with that role.
void setInk(QWidget* widget, QRgb ink)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    widget->setPalette(palette);
}

// Leaves its pen and brush set on the painter, so callers must choose their own pen before they
// draw text.
void paintBox(QPainter& painter, const QRectF& rect, QRgb border, qreal width, QRgb fill)
{
    painter.setPen(QPen(color::of(border), width));
    painter.setBrush(color::of(fill));
    // A pen is centred on its path, so the box is drawn in by half the line width to keep the
    // whole stroke inside rect. A 2.0 line moves each side in by 1 pixel, a 1.0 line by 0.5.
    const QRectF r = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(r, radius::kField, radius::kField);
}
// The small red close mark over a picture.
class CloseMark : public QAbstractButton
{
public:
    // Being a child button, the mark takes its own clicks, so clearing the picture does not also
    // click the picture box beneath it.
    explicit CloseMark(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color::of(color::kRed));
        painter.drawEllipse(QRectF(rect()));
        paintIcon(painter, QRectF(rect()), QStringLiteral("close"), 16, color::of(color::kWhite));
    }
};
} // namespace

QLabel* makeFieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // A QLabel guesses the format by default and would render text that looks like HTML. Plain
    // text shows such input exactly as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(styleFont(TextStyle::BodyStrong));
    setInk(label, color::kNavy);
    return label;
}

QLabel* makeCaption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(styleFont(TextStyle::Caption));
    // Long captions grow downwards instead of widening the form.
    label->setWordWrap(true);
    setInk(label, color::kMutedInk);
    return label;
}

QLabel* makeErrorText()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(styleFont(TextStyle::Caption));
    label->setWordWrap(true);
    setInk(label, color::kRed);
    // An explicitly hidden child stays hidden when its parent is shown, and a layout keeps no
    // space for it until setErrorText gives it a text.
    label->hide();
    return label;
}

// Text and visibility change together, so an empty string both clears and hides the label. Put the
// label in a layout first: making a widget without a parent visible opens it as a window of its
// own.
void setErrorText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

SelectorRow::SelectorRow(const QString& icon, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    // Strong focus takes both Tab and mouse clicks; paintEvent shows the focus with a darker,
    // thicker border.
    setFocusPolicy(Qt::StrongFocus);
    setFont(styleFont(TextStyle::Body));
}

// The placeholder is stored as the button's text like a real value, so value() returns it too.
// Callers must ask isPlaceholder() to tell the two apart.
void SelectorRow::setValue(const QString& text, bool placeholder)
{
    m_placeholder = placeholder;
    setText(text);
    // QAbstractButton::setText does nothing when the text is unchanged, so this repaint is needed
    // when only the placeholder flag, and with it the colour, has changed.
    update();
}

QSize SelectorRow::sizeHint() const
{
    return {240, kRowHeight};
}

void SelectorRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = hasFocus() || isDown();
    paintBox(painter, rect(), active ? color::kNavy : color::kFieldBorder, active ? 2.0 : 1.0, color::kWhite);
    const QRectF iconRect(kRowPadding, 0, kSmallIcon, height());
    paintIcon(painter, iconRect, m_icon, kSmallIcon, color::of(color::kNavy));
    const QRectF arrowRect(width() - kRowPadding - kSmallIcon, 0, kSmallIcon, height());
    paintIcon(
        painter, arrowRect, QStringLiteral("keyboard_arrow_down"), kSmallIcon, color::of(color::kMutedInk));
    // The text gets what the two icons leave, with a gap on both sides. At a width of 240 the icon
    // ends at 34 and the arrow starts at 206, so the text runs from 44 to 196.
    const QRectF textRect(
        iconRect.right() + kIconGap, 0, arrowRect.left() - iconRect.right() - 2 * kIconGap, height());
    painter.setFont(font());
    painter.setPen(color::of(m_placeholder ? color::kFaintInk : color::kInk));
    // The metrics come from the painter after setFont, so the text is cut with the same font it is
    // drawn in.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
}

// Open is simply the checked state, so a click flips it and isOpen() reads it back. The class
// holds and paints that state; it does not show or hide the section's content.
SectionToggle::SectionToggle(const QString& closedIcon, const QString& openIcon, QWidget* parent)
    : QAbstractButton(parent)
    , m_closedIcon(closedIcon)
    , m_openIcon(openIcon)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(styleFont(TextStyle::Body));
}

QSize SectionToggle::sizeHint() const
{
    return {240, kRowHeight};
}

void SectionToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool open = isChecked();
    paintBox(painter, rect(), open ? color::kNavy : color::kFieldBorder, open ? 1.5 : 1.0,
        open ? color::kNavyTint : color::kWhite);
    const QRectF iconRect(kRowPadding, 0, kSmallIcon, height());
    paintIcon(painter, iconRect, open ? m_openIcon : m_closedIcon, kSmallIcon,
        color::of(open ? color::kNavy : color::kMutedInk));
    const QRectF arrowRect(width() - kRowPadding - kSmallIcon, 0, kSmallIcon, height());
    paintIcon(painter, arrowRect,
        open ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"), kSmallIcon,
        color::of(color::kMutedInk));
    const QRectF textRect(
        iconRect.right() + kIconGap, 0, arrowRect.left() - iconRect.right() - 2 * kIconGap, height());
    QFont f = font();
    // Bold text is wider, so this font has to be on the painter before the text is measured and
    // cut below.
    f.setBold(open);
    painter.setFont(f);
    painter.setPen(color::of(open ? color::kNavy : color::kInk));
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
}

// The close mark is made in the initialiser list because resizeEvent moves it without a null
// check.
PictureBox::PictureBox(int side, QWidget* parent)
    : QAbstractButton(parent)
    , m_side(side)
    , m_clear(new CloseMark(this))
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
    m_clear->setObjectName(QStringLiteral("pictureClear"));
    m_clear->hide();
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // The path is emptied before the signal goes out, so a slot on cleared() already sees
        // path() without a value. Calling setPath from code does not emit it.
        setPath(std::nullopt);
        emit cleared();
    });
}

// Switches between the two looks of the box. A value builds a new ProductImage as a child, even
// when the path is the same as before; nullopt removes it and paintEvent draws the invitation
// instead. What counts is whether there is a value: an empty string inside the optional still
// counts as a picture.
void PictureBox::setPath(const std::optional<QString>& path)
{
    m_path = path;
    delete m_image;
    // m_image must be null whenever there is no picture, because resizeEvent uses the pointer as
    // its test.
    m_image = nullptr;
    if (m_path) {
        ProductImageSpec spec;
        spec.reference = *m_path;
        spec.width = m_side;
        spec.height = m_side;
        spec.radius = radius::kCard;
        spec.placeholderIcon = QStringLiteral("add_a_photo");
        m_image = new ProductImage(spec, this);
        // Lets clicks fall through the picture to the box, which would otherwise stop being
        // clickable once it is covered.
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_image->setGeometry(rect());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_image->show();
    }
    m_clear->setVisible(m_path.has_value());
    // The new picture is younger than the mark and would be stacked above it, so the mark is
    // brought back to the front.
    m_clear->raise();
    update();
}

QSize PictureBox::sizeHint() const
{
    return {m_side, m_side};
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (m_image) {
        m_image->setGeometry(rect());
    }
    // Keeps the mark 6 pixels from the top and right edges. In a box 120 wide the 24 pixel mark
    // lands at x = 120 - 24 - 6 = 90.
    m_clear->move(width() - m_clear->width() - 6, 6);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_path) {
        return; // the picture is a child
    }
    painter.setPen(QPen(color::of(color::kFieldBorder), 1.0));
    painter.setBrush(color::of(color::kProductTint));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::kCard, radius::kCard);
    // The icon starts a quarter of the way down and the caption is placed from the icon's bottom
    // edge, so the two move together when the side changes.
    const QRectF iconRect(0, height() * 0.25, width(), size::kIcon + 8);
    paintIcon(painter, iconRect, QStringLiteral("add_a_photo"), size::kIcon + 4, color::of(color::kNavy));
    painter.setFont(styleFont(TextStyle::Small));
    painter.setPen(color::of(color::kNavy));
    painter.drawText(QRectF(0, iconRect.bottom() + 4, width(), 24), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("Picha"));
}

void ScannerField::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Return and the one on the number pad as Enter, so both are
    // tested. As QLineEdit never sees the key, returnPressed is not emitted either.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Swallowed here: it would otherwise travel up to the form.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QPlainTextEdit* makeDescriptionField(const QString& hint)
{
    auto* field = new QPlainTextEdit;
    field->setPlaceholderText(hint);
    // Tab would otherwise type a tab character and hold the keyboard user inside the field.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // Room for four lines plus 24 pixels around them: a line spacing of 18 gives 4 * 18 + 24 = 96.
    // It is measured once, so a font set later does not change the height.
    field->setFixedHeight(4 * line + 24);
    return field;
}

// Formats the numbers as they come, with no range check. Plain place markers add no digit
// grouping, so a year stays 2027 and does not become 2,027.
QString shortDate(int day, int month, qint64 year)
{
    return QStringLiteral("%1/%2/%3").arg(day).arg(month).arg(year);
}

} // namespace tendaro::inventory

#include "widgets/top_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::inventory {

namespace {
constexpr int kFormMaxWidth = 640;
}

// Nests the page as top bar over scroll area, then canvas, row and column, and returns the
// column's layout. The page must not have a layout yet, since Qt refuses a second one. Everything
// created here ends up owned by the page.
QVBoxLayout* makeFormScaffold(QWidget* page, const QString& title, ui::TopBar** bar)
{
    // A plain child widget paints no background of its own, so the palette colour shows only with
    // this switched on.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, ui::color::of(ui::color::kPageBackground));
    page->setPalette(palette);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new ui::TopBar(title);
    outer->addWidget(top);
    if (bar) {
        *bar = top;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the canvas follow the width of the view, so captions wrap to it; with the horizontal
    // bar off there would be no bar to reach wider content.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(true);
    canvas->setPalette(palette);
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(20, 18, 20, 28);
    auto* column = new QWidget;
    column->setMaximumWidth(kFormMaxWidth);
    auto* body = new QVBoxLayout(column);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    // The stretches of 1, 100 and 1 give the column nearly all the width until it reaches its
    // maximum, and then share the rest to centre it. A canvas 1000 wide leaves 960 inside the
    // margins: the column takes 640 and about 160 stays free on each side.
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    scroll->setWidget(canvas);
    // The scroll area takes all the spare height, so the top bar stays in place while the body
    // scrolls beneath it.
    outer->addWidget(scroll, 1);
    return body;
}

// The block owns the field and the text below it. A hidden text takes no space, so a label from
// makeErrorText can be passed and the block grows once it is shown.
QWidget* labelled(const QString& label, QWidget* field, QLabel* below)
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeFieldLabel(label));
    layout->addWidget(field);
    if (below) {
        layout->addWidget(below);
    }
    return block;
}

} // namespace tendaro::inventory

namespace tendaro::inventory {

// Makes the file-local setInk available to the other forms.
void setTextInk(QWidget* widget, QRgb ink)
{
    setInk(widget, ink);
}

// The frame takes over the layout and with it the widgets inside, so `content` must not already
// belong to another widget.
QWidget* makeFormCard(QLayout* content, QRgb fill, QRgb border)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("formCard"));
    // The rule is bound to the object name, so labels and fields inside the card do not get its
    // background and border.
    frame->setStyleSheet(
        QStringLiteral("#formCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(fill), color::css(border))
            .arg(radius::kCard));
    frame->setLayout(content);
    return frame;
}

QWidget* sideBySide(QWidget* left, QWidget* right)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    // Without this the shorter side would be placed or stretched against the taller one, and the
    // two field labels would no longer line up when just one side shows an error text.
    layout->setAlignment(left, Qt::AlignTop);
    layout->setAlignment(right, Qt::AlignTop);
    return row;
}

// The tile can be checked but knows nothing of its neighbours; allowing one choice at a time is up
// to whoever builds the row.
QPushButton* makeChoiceTile(const QString& text)
{
    auto* tile = new QPushButton(text);
    tile->setCheckable(true);
    // In a dialog an auto-default button reacts to Enter, which would change the choice while the
    // user is typing elsewhere.
    tile->setAutoDefault(false);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(size::kButtonHeight - 6);
    tile->setFont(styleFont(TextStyle::BodyStrong));
    // The checked rule reuses the first two colours the other way round, so fill and text swap
    // places.
    tile->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: %4px; padding: 6px 10px; }"
                       "QPushButton:checked { background: %2; color: %1; border-color: %2; }")
            .arg(color::css(color::kWhite), color::css(color::kNavy), color::css(color::kFieldBorder))
            .arg(radius::kButton));
    return tile;
}

// The sign is set aside before grouping, so formatCurrency receives digits only. For -1234 the
// unsigned subtraction gives 1234, and the minus goes in front of the grouped text.
QString groupedMoney(qint64 amount)
{
    if (amount < 0) {
        // The most negative number has no positive twin: go through unsigned.
        const quint64 magnitude = 0 - static_cast<quint64>(amount);
        return QStringLiteral("-") + ui::formatCurrency(QString::number(magnitude));
    }
    return ui::formatCurrency(QString::number(amount));
}

// Walks the products and returns the first with that id, or null for an unknown id or a missing
// business. The shared pointer keeps the product alive for the caller even if the ledger replaces
// it later.
std::shared_ptr<const Product> heldProduct(const BusinessState* business, const QString& id)
{
    if (!business) {
        return nullptr;
    }
    for (const auto& p : business->products()) {
        if (p->id == id) {
            return p;
        }
    }
    return nullptr;
}

} // namespace tendaro::inventory
