/*
 * Picks the example texts for the product and category fields, and the emoji, that go with a
 * shop's business type. Two constant tables drive it: the examples are found by comparing the full
 * type name exactly, the emoji by the first keyword contained in the lower-cased name. A type that
 * neither table knows still gets an answer, because each public function falls back to its own
 * default text. No state is kept between calls, and each result is a new QString built from the
 * constant UTF-16 literals.
 */
#include "core/insights/business_hints.h"

#include <QStringView>

#include <array>

namespace tendaro {

namespace {

struct Hint
{
    // The type's stored name on one line. Changing a letter here cuts the row off from shops that
    // already store that name.
    const char16_t* type;
    const char16_t* product;
    // nullptr: the type uses the default category example.
    const char16_t* category;
};

constexpr std::array kHints{
    Hint{u"Duka la Mangi & Supermarket", u"Mf. Mchele, Unga, Sukari...", u"Mf. Nafaka, Vinywaji, Sabuni..."},
    Hint{u"Bidhaa za Jumla & Wholesale", u"Mf. Sukari mfuko 50kg, Mafuta dumu 20L...",
        u"Mf. Nafaka, Mafuta, Vinywaji..."},
    Hint{u"Bidhaa za Rejareja & Vyombo", u"Mf. Sufuria, Sahani, Ndoo, Chupa ya chai...",
        u"Mf. Vyombo vya jikoni, Plastiki, Mapambo..."},
    Hint{u"Pharmacy & Dawa", u"Mf. Panadol, Amoxicillin...", u"Mf. Vidonge, Sindano, Vifaa tiba..."},
    Hint{u"Kilimo & Pembejeo", u"Mf. Mbegu za mahindi, Mbolea DAP, Dawa ya kupe...",
        u"Mf. Mbegu, Mbolea, Dawa za mifugo..."},
    Hint{u"Fashion & Nguo", u"Mf. Suruali, Gauni...", u"Mf. Nguo za kike, Viatu, Mikoba..."},
    Hint{u"Chakula & Bakery", u"Mf. Chips, Mkate...", u"Mf. Vyakula, Keki, Vinywaji..."},
    Hint{u"Electronics & Simu", u"Mf. Earphones, Charger...", u"Mf. Simu, Chaja, Vifaa vya kompyuta..."},
    Hint{u"Furniture & Samani", u"Mf. Sofa, Meza...", u"Mf. Viti, Meza, Vitanda..."},
    Hint{u"Hardware & Ujenzi", u"Mf. Cement, Nondo...", u"Mf. Saruji, Nondo, Rangi..."},
    Hint{u"Jewellery & Mapambo", u"Mf. Mkufu, Pete...", u"Mf. Dhahabu, Fedha, Saa..."},
    Hint{u"Spare Parts & Mashine", u"Mf. Brake Pads, Filter...", u"Mf. Breki, Filter, Oil..."},
    Hint{u"Stationary & Vifaa vya Ofisi", u"Mf. Kalamu, Daftari...", u"Mf. Madaftari, Kalamu, Karatasi..."},
    Hint{u"Vinywaji & Pombe", u"Mf. Bia, Soda...", u"Mf. Bia, Soda, Maji..."},
    Hint{u"Babies & Kids", u"Mf. Diapers, Formula...", u"Mf. Diapers, Nguo, Toys..."},
    Hint{u"Cosmetics & Beauty", u"Mf. Lipstick, Sabuni...", u"Mf. Mafuta, Manukato, Vipodozi..."},
    Hint{u"Saluni & Kinyozi", u"Mf. Mafuta ya nywele, Wigi, Shampoo...", u"Mf. Huduma, Bidhaa za nywele..."},
    Hint{u"Huduma & Services", u"Mf. Ushonaji, Ukarabati...", u"Mf. Ushonaji, Ukarabati..."},
    Hint{u"Biashara Nyingine", u"Mf. Bidhaa yako...", nullptr},
    Hint{u"Microfinance & Fedha", u"Mf. Mkopo, Akiba...", nullptr},
    Hint{u"Wakala & Pesa", u"Mf. Lipa Bili, Tuma Pesa...", nullptr},
};

constexpr char16_t kDefaultProductHint[] = u"Mf. Bidhaa yako...";
constexpr char16_t kDefaultCategoryHint[] = u"Mf. Nafaka, Vinywaji...";

// Returns a pointer into the constant table, so it stays valid for the whole run. The result is
// null when the name differs in any character, case and line breaks included: "pharmacy & dawa"
// finds no row.
const Hint* hintOf(const QString& type)
{
    for (const auto& h : kHints) {
        if (type == QStringView(h.type)) {
            return &h;
        }
    }
    return nullptr;
}

struct EmojiRule
{
    // Has to be lower case, because the text it is searched in has been lower-cased.
    const char16_t* keyword;
    const char16_t* emoji;
};

// Tested in this order.
constexpr std::array kEmoji{
    EmojiRule{u"mangi", u"\U0001F6D2"},
    EmojiRule{u"supermarket", u"\U0001F6D2"},
    EmojiRule{u"jumla", u"\U0001F4E6"},
    EmojiRule{u"wholesale", u"\U0001F4E6"},
    EmojiRule{u"rejareja", u"\U0001F9FA"},
    EmojiRule{u"vyombo", u"\U0001F9FA"},
    EmojiRule{u"pharmacy", u"\U0001F48A"},
    EmojiRule{u"kilimo", u"\U0001F33E"},
    EmojiRule{u"fashion", u"\U0001F457"},
    EmojiRule{u"chakula", u"\U0001F37D\uFE0F"},
    EmojiRule{u"bakery", u"\U0001F37D\uFE0F"},
    EmojiRule{u"electronics", u"\U0001F4F1"},
    EmojiRule{u"furniture", u"\U0001F6CB\uFE0F"},
    EmojiRule{u"hardware", u"\U0001F527"},
    EmojiRule{u"jewellery", u"\U0001F48D"},
    EmojiRule{u"spare", u"\U0001F529"},
    EmojiRule{u"stationary", u"\U0001F4DA"},
    EmojiRule{u"vinywaji", u"\U0001F37A"},
    EmojiRule{u"babies", u"\U0001F476"},
    EmojiRule{u"cosmetics", u"\U0001F484"},
    EmojiRule{u"saluni", u"\U0001F487"},
    EmojiRule{u"huduma", u"\U0001F50C"},
    EmojiRule{u"microfinance", u"\U0001F3E6"},
    EmojiRule{u"wakala", u"\U0001F4B8"},
};

constexpr char16_t kDefaultEmoji[] = u"\U0001F3F7\uFE0F";

} // namespace

QString getProductHint(const QString& businessType)
{
    const Hint* h = hintOf(businessType);
    return QString::fromUtf16(h ? h->product : kDefaultProductHint);
}

QString getCategoryHint(const QString& businessType)
{
    const Hint* h = hintOf(businessType);
    // Two cases lead to the default: an unknown type, and a known row whose category is null, such
    // as "Microfinance & Fedha".
    return QString::fromUtf16(h && h->category ? h->category : kDefaultCategoryHint);
}

QString tdrTypeEmoji(const QString& businessType)
{
    // A keyword matches anywhere in the text, so the table's order settles names that hold
    // several: "Pharmacy Wholesale" meets "wholesale" before "pharmacy" and gets the wholesale
    // emoji.
    const QString lower = businessType.toLower();
    for (const auto& rule : kEmoji) {
        if (lower.contains(QStringView(rule.keyword))) {
            return QString::fromUtf16(rule.emoji);
        }
    }
    // "Biashara Nyingine" holds none of the keywords and ends here.
    return QString::fromUtf16(kDefaultEmoji);
}

} // namespace tendaro
