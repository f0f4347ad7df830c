// `AvatarBadge`: a round avatar holding one letter, and the letter rule the
// shop, user and customer avatars share.
#pragma once

#include <QString>
#include <QWidget>

namespace tendaro::ui {

// The first character of the trimmed name as a reader sees it (an emoji or a
// letter with its accents stays whole), upper-cased; `fallback` when the
// trimmed name is empty.
QString avatarLetter(const QString& name, const QString& fallback);

class AvatarBadge : public QWidget
{
    Q_OBJECT
public:
    AvatarBadge(const QString& letter, qreal size, QWidget* parent = nullptr);

    QString letter() const { return m_letter; }
    void setLetter(const QString& letter);
    qreal badgeSize() const { return m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_letter;
    qreal m_size;
};

} // namespace tendaro::ui
