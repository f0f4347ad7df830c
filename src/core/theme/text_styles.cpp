/*
 * Maps each named text style to a pixel size, weight and letter spacing, and builds fonts from
 * that table. The overload taking a style looks up its spec, passes size and weight to the numeric
 * overload and then adds the spacing. Both begin with a default QFont, so an empty family list
 * keeps the application's family.
 */
#include "core/theme/text_styles.h"

namespace tendaro::ui {

TextStyleSpec textStyleSpec(TextStyle style)
{
    switch (style) {
    case TextStyle::Display:
        return {32, QFont::ExtraBold, -0.5};
    case TextStyle::Headline:
        return {24, QFont::Bold, -0.2};
    case TextStyle::Title:
        return {18, QFont::Bold, 0};
    case TextStyle::TitleSmall:
        return {15, QFont::DemiBold, 0};
    case TextStyle::Body:
        return {14, QFont::Normal, 0};
    case TextStyle::BodyStrong:
        return {14, QFont::Bold, 0};
    case TextStyle::Small:
        return {12.5, QFont::Normal, 0};
    case TextStyle::Caption:
        return {11.5, QFont::Medium, 0.2};
    case TextStyle::Label:
        return {13, QFont::DemiBold, 0.1};
    case TextStyle::Button:
        return {14, QFont::DemiBold, 0.2};
    }
    return {14, QFont::Normal, 0};
}

QFont textFont(qreal pixelSize, QFont::Weight weight, const QStringList& families)
{
    QFont font;
    if (!families.isEmpty()) {
        font.setFamilies(families);
    }
    // Whole pixels, at least 1: Small's 12.5 becomes 13 and Caption's 11.5 becomes 12.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont textFont(TextStyle style, const QStringList& families)
{
    const TextStyleSpec spec = textStyleSpec(style);
    QFont font = textFont(spec.pixelSize, spec.weight, families);
    if (spec.letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
    }
    return font;
}

} // namespace tendaro::ui
