// The Tanzanian phone field: a fixed "+255 " in front, digits only.
#pragma once

#include <QLineEdit>

class QLabel;

namespace tendaro::ui {

class PhoneField : public QLineEdit
{
    Q_OBJECT
public:
    explicit PhoneField(QWidget* parent = nullptr);

    static QString prefix() { return QStringLiteral("+255 "); }
    // What was typed: digits only, without the prefix.
    QString digits() const { return text(); }
    // Keeps only the digits of `text` (pasted numbers lose spaces, "+" and dashes).
    static QString digitsOf(const QString& text);

    // Off: the field keeps the text as typed, spaces and signs included (a
    // number some screens store exactly as the user wrote it).
    void setDigitsOnly(bool digitsOnly) { m_digitsOnly = digitsOnly; }
    bool isDigitsOnly() const { return m_digitsOnly; }

signals:
    void digitsChanged(const QString& digits);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void filter(const QString& typed);
    void placePrefix();
    QLabel* m_prefix;
    bool m_digitsOnly = true;
};

} // namespace tendaro::ui
