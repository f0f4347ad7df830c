// `TendaroLogo`: the logo picture and the word mark on one line.
#pragma once

#include <QImage>
#include <QWidget>

namespace tendaro::ui {

// The word mark: "Ten" in navy (white on dark), then the rest of the
// product name, "daro", in amber: together they read "Tendaro".
inline constexpr auto kWordMarkLead = "Ten";
inline constexpr auto kWordMarkTail = "daro";

class TendaroLogo : public QWidget
{
    Q_OBJECT
public:
    struct Spec
    {
        qreal textSize = 18;
        qreal pictureSize = 32;
        qreal gap = 10;
        bool onDark = false; // first half white instead of navy
    };

    explicit TendaroLogo(Spec spec, QWidget* parent = nullptr);

    const Spec& spec() const { return m_spec; }
    // Whether "assets/logo.png" was found (otherwise a drawn stand-in).
    bool hasLogoPicture() const { return !m_picture.isNull(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont wordMarkFont() const;
    Spec m_spec;
    QImage m_picture;
};

// The full logo at `height`: "assets/logo_full.png" when it is there, else a
// `TendaroLogo` drawn to fit. The picture's label is named "fullLogo".
QWidget* makeFullLogo(int height, QWidget* parent = nullptr);

} // namespace tendaro::ui
