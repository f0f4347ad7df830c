/*
 * Stacks an optional title bar, a round lock badge and one line of text in a single column, all
 * built in the constructor. The page has no behaviour of its own and keeps only the text label for
 * its accessor.
 */
#include "features/common/locked_page.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "widgets/top_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tendaro {

namespace {
constexpr int kDisc = 88;
constexpr int kLockSize = 40;
} // namespace

LockedPage::LockedPage(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!title.isEmpty()) {
        layout->addWidget(new ui::TopBar(title, false, this));
    }
    // The spare height is split 1:2 with the stretch at the end, so the lock sits above the
    // middle: of 300 px, 100 go above and 200 below.
    layout->addStretch(1);
    auto* disc = new QLabel(this);
    disc->setObjectName(QStringLiteral("lockDisc"));
    disc->setFixedSize(kDisc, kDisc);
    disc->setAlignment(Qt::AlignCenter);
    disc->setPixmap(ui::iconPixmap(u"lock", kLockSize, ui::color::of(ui::color::kFaintInk)));
    // Half of 88 is a radius of 44 px, which turns the square label into a circle.
    disc->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(ui::color::css(ui::color::kDivider))
                            .arg(kDisc / 2));
    layout->addWidget(disc, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    m_text = new QLabel(text, this);
    // Shows the text as given; anything that looks like markup is not interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setObjectName(QStringLiteral("lockedText"));
    m_text->setFont(ui::styleFont(15, QFont::Medium));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, ui::color::of(ui::color::kMutedInk));
    m_text->setPalette(palette);
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    layout->addStretch(2);
}

} // namespace tendaro
