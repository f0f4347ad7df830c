/*
 * Lays out a framed key name and its muted explanation side by side in a widget that keeps to its
 * natural size, and reads both texts back from the labels themselves.
 */
#include "features/sales/pos_key_hint.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tendaro::sales {

PosKeyHint::PosKeyHint(const QString& keys, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_keys(new QLabel(keys, this))
    , m_label(new QLabel(label, this))
{
    setObjectName(QStringLiteral("posKeyHint"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    // The style sheet below selects by this name, so changing one without the other loses the
    // cap's frame and padding.
    m_keys->setObjectName(QStringLiteral("keyCap"));
    m_keys->setFont(ui::styleFont(11, QFont::DemiBold));
    m_keys->setStyleSheet(QStringLiteral("QLabel#keyCap { color: %1; background: %2;"
                                         " border: 1px solid %3; border-bottom-width: 2px;"
                                         " border-radius: 5px; padding: 1px 6px; }")
                              .arg(ui::color::css(ui::color::kNavy), ui::color::css(ui::color::kWhite),
                                  ui::color::css(ui::color::kFieldBorder)));
    m_label->setFont(ui::styleFont(12, QFont::Normal));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, ui::color::of(ui::color::kMutedInk));
    m_label->setPalette(palette);

    // Fixed in both directions, so spare room in a header does not stretch the key cap or part it
    // from its label.
    m_keys->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_keys, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
}

QString PosKeyHint::keys() const
{
    return m_keys->text();
}

QString PosKeyHint::label() const
{
    return m_label->text();
}

} // namespace tendaro::sales
