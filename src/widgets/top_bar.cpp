/*
 * Lays out a page's top row, with a back button or a gap, the title and then any actions, and
 * paints the surface and divider behind it. The title is added with the stretch, so it takes the
 * free width and pushes the actions to the right end. Where a back click leads is settled at the
 * click: the callback if one is set, else the Navigator found for this bar.
 */
#include "widgets/top_bar.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tendaro::ui {

namespace {
constexpr int kHeight = 56;
}

TopBar::TopBar(const QString& title, bool showBack, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_title(new ElidedLabel(title))
{
    setObjectName(QStringLiteral("topBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->setContentsMargins(8, 0, 12, 0);
    m_layout->setSpacing(4);
    // Without the arrow m_back stays null, and so does what backButton() returns.
    if (showBack) {
        m_back = new IconButton(QStringLiteral("arrow_back"), color::of(color::kNavy));
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setToolTip(QStringLiteral("Rudi"));
        // The callback is read at each click, so setOnBack() may come at any time after
        // construction.
        connect(m_back, &QAbstractButton::clicked, this, [this]() {
            if (m_onBack) {
                m_onBack();
            } else if (Navigator* navigator = Navigator::of(this)) {
                navigator->maybePop();
            }
        });
        m_layout->addWidget(m_back);
    } else {
        // Makes up for the missing button: 12 pixels on top of the layout's left margin of 8.
        m_layout->addSpacing(12);
    }
    m_title->setObjectName(QStringLiteral("topBarTitle"));
    m_title->setFont(styleFont(TextStyle::Title));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    m_title->setPalette(palette);
    m_layout->addWidget(m_title, 1);
}

void TopBar::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString TopBar::title() const
{
    return m_title->text();
}

void TopBar::addAction(QWidget* action)
{
    m_layout->addWidget(action);
}

void TopBar::setTitleWidget(QWidget* widget)
{
    // The title label only leaves the layout and stays a child of the bar, so title() and
    // setTitle() keep working; unhidden, it would still show at its old place.
    m_layout->replaceWidget(m_title, widget);
    m_title->hide();
}

QSize TopBar::sizeHint() const
{
    // The vertical policy is Fixed, so this height holds whatever the actions ask for.
    return QSize(QWidget::sizeHint().width(), kHeight);
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeOf(this)->surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), color::of(color::kDivider));
}

} // namespace tendaro::ui
