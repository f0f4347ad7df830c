// Branches and the report e-mail, and the outbox that stands in for a real
// SMS gateway and mail service.

#include "functions_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tendaro::server::test {
namespace {

// Drives createBranch, emailReport and requestPhoneOtp through client calls to an embedded
// backend, then checks both the returned outcome and what was left behind in documents or outbox
// files. ShopFunctions signs an owner in and keeps that client; ReportEmail builds on it and
// registers the functions again with a sender that writes into a temporary folder. Outcomes are
// compared as text, either ok or code/reason such as resource-exhausted/limit. Each SetUp must run
// its base first, because it uses the backend and the accounts prepared there.
class ShopFunctions : public FunctionsTest
{
protected:
    void SetUp() override
    {
        FunctionsTest::SetUp();
        owner_ = registerOwner("712345678", "1234");
        auto login = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // null ownerDevice_.
        ASSERT_TRUE(login.has_value());
        ownerDevice_ = signedInClient(login->toMap().value("token").toString());
    }

    // Kept out of SetUp so that a test can first see createBranch without a shop. The shop's
    // document id is the owner's uid. The product starts with 40 in stock and one batch, which
    // gives the branch copy something to reset.
    void makeMainShop()
    {
        cloud::test::ok(QCoro::waitFor(ownerDevice_->setDocument("businesses/" + owner_,
            FieldMap{{"businessName", "Duka Kuu"}, {"uid", owner_}, {"tdrType", "pharmacy"}}, {})));
        cloud::test::ok(
            QCoro::waitFor(ownerDevice_->setDocument(QStringLiteral("businesses/%1/products/p1").arg(owner_),
                FieldMap{{"id", "p1"}, {"name", "Panadol"}, {"stock", 40},
                    {"batches", FieldList{FieldMap{{"quantity", 40}, {"remainingStock", 40}}}}},
                {})));
    }

    QString owner_;
    std::unique_ptr<EmbeddedClient> ownerDevice_;
};

TEST_F(ShopFunctions, ABranchGetsALowerCaseIdAndACatalogueWithoutStock)
{
    EXPECT_EQ(
        outcome(call(*ownerDevice_, "createBranch", FieldMap{{"name", "Tawi"}, {"productIds", FieldList{}}})),
        "failed-precondition/no_business");
    makeMainShop();
    // The padded name must come back trimmed. The id missing matches no product of the main shop;
    // it is skipped and does not make the call fail.
    auto r = call(*ownerDevice_, "createBranch",
        FieldMap{{"name", "  Tawi la Soko "}, {"productIds", FieldList{"p1", "missing"}}});
    ASSERT_EQ(outcome(r), "ok");
    const QString id = r->toMap().value("shopId").toString();
    static const QRegularExpression form(QStringLiteral("^[a-z0-9]{20}$"));
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();

    const FieldMap branch = serverDoc("businesses/" + id);
    EXPECT_EQ(branch.value("ownerUid"), FieldValue(owner_));
    EXPECT_EQ(branch.value("businessName"), FieldValue("Tawi la Soko"));
    // The call gave no tdrType, so the branch takes pharmacy from the main shop.
    EXPECT_EQ(branch.value("tdrType"), FieldValue("pharmacy"));
    EXPECT_TRUE(branch.value("createdAt").toString().startsWith("2024-05-01T"));
    const FieldMap product = serverDoc(QStringLiteral("businesses/%1/products/p1").arg(id));
    EXPECT_EQ(product.value("name"), FieldValue("Panadol"));
    // The copy keeps the name Panadol, but the stock of 40 becomes 0 and the batch list becomes
    // empty.
    EXPECT_EQ(product.value("stock"), FieldValue(0));
    EXPECT_EQ(product.value("batches"), FieldValue(FieldList{}));
    EXPECT_FALSE(cloud_->serverGet(QStringLiteral("businesses/%1/products/missing").arg(id)).has_value());
    // The owner reaches the new branch under the rules.
    EXPECT_EQ(cloud::test::errorCode(
                  QCoro::waitFor(ownerDevice_->getDocument("businesses/" + id, cloud::Source::Server))),
        "ok");

    // Ids from a second branch are distinct even after lower-casing.
    auto second = call(
        *ownerDevice_, "createBranch", FieldMap{{"name", "Tawi 2"}, {"fromShopId", id}, {"tdrType", "shop"}});
    // This branch is made from the first branch, not from the main shop, and the tdrType in the
    // call, shop, wins over the pharmacy stored there.
    ASSERT_EQ(outcome(second), "ok");
    EXPECT_NE(second->toMap().value("shopId").toString(), id);
    EXPECT_EQ(serverDoc("businesses/" + second->toMap().value("shopId").toString()).value("tdrType"),
        FieldValue("shop"));
}

TEST_F(ShopFunctions, BranchRefusals)
{
    makeMainShop();
    // The stranger gets a business of their own, so the refusals below turn on ownership and not
    // on a shop that does not exist.
    auto stranger = signedInClient(cloud_->mintCustomToken("stranger1", {}));
    cloud::test::ok(cloud_->serverSet("businesses/stranger1", FieldMap{{"businessName", "Jirani"}}, {}));
    auto seller
        = signedInClient(cloud_->mintCustomToken("seller-x", cloud::test::sellerClaims(owner_, "s1")));
    struct Case
    {
        // Borrowed pointer: the unique_ptrs that own the clients must outlive the loop over the
        // cases.
        EmbeddedClient* client;
        FieldMap data;
        const char* expected;
    };
    // The reason tells the two kinds of bad input apart: a blank or 61-character name gives name,
    // while a product id with a slash, which would add a segment to a document path, gives
    // invalid_argument.
    const std::vector<Case> cases{
        {ownerDevice_.get(), {{"name", "   "}}, "invalid-argument/name"},
        {ownerDevice_.get(), {{"name", QString(61, QLatin1Char('a'))}}, "invalid-argument/name"},
        {ownerDevice_.get(), {{"name", "Tawi"}, {"productIds", FieldList{"a/b"}}},
            "invalid-argument/invalid_argument"},
        {ownerDevice_.get(), {{"name", "Tawi"}, {"fromShopId", "stranger1"}}, "permission-denied/not_owner"},
        {seller.get(), {{"name", "Tawi"}}, "permission-denied/not_owner"},
        {device_.get(), {{"name", "Tawi"}}, "permission-denied/not_owner"},
        {stranger.get(), {{"name", "Tawi"}, {"fromShopId", owner_}}, "permission-denied/not_owner"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(call(*c.client, "createBranch", c.data)), c.expected)
            << c.data.value("name").debugText().toStdString();
    }
    // All maxBranches calls must succeed here, so neither the main shop nor the refused calls
    // above may count towards the limit. Reading the limit from the config keeps the test valid
    // when the number changes.
    for (int i = 0; i < functions_->config().maxBranches; ++i) {
        ASSERT_EQ(outcome(call(
                      *ownerDevice_, "createBranch", FieldMap{{"name", QStringLiteral("Tawi %1").arg(i)}})),
            "ok");
    }
    EXPECT_EQ(outcome(call(*ownerDevice_, "createBranch", FieldMap{{"name", "Moja zaidi"}})),
        "resource-exhausted/limit");
}

// The outbox standing in for a mail server that reaches the addressee, so
// that the report's way through the functions can be read from files.
class OutboxAsMailServer final : public MessageSender
{
public:
    explicit OutboxAsMailServer(std::shared_ptr<OutboxSender> outbox)
        : outbox_(std::move(outbox))
    { }
    QCoro::Task<CloudResult<void>> send(OutgoingMessage message) override
    {
        auto writing = outbox_->send(std::move(message));
        co_return co_await std::move(writing);
    }
    // The one answer that differs from the plain outbox for emailReport, which refuses with
    // no_sender when no sender reaches the addressee. Delivery itself is still the outbox writing
    // files.
    bool reachesAddressee(OutgoingMessage::Channel) const override { return true; }

private:
    std::shared_ptr<OutboxSender> outbox_;
};

class ReportEmail : public ShopFunctions
{
protected:
    // The owner signs in with the functions the base fixture registered; only then are they
    // replaced. Accounts and documents live in cloud_, so ownerDevice_ stays usable after the
    // change.
    void SetUp() override
    {
        ShopFunctions::SetUp();
        ASSERT_TRUE(dir_.isValid());
        outbox_ = std::make_shared<OutboxSender>(OutboxSender::defaultFolder(dir_.path()));
        FunctionsConfig config;
        config.pinHashRounds = 1000;
        // Small enough for a test to use up: two reports pass and the third meets the limit.
        config.maxReportEmailsPerDay = 2;
        // The same backend, now with the outbox as its only sender.
        ServerFunctions::registerWith(*cloud_,
            std::make_shared<ServerFunctions>(std::make_shared<EmbeddedAdminStore>(*cloud_),
                std::make_shared<OutboxAsMailServer>(outbox_), config));
    }

    // The payload is just a PDF header and one word, not a complete document, and emailReport
    // accepts it. Address and file name are parameters because those are what the tests vary.
    FieldMap report(const QString& to, const QString& fileName) const
    {
        return FieldMap{{"to", to},
            {"pdfBase64", QString::fromLatin1(QByteArray("%PDF-1.4 ripoti").toBase64())},
            {"filename", fileName}, {"period", "Leo"},
            {"lines",
                FieldList{FieldMap{{"label", "Mauzo"}, {"amount", 1234567}},
                    FieldMap{{"label", "Pesa iliyoingia"}, {"amount", 1000}}}}};
    }

    // Sorted by name, so a message's attachment comes before its text: after the same stem,
    // "-1.pdf" sorts ahead of ".txt" because '-' precedes '.'. A folder that does not exist yet
    // gives an empty list.
    QStringList outboxFiles() const
    {
        return QDir(OutboxSender::defaultFolder(dir_.path())).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir_;
    std::shared_ptr<OutboxSender> outbox_;
};

TEST_F(ReportEmail, GoesToTheOutboxUnderServerMadeNamesOnly)
{
    auto r = call(*ownerDevice_, "emailReport", report(" mmiliki@duka.co.tz ", "../../Ripoti-Leo.pdf"));
    ASSERT_EQ(outcome(r), "ok");
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 2);
    // Date, time, milliseconds-sized group and eight lower-case letters or digits, then one of two
    // endings. Nothing from the caller's file name fits this form.
    static const QRegularExpression serverName(
        QStringLiteral("^[0-9]{8}-[0-9]{6}-[0-9]{3}-[a-z0-9]{8}(-1\\.pdf|\\.txt)$"));
    for (const QString& f : files) {
        EXPECT_TRUE(serverName.match(f).hasMatch()) << f.toStdString();
        // Masks out all but the group and other read bits, which must both be clear; the owner's
        // own bits are not checked.
        EXPECT_EQ(QFile(QDir(outbox_->folder()).filePath(f)).permissions()
                & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions{});
    }
    EXPECT_FALSE(QFile::exists(dir_.filePath("Ripoti-Leo.pdf")));
    // Relies on the name order from outboxFiles(): index 0 is the PDF and index 1 the text.
    QFile pdf(QDir(outbox_->folder()).filePath(files.at(0)));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), QByteArray("%PDF-1.4 ripoti"));
    QFile text(QDir(outbox_->folder()).filePath(files.at(1)));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString message = QString::fromUtf8(text.readAll());
    EXPECT_TRUE(message.contains("To: mmiliki@duka.co.tz\n"));
    EXPECT_TRUE(message.contains("Mauzo: TZS 1,234,567\n"));
    // The caller's file name survives only as words inside the message, where it has no effect on
    // any path.
    EXPECT_TRUE(message.contains("(../../Ripoti-Leo.pdf)"));
}

TEST_F(ReportEmail, RefusesBadInputStrangersAndTheDaysThirdReport)
{
    // The claims name seller s9 of this owner, but the test creates no such seller, so claims
    // alone do not make a member.
    auto inactive
        = signedInClient(cloud_->mintCustomToken("seller-y", cloud::test::sellerClaims(owner_, "s9")));
    // Valid base64 whose decoded bytes do not begin like a PDF; badBase64 below fails a step
    // earlier, at the decoding.
    FieldMap notPdf = report("a@b.co", "r.pdf");
    notPdf.insert("pdfBase64", QString::fromLatin1(QByteArray("MZ...").toBase64()));
    FieldMap badBase64 = report("a@b.co", "r.pdf");
    badBase64.insert("pdfBase64", "%%%");
    EXPECT_EQ(outcome(call("emailReport", report("a@b.co", "r.pdf"))), "unauthenticated/signin");
    EXPECT_EQ(
        outcome(call(*inactive, "emailReport", report("a@b.co", "r.pdf"))), "permission-denied/not_member");
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@@b.co", "r.pdf"))),
        "invalid-argument/invalid_argument");
    // A line break in the address would begin a header line of its own in the message, here a Bcc,
    // so the address is refused whole.
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@b\nBcc: x@y.z", "r.pdf"))),
        "invalid-argument/invalid_argument");
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", notPdf)), "invalid-argument/invalid_argument");
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", badBase64)), "invalid-argument/invalid_argument");
    // None of the refusals above may leave a file. They may not use up the day's allowance either,
    // since the next two calls must both pass under a limit of two.
    EXPECT_TRUE(outboxFiles().isEmpty());

    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@b.co", "r.pdf"))), "ok");
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@b.co", "r.pdf"))), "ok");
    EXPECT_EQ(
        outcome(call(*ownerDevice_, "emailReport", report("a@b.co", "r.pdf"))), "resource-exhausted/limit");
    // A day later the allowance is available again.
    advance(24h);
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@b.co", "r.pdf"))), "ok");
}

TEST_F(ReportEmail, IsRefusedWhileOnlyTheOutboxWouldCarryIt)
{
    auto functions = std::make_shared<ServerFunctions>(std::make_shared<EmbeddedAdminStore>(*cloud_), outbox_,
        FunctionsConfig{.pinHashRounds = 1000, .maxReportEmailsPerDay = 1});
    ServerFunctions::registerWith(*cloud_, functions);
    // Two tries against a limit of one: if a refused call were counted, the second would answer
    // resource-exhausted/limit instead of no_sender.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@b.co", "r.pdf"))),
            "failed-precondition/no_sender");
    }
    EXPECT_TRUE(outboxFiles().isEmpty());
    // A refusal used up none of the day's e-mails.
    ServerFunctions::registerWith(*cloud_,
        std::make_shared<ServerFunctions>(std::make_shared<EmbeddedAdminStore>(*cloud_),
            std::make_shared<OutboxAsMailServer>(outbox_),
            FunctionsConfig{.pinHashRounds = 1000, .maxReportEmailsPerDay = 1}));
    EXPECT_EQ(outcome(call(*ownerDevice_, "emailReport", report("a@b.co", "r.pdf"))), "ok");
}

TEST_F(ReportEmail, RegistrationCodesMayUseTheOutbox)
{
    // The plain outbox is the sender here, without the wrapper. That is enough for
    // requestPhoneOtp, though emailReport refuses the same sender.
    auto functions = std::make_shared<ServerFunctions>(std::make_shared<EmbeddedAdminStore>(*cloud_), outbox_,
        FunctionsConfig{.phoneCodesEnabled = true, .pinHashRounds = 1000});
    ServerFunctions::registerWith(*cloud_, functions);
    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "754000111"}})), "ok");
    const QStringList files = outboxFiles();
    // One file only, since a code message has no attachment.
    ASSERT_EQ(files.size(), 1);
    QFile f(QDir(outbox_->folder()).filePath(files.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The local number 754000111 is addressed in its international form, with +255 in front.
    EXPECT_TRUE(text.startsWith("Channel: sms\nTo: +255754000111\n"));
    // The word boundaries matter: the phone number is an unbroken run of twelve digits, so no six
    // of them can pass for the code.
    static const QRegularExpression code(QStringLiteral("\\b[0-9]{6}\\b"));
    EXPECT_TRUE(code.match(text).hasMatch());
}

} // namespace
} // namespace tendaro::server::test
