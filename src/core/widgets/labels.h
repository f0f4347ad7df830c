// Plain text labels in the theme's type and colours.
#pragma once

#include <QFont>
#include <QLabel>
#include <QRgb>
#include <QString>

class QWidget;

namespace tendaro::ui {

// A label in the kit's font at the given size and weight, its text in `ink`,
// drawn as plain text; a caller that means markup sets Qt::RichText itself.
QLabel* textLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent = nullptr);

// A one-line label for a text the user typed (a name of a product, customer,
// shop, category…): it asks for the width of its text up to about twenty
// characters, takes more when the layout has it and less down to the "…"
// alone, and draws the text cut with "…" where it does not fit. A parent
// that will not shrink below its size hint (a button row) stays small with
// it. `text()` stays the full text; `shownText()` is what is drawn. Set to
// wrap its words, it is a plain label again (a note).
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// `textLabel` for a user-given name: an `ElidedLabel` in the kit's type.
ElidedLabel* elidedLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent = nullptr);

} // namespace tendaro::ui
