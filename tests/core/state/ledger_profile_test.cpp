// The business profile's setters (memory, profile box, shop document, one
// notification), the display forms of the phone and TIN, the logo cache and
// the category lists.

#include "business_state_access.h"
#include "ledger_test_support.h"

using namespace tendaro;
using namespace tendaro::test;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const DateTime kNow = *DateTime::local(2025, 3, 7, 14, 5, 9, 120, 350);
const QString kNowIso = QStringLiteral("2025-03-07T14:05:09.120350");

// Destruction runs from the bottom up, so the spy goes before the ledger and the device before the
// cloud it was given. As the spy is attached after init(), start-up signals are not counted.
class LedgerProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = memoryCloud();
        device = std::make_unique<Device>(*backend);
        device->init();
        changed = std::make_unique<QSignalSpy>(ledger(), &BusinessState::changed);
    }
    BusinessState* ledger() { return device->ledger.get(); }
    int notifications()
    {
        const int n = static_cast<int>(changed->count());
        changed->clear();
        return n;
    }
    // The shop document as the cloud holds it after the writes so far.
    FieldMap shopDoc()
    {
        // Sends the queued writes first, so a test can read the document straight after calling a
        // setter. A failed read or a missing document gives an empty map, and a check for a value
        // then fails instead of crashing.
        device->sync();
        auto snap = backend->serverGet(QStringLiteral("businesses/") + QString::fromLatin1(Device::kOwner));
        return snap && snap->exists ? snap->data : FieldMap{};
    }
    QString profileText(const char* key)
    {
        // Kept in a local because getIf returns a pointer into it. A missing or non-text value
        // becomes "<absent>", which a test can tell from a stored empty string.
        const auto v = device->box<morv::Value>("profile")->get(key);
        const auto* s = v.getIf<std::string>();
        return s ? QString::fromStdString(*s) : QStringLiteral("<absent>");
    }

    ScopedNow clock{kNow};
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<Device> device;
    std::unique_ptr<QSignalSpy> changed;
};

} // namespace

TEST_F(LedgerProfile, ProfileIsStoredSentAndAnnouncedWithTheNormalisedPhone)
{
    // The address comes first, then the business name, then the phone. All three are strings, so
    // swapping them would still compile; the separate checks of the box keys would catch it.
    ledger()->updateBusinessProfile(
        QStringLiteral("Kariakoo"), QStringLiteral("Duka la Asha"), QStringLiteral("+255 712-345-678"));
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(ledger()->businessPhone(), QStringLiteral("255712345678"));
    EXPECT_EQ(profileText("businessName"), QStringLiteral("Duka la Asha"));
    EXPECT_EQ(profileText("businessPhone"), QStringLiteral("255712345678"));
    EXPECT_EQ(profileText("businessAddress"), QStringLiteral("Kariakoo"));
    const FieldMap doc = shopDoc();
    EXPECT_EQ(doc.value(QStringLiteral("businessName")), FieldValue(QStringLiteral("Duka la Asha")));
    EXPECT_EQ(doc.value(QStringLiteral("businessPhone")), FieldValue(QStringLiteral("255712345678")));
    EXPECT_EQ(doc.value(QStringLiteral("businessAddress")), FieldValue(QStringLiteral("Kariakoo")));
    EXPECT_EQ(doc.value(QStringLiteral("updatedAt")), FieldValue(kNowIso));

    // The same values again still write and notify.
    ledger()->updateBusinessProfile(
        QStringLiteral("Kariakoo"), QStringLiteral("Duka la Asha"), QStringLiteral("+255 712-345-678"));
    EXPECT_EQ(notifications(), 1);
}

TEST_F(LedgerProfile, PhoneDisplayForms)
{
    const struct
    {
        const char* typed;
        const char* display;
    } cases[] = {
        {"0712 345 678", "+255 712 345 678"},
        {"+255-712-345-678", "+255 712 345 678"},
        {"712345678", "+255 712 345 678"},
        {"(0)712345678", "+255 712 345 678"},
        {"12345", "+12345"},
        {"   ", "---"},
        {"---", "---"},
        {"", "---"},
    };
    for (const auto& c : cases) {
        ledger()->updateBusinessProfile(QString(), QString(), QString::fromUtf8(c.typed));
        EXPECT_EQ(ledger()->businessPhoneDisplay(), QString::fromUtf8(c.display)) << c.typed;
    }
}

TEST_F(LedgerProfile, TinKeepsNoneOrNineDigits)
{
    const struct
    {
        const char* text;
        const char* formatted;
    } formats[] = {
        {"123-456-789", "123-456-789"},
        {"123 456 789", "123-456-789"},
        {"TIN ab12cd34", "1234"},
        {"", ""},
        {"1234567890", "1234567890"},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(BusinessState::formatTin(QString::fromUtf8(f.text)), QString::fromUtf8(f.formatted))
            << f.text;
    }

    EXPECT_TRUE(ledger()->updateBusinessTin(QStringLiteral("123-456-789")));
    EXPECT_EQ(ledger()->businessTin(), QStringLiteral("123456789"));
    EXPECT_EQ(ledger()->businessTinDisplay(), QStringLiteral("123-456-789"));
    EXPECT_EQ(profileText("businessTin"), QStringLiteral("123456789"));
    EXPECT_EQ(shopDoc().value(QStringLiteral("businessTin")), FieldValue(QStringLiteral("123456789")));
    EXPECT_EQ(notifications(), 1);

    // Five digits are refused and the stored number stays. The next call is accepted, but it
    // reduces to the same nine digits, so it returns true without a signal; the count of 0 covers
    // both.
    EXPECT_FALSE(ledger()->updateBusinessTin(QStringLiteral("12345")));
    EXPECT_EQ(ledger()->businessTin(), QStringLiteral("123456789"));
    EXPECT_TRUE(ledger()->updateBusinessTin(QStringLiteral("123 456 789")));
    EXPECT_EQ(notifications(), 0);

    // Empty input is valid and clears the number, which is a change and so notifies.
    EXPECT_TRUE(ledger()->updateBusinessTin(QString()));
    EXPECT_EQ(ledger()->businessTin(), QString());
    EXPECT_EQ(notifications(), 1);
}

TEST_F(LedgerProfile, EmailIsTrimmedLowerCasedAndWrittenOnlyWhenItChanges)
{
    ledger()->updateBusinessEmail(QStringLiteral("  Asha@Duka.CO.tz "));
    EXPECT_EQ(ledger()->businessEmail(), QStringLiteral("asha@duka.co.tz"));
    EXPECT_EQ(profileText("businessEmail"), QStringLiteral("asha@duka.co.tz"));
    // The cloud field is called "email" while the profile box uses "businessEmail"; the two names
    // must not be mixed up.
    EXPECT_EQ(shopDoc().value(QStringLiteral("email")), FieldValue(QStringLiteral("asha@duka.co.tz")));
    EXPECT_EQ(notifications(), 1);

    // The comparison is made after trimming, so the trailing space does not count as a change.
    ledger()->updateBusinessEmail(QStringLiteral("asha@duka.co.tz "));
    EXPECT_EQ(notifications(), 0);

    // The local form writes and notifies even unchanged, and never reaches the cloud.
    ledger()->setLocalEmail(QStringLiteral(" New@Duka.co.tz"));
    EXPECT_EQ(ledger()->businessEmail(), QStringLiteral("new@duka.co.tz"));
    EXPECT_EQ(profileText("businessEmail"), QStringLiteral("new@duka.co.tz"));
    // The cloud keeps the earlier address, even though shopDoc() has just sent whatever was
    // waiting.
    EXPECT_EQ(shopDoc().value(QStringLiteral("email")), FieldValue(QStringLiteral("asha@duka.co.tz")));
    ledger()->setLocalEmail(QStringLiteral("new@duka.co.tz"));
    EXPECT_EQ(notifications(), 2);
}

TEST_F(LedgerProfile, LogoIsEncodedDecodedOnceAndRemoved)
{
    // The length is given because the data contains a zero byte; without it the array would end
    // there and the last two bytes would be lost.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\x01", 10);
    ledger()->updateBusinessLogo(png);
    EXPECT_EQ(ledger()->logoB64(), QString::fromLatin1(png.toBase64()));
    EXPECT_EQ(ledger()->businessLogo(), png);
    EXPECT_EQ(shopDoc().value(QStringLiteral("logoB64")), FieldValue(QString::fromLatin1(png.toBase64())));

    // A fresh ledger decodes the stored text.
    QCoreApplication::processEvents();
    // A second ledger on the same store has no logo in memory from the setter, so what it returns
    // must come from the stored base64 text.
    BusinessState reloaded(*device->service, *device->store);
    ASSERT_TRUE(QCoro::waitFor(reloaded.init()).has_value());
    EXPECT_EQ(reloaded.businessLogo(), png);

    ledger()->updateBusinessLogo(std::nullopt);
    EXPECT_EQ(ledger()->logoB64(), QString());
    EXPECT_EQ(ledger()->businessLogo(), std::nullopt);
    // Removing the logo sends an empty string; the field stays in the document.
    EXPECT_EQ(shopDoc().value(QStringLiteral("logoB64")), FieldValue(QString()));
    // One for setting and one for removing. The reloaded ledger's signals are not included, as the
    // spy watches only the device's own ledger.
    EXPECT_EQ(notifications(), 2);
}

TEST_F(LedgerProfile, LogoTextThatDoesNotDecodeGivesNone)
{
    // Written straight into the box, because the setter encodes its input and could not store such
    // text. The new ledger then has to load it and report no logo instead of damaged bytes.
    device->box<morv::Value>("profile")->put("logoB64", morv::Value(std::string("**not base64**")));
    BusinessState reloaded(*device->service, *device->store);
    ASSERT_TRUE(QCoro::waitFor(reloaded.init()).has_value());
    EXPECT_EQ(reloaded.businessLogo(), std::nullopt);
}

TEST_F(LedgerProfile, TdrTypeIsStoredAndSent)
{
    ledger()->updateTdrType(QStringLiteral("Pharmacy & Dawa"));
    EXPECT_EQ(ledger()->tdrType(), QStringLiteral("Pharmacy & Dawa"));
    EXPECT_EQ(profileText("tdrType"), QStringLiteral("Pharmacy & Dawa"));
    EXPECT_EQ(shopDoc().value(QStringLiteral("tdrType")), FieldValue(QStringLiteral("Pharmacy & Dawa")));
    EXPECT_EQ(notifications(), 1);
}

TEST_F(LedgerProfile, CategoriesAreTrimmedUniqueAndInCodeUnitOrder)
{
    // The second entry equals the first once trimmed, the third differs only in case and counts as
    // a category of its own, and the blank one is left out.
    for (const auto& [id, category] :
        {std::pair{"1", "Vinywaji"}, {"2", "  Vinywaji "}, {"3", "vinywaji"}, {"4", " "}}) {
        ledger()->addProduct(Product{.id = QString::fromLatin1(id),
            .name = QStringLiteral("Bidhaa %1").arg(QString::fromLatin1(id)),
            .category = QString::fromLatin1(category),
            .unit = QStringLiteral("PCS"),
            .stock = 1});
    }
    ledger()->addCustomCategory(QStringLiteral(" Nafaka "));
    // Product and custom categories are merged into one list. Ordering by code unit puts capitals
    // before small letters: N (0x4E), V (0x56), v (0x76).
    EXPECT_EQ(ledger()->categories(),
        (QStringList{QStringLiteral("Nafaka"), QStringLiteral("Vinywaji"), QStringLiteral("vinywaji")}));
}

TEST_F(LedgerProfile, NewCategoriesAreAddedToTheCloudListByUnion)
{
    ledger()->addCustomCategory(QStringLiteral(" Nafaka "));
    ledger()->addCustomCategory(QStringLiteral("Nafaka"));
    ledger()->addCustomCategory(QStringLiteral("   "));
    // Only the first call adds something: the second is a duplicate and the third is blank after
    // trimming.
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(ledger()->customCategories(), QStringList{QStringLiteral("Nafaka")});
    const auto stored = device->box<morv::Value>("profile")->get("customCategories");
    ASSERT_NE(stored.getIf<morv::StringList>(), nullptr);
    EXPECT_EQ(*stored.getIf<morv::StringList>(), morv::StringList{"Nafaka"});

    // Another device already sent "Sabuni": the union keeps both.
    auto r = backend->serverSet(QStringLiteral("businesses/") + QString::fromLatin1(Device::kOwner),
        FieldMap{{QStringLiteral("customCategories"),
            FieldList{QStringLiteral("Sabuni"), QStringLiteral("Nafaka")}}},
        cloud::SetOptions::mergeFields());
    ASSERT_TRUE(r.has_value());
    // The result does not depend on whether "Nafaka" was sent before or after the other device's
    // list: a union appends only what is missing, so "Mafuta" ends up third in either case.
    ledger()->addCustomCategory(QStringLiteral("Mafuta"));
    EXPECT_EQ(shopDoc().value(QStringLiteral("customCategories")),
        FieldValue(FieldList{QStringLiteral("Sabuni"), QStringLiteral("Nafaka"), QStringLiteral("Mafuta")}));

    // A default expense category is already there.
    ledger()->addExpenseCategory(QStringLiteral(" Umeme "));
    // This one belongs to "Mafuta" above; "Umeme", trimmed, is already in the list and adds none.
    EXPECT_EQ(notifications(), 1);
    ledger()->addExpenseCategory(QStringLiteral("Kodi ya pango"));
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(ledger()->expenseCategories().last(), QStringLiteral("Kodi ya pango"));
    // Only the added category goes to the cloud; the defaults are not sent along with it.
    EXPECT_EQ(shopDoc().value(QStringLiteral("expenseCategories")),
        FieldValue(FieldList{QStringLiteral("Kodi ya pango")}));
}

TEST_F(LedgerProfile, AnEmptyCategoryPushSendsNothing)
{
    // Calls the push directly with an empty list. It must not even create the field, since an
    // empty list in the document would look like a real value.
    BusinessStateAccess(*ledger()).pushCategories(QStringLiteral("customCategories"), {});
    EXPECT_FALSE(shopDoc().contains(QStringLiteral("customCategories")));
}

TEST_F(LedgerProfile, ACategoryAddedOfflineWaitsInThePendingBoxUntilTheCloudHasIt)
{
    backend->setReachable(false);
    ledger()->addCustomCategory(QStringLiteral("Nafaka"));
    // Lets the send that was started fail as unreachable, after which the entry has to be in the
    // box still.
    QCoreApplication::processEvents();
    const auto pending = device->box<std::string>("pending_ops");
    bool queued = false;
    for (const morv::Key& key : pending->keys().toVector()) {
        const auto text = pending->get(key);
        // The entry's key is not known here, so the stored texts are searched for the field name
        // instead.
        queued = queued || (text && text->find("customCategories") != std::string::npos);
    }
    EXPECT_TRUE(queued);

    backend->setReachable(true);
    // Being reachable again is followed by an explicit flush of the queue, and only then is the
    // document read.
    QCoro::waitFor(device->service->flushPending());
    EXPECT_EQ(
        shopDoc().value(QStringLiteral("customCategories")), FieldValue(FieldList{QStringLiteral("Nafaka")}));
}
