// Named text styles. Sizes are logical pixels.
#pragma once

#include <QFont>
#include <QStringList>

namespace tendaro::ui {

enum class TextStyle {
    Display, // big numbers and hero lines
    Headline, // screen headlines
    Title, // top-bar, dialog and sheet titles
    TitleSmall, // card titles
    Body, // running text
    BodyStrong, // running text, bold
    Small, // secondary lines
    Caption, // hints, timestamps
    Label, // chip and tab labels
    Button, // button labels
};

struct TextStyleSpec
{
    qreal pixelSize;
    QFont::Weight weight;
    qreal letterSpacing; // absolute, logical pixels
};

TextStyleSpec textStyleSpec(TextStyle style);

// A font in `families` (first = text family, the rest fall back) for the style.
QFont textFont(TextStyle style, const QStringList& families);
QFont textFont(qreal pixelSize, QFont::Weight weight, const QStringList& families);

} // namespace tendaro::ui
