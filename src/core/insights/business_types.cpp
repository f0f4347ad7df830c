/*
 * Keeps the fixed list of business types and hands it out in two forms. The full records carry a
 * name broken over two lines for the tile, a description and an accent colour; the short options
 * are derived from them on each call, with the name turned into its one-line stored form. Both
 * forms therefore share one order and one set of names, and a type is added or changed in a single
 * table.
 */
#include "core/insights/business_types.h"

#include "core/theme/colors.h"

#include <initializer_list>

namespace tendaro {

namespace {

// Builds the text one code point at a time. Code points above 0xFFFF become two UTF-16 units each,
// so {0x1F37D, 0xFE0F} gives a string of size 3 that is drawn as one symbol.
QString emoji(std::initializer_list<char32_t> codePoints)
{
    QString out;
    for (const char32_t cp : codePoints) {
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

} // namespace

QString TdrTypeRecord::storedName() const
{
    // Works on a copy, so the record keeps its line break for the tile. "Pharmacy\n& Dawa" becomes
    // "Pharmacy & Dawa", the spelling that the exact match in business_hints.cpp expects.
    QString one = name;
    one.replace(u'\n', u' ');
    return one;
}

const std::vector<TdrTypeRecord>& tdrTypes()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The accents alternate between navy and orange down the list; a type inserted in the middle
    // shifts that pattern for the rows after it.
    static const std::vector<TdrTypeRecord> types{
        {emoji({0x1F6D2}), QStringLiteral("Duka la Mangi\n& Supermarket"),
            QStringLiteral("Vyakula, vinywaji, bidhaa za kila siku"), ui::color::kNavy},
        {emoji({0x1F4E6}), QStringLiteral("Bidhaa za Jumla\n& Wholesale"),
            QStringLiteral("Mzigo kwa jumla: katoni, mifuko, madumu"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F9FA}), QStringLiteral("Bidhaa za Rejareja\n& Vyombo"),
            QStringLiteral("Vyombo, mahitaji ya nyumbani, vitu mchanganyiko"), ui::color::kNavy},
        {emoji({0x1F48A}), QStringLiteral("Pharmacy\n& Dawa"), QStringLiteral("Dawa, vifaa vya hospitali"),
            ui::color::kBusinessTypeOrange},
        {emoji({0x1F33E}), QStringLiteral("Kilimo\n& Pembejeo"),
            QStringLiteral("Mbegu, mbolea, dawa za mifugo na mimea"), ui::color::kNavy},
        {emoji({0x1F457}), QStringLiteral("Fashion\n& Nguo"),
            QStringLiteral("Nguo, viatu, mifuko, accessories"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F37D, 0xFE0F}), QStringLiteral("Chakula\n& Bakery"),
            QStringLiteral("Mkate, keki, chakula cha kutengeneza"), ui::color::kNavy},
        {emoji({0x1F4F1}), QStringLiteral("Electronics\n& Simu"),
            QStringLiteral("Simu, kompyuta, vifaa vya umeme"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F6CB, 0xFE0F}), QStringLiteral("Furniture\n& Samani"),
            QStringLiteral("Viti, meza, vitanda, mapambo"), ui::color::kNavy},
        {emoji({0x1F527}), QStringLiteral("Hardware\n& Ujenzi"),
            QStringLiteral("Zana za ujenzi, vifaa vya chuma"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F48D}), QStringLiteral("Jewellery\n& Mapambo"),
            QStringLiteral("Pete, mikufu, herini, dhahabu"), ui::color::kNavy},
        {emoji({0x1F529}), QStringLiteral("Spare Parts\n& Mashine"),
            QStringLiteral("Vipande vya magari, mitambo"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F4DA}), QStringLiteral("Stationary\n& Vifaa vya Ofisi"),
            QStringLiteral("Kalamu, karatasi, vifaa vya shule"), ui::color::kNavy},
        {emoji({0x1F37A}), QStringLiteral("Vinywaji\n& Pombe"),
            QStringLiteral("Bia, mvinyo, vinywaji baridi"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F476}), QStringLiteral("Babies\n& Kids"), QStringLiteral("Nguo za watoto, toys, vifaa"),
            ui::color::kNavy},
        {emoji({0x1F484}), QStringLiteral("Cosmetics\n& Beauty"),
            QStringLiteral("Sabuni, manukato, vipodozi"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F487}), QStringLiteral("Saluni\n& Kinyozi"),
            QStringLiteral("Kusuka, kunyoa, bidhaa za nywele"), ui::color::kNavy},
        {emoji({0x1F50C}), QStringLiteral("Huduma\n& Services"),
            QStringLiteral("Ushonaji, ukarabati, ushauri"), ui::color::kBusinessTypeOrange},
        {emoji({0x1F3F7, 0xFE0F}), QStringLiteral("Biashara\nNyingine"),
            QStringLiteral("Aina yoyote isiyo kwenye orodha"), ui::color::kNavy},
    };
    return types;
}

QList<TdrTypeOption> kTdrTypeOptions()
{
    QList<TdrTypeOption> options;
    for (const auto& type : tdrTypes()) {
        // Takes the stored name, not the raw one, since a line break in it would become part of
        // the shop's stored type.
        options.append(TdrTypeOption{type.emoji, type.storedName()});
    }
    return options;
}

} // namespace tendaro
