#include "features/more/people_form.h"

#include "core/services/notification_service.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

namespace tendaro::more {

namespace color = ui::color;

namespace {
constexpr int kFieldHeight = 46;
constexpr int kFieldIcon = 20;
} // namespace

QLabel* sheetTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(ui::styleFont(ui::TextStyle::Title));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    title->setPalette(palette);
    return title;
}

QLabel* fieldCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ui::styleFont(13, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    label->setPalette(palette);
    return label;
}

void styleField(QLineEdit* field, const QString& icon)
{
    field->setMinimumHeight(kFieldHeight);
    field->setFont(ui::styleFont(14, QFont::Normal));
    // A leading icon brings its own room; the text then needs little more.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                                        " border-radius: %4px; padding: 0 10px 0 %6px; color: %5; }"
                                        "QLineEdit:focus { border: 2px solid %3; }")
                             .arg(color::css(color::kPageBackground), color::css(color::kFieldBorder),
                                 color::css(color::kNavy))
                             .arg(ui::radius::kField)
                             .arg(color::css(color::kInk))
                             .arg(icon.isEmpty() ? 10 : 2));
    if (!icon.isEmpty()) {
        field->addAction(ui::icon(icon, color::of(color::kMutedInk), kFieldIcon), QLineEdit::LeadingPosition);
    }
}

QLineEdit* formField(const QString& objectName, const QString& hint, const QString& icon, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    styleField(field, icon);
    return field;
}

QLabel* letterSquare(const QString& letter, QRgb ink, QRgb fill, int size, QWidget* parent)
{
    auto* square = new QLabel(letter, parent);
    square->setObjectName(QStringLiteral("letterSquare"));
    square->setAlignment(Qt::AlignCenter);
    square->setFixedSize(size, size);
    square->setFont(ui::styleFont(size * 0.42, QFont::Bold));
    square->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; }")
                              .arg(color::css(fill), color::css(ink))
                              .arg(size / 4));
    return square;
}

void showSuccessToast(QWidget* context, const QString& text)
{
    if (context) {
        NotificationService::show(context, text, NotificationType::success);
    }
}

} // namespace tendaro::more
