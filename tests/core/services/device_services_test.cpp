// The device helpers: picture addresses, the storage delete, the WhatsApp
// links, and the phone-only services that do nothing here.

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/contact_picker_service.h"
#include "core/services/fcm_service.h"
#include "core/services/firestore_service.h"
#include "core/services/image_service.h"
#include "core/services/whatsapp_service.h"
#include "log_capture.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tendaro {
namespace {

// Exercises the device helpers at three depths. The address and link builders are static and are
// checked directly on their results. Picture deletes run from ImageService through
// FirestoreService and an embedded client to a real embedded backend, where the test looks for the
// stored object. WhatsApp launches go to a recording launcher set in the service's static
// configuration, which has to be cleared after each test.
TEST(ImageServiceTest, NetworkAddressesAreTheThreePrefixesInLowerCase)
{
    const struct
    {
        // An absent reference and a null string are separate inputs, and both must answer false.
        std::optional<QString> reference;
        bool network;
    } cases[] = {
        {QStringLiteral("gs://bucket/p.jpg"), true},
        {QStringLiteral("https://x.example/p.jpg"), true},
        {QStringLiteral("http://x.example/p.jpg"), true},
        {QStringLiteral("HTTPS://x.example/p.jpg"), false},
        {QStringLiteral("Gs://bucket/p.jpg"), false},
        {QString(), false},
        {std::nullopt, false},
        {QStringLiteral("/home/duka/p.jpg"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageService::isNetworkImage(c.reference), c.network)
            << c.reference.value_or("<none>").toStdString();
    }
}

TEST(ImageServiceTest, ALocalFileIsAnExistingFileAtALocalAbsolutePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picha.png"));
    {
        // The inner scope closes the file before it is checked, so its content is on disk and no
        // handle is open when it is removed.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_TRUE(ImageService::isLocalFile(path));
    // The first entry has the real file's name without its folder, so a relative path is refused.
    // The others cover network shares, a device path, a web address and an empty reference.
    for (const QString& refused : {QStringLiteral("picha.png"), QStringLiteral("//server/share/picha.png"),
             QStringLiteral("\\\\server\\share\\picha.png"), QStringLiteral("\\\\?\\C:\\picha.png"),
             QStringLiteral("https://x.example/picha.png"), QString()}) {
        EXPECT_FALSE(ImageService::isLocalFile(refused)) << refused.toStdString();
    }
    EXPECT_FALSE(ImageService::isLocalFile(dir.path())); // a folder is no picture
    QFile::remove(path);
    EXPECT_FALSE(ImageService::isLocalFile(path));
}

// Wires the whole delete path over one backend. Both services read the same ready flag when they
// are called, so a test can change it at any time.
class StorageTest : public ::testing::Test
{
protected:
    StorageTest()
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(opened.has_value());
        backend = std::move(*opened);
        client = backend->attachClient();
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [this] { return ready; };
        service = std::make_unique<FirestoreService>(std::move(deps));
        ImageService::Dependencies imageDeps;
        imageDeps.cloud = service.get();
        imageDeps.ensureReady = [this]() -> QCoro::Task<bool> { co_return ready; };
        images = std::make_unique<ImageService>(imageDeps);
    }
    // The backend mints the token and the client trades it for a session. That session lasts until
    // the test ends, since nothing here signs out.
    void signIn(const QString& uid)
    {
        auto r = QCoro::waitFor(client->signInWithCustomToken(backend->mintCustomToken(uid, {})));
        ASSERT_TRUE(r.has_value());
    }

    bool ready = true;
    // Destroyed in reverse order, so the services go before the client they point to, and the
    // client before its backend.
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<ImageService> images;
};

// Two shops own one picture each and the client is signed in as the first, so the second picture
// tests what a signed-in owner cannot delete.
TEST_F(StorageTest, DeleteByUrlRemovesTheShopsOwnPictureOnlyAndLogsRealFailures)
{
    ASSERT_TRUE(
        backend->serverSet(QStringLiteral("businesses/owner-a"), {}, cloud::SetOptions{}).has_value());
    ASSERT_TRUE(
        backend->serverSet(QStringLiteral("businesses/owner-b"), {}, cloud::SetOptions{}).has_value());
    // Gives back the picture's address, which is what deleteByUrl takes; the storage path is used
    // only to look the object up afterwards.
    const auto mine = backend->putStorageObject(
        QStringLiteral("owner-a"), QStringLiteral("products/owner-a/p1.jpg"), "img");
    const auto theirs = backend->putStorageObject(
        QStringLiteral("owner-b"), QStringLiteral("products/owner-b/p1.jpg"), "img");
    ASSERT_TRUE(mine && theirs);
    signIn(QStringLiteral("owner-a"));

    // One capture spans the whole test, so the single line found at the end also proves that the
    // local path and the repeated delete logged nothing.
    test::LogCapture log;
    EXPECT_FALSE(QCoro::waitFor(images->deleteByUrl(QStringLiteral("/home/duka/p1.jpg"))));
    EXPECT_TRUE(QCoro::waitFor(images->deleteByUrl(*mine)));
    EXPECT_FALSE(backend->hasStorageObject(QStringLiteral("products/owner-a/p1.jpg")));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(QCoro::waitFor(images->deleteByUrl(*mine))); // already gone: not logged
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_FALSE(QCoro::waitFor(images->deleteByUrl(*theirs)));
    EXPECT_TRUE(backend->hasStorageObject(QStringLiteral("products/owner-b/p1.jpg")));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("ImageService deleteByUrl error [unauthorized]: ")))
        << log.lines()[0].toStdString();
}

// The three reasons are checked in a fixed order: readiness, then the signed-in shop, then the
// refusal itself. Each row passes one check more than the row before.
TEST_F(StorageTest, UploadsNeverHappenHereAndSayWhy)
{
    const struct
    {
        bool ready;
        bool signedIn;
        const char* line;
    } cases[] = {
        {false, false, "ImageService: Firebase haiko tayari"},
        {true, false, "ImageService: No business ID (not signed in)"},
        {true, true, "ImageService: upload local haifanyiki web-ni"},
    };
    for (const auto& c : cases) {
        ready = c.ready;
        // Sign-in carries over to later rounds, so the signed-in row has to stay last.
        if (c.signedIn) {
            signIn(QStringLiteral("owner-a"));
        }
        test::LogCapture log;
        bool progressed = false;
        const auto url = QCoro::waitFor(images->uploadProductImage(
            QStringLiteral("p1"), QStringLiteral("/tmp/p1.jpg"), [&](double) { progressed = true; }));
        EXPECT_FALSE(url.has_value());
        EXPECT_FALSE(progressed);
        // Compares the whole log, so an upload stops at its first reason and does not report the
        // others too.
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)});
    }
}

// Replaces the system's link opener with one that records the address, then fails, throws or
// succeeds according to the number of the launch.
class WhatsAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WhatsAppService::Config config;
        // Written with separators on purpose, so the expected links prove that they are removed.
        config.supportNumber = QStringLiteral("255 712-345-678");
        config.webChatUrl = QStringLiteral("https://wa.me/");
        config.launcher = [this](const QUrl& url) {
            opened << url.toString(QUrl::FullyEncoded);
            // The address is added first, so the size is the launch number counted from 1. With
            // throwOn at 0 nothing throws; with succeedAt at 2 the first launch answers false and
            // the second true.
            if (throwOn == opened.size()) {
                throw std::runtime_error("no handler");
            }
            return opened.size() >= succeedAt;
        };
        WhatsAppService::configure(config);
    }
    // The configuration is static and its launcher captures this fixture, so it must be replaced
    // before the fixture is destroyed.
    void TearDown() override { WhatsAppService::configure({}); }

    QStringList opened;
    int succeedAt = 1;
    int throwOn = 0;
};

TEST_F(WhatsAppTest, TheAppLinkComesFirstWithDigitsOnlyAndTheTextEncoded)
{
    EXPECT_TRUE(QCoro::waitFor(
        WhatsAppService::open(QStringLiteral("Habari Tendaro, nimesahau PIN (+255 712)&x=1 ü"))));
    // A single entry: the web link is not tried once the app link opens. Encoding turns "&x=1"
    // into %26x%3D1, so it stays part of the text and does not become a parameter, and ü becomes
    // its two UTF-8 bytes.
    EXPECT_EQ(opened,
        QStringList{QStringLiteral("whatsapp://"
                                   "send?phone=255712345678&text=Habari%20Tendaro%2C%20nimesahau%20PIN%20%28%"
                                   "2B255%20712%29%26x%3D1%20%C3%BC")});
}

TEST_F(WhatsAppTest, TheWebLinkIsTriedWhenTheAppDoesNotOpenAndAnEmptyMessageAddsNoText)
{
    succeedAt = 2;
    EXPECT_TRUE(QCoro::waitFor(WhatsAppService::open(QString())));
    EXPECT_EQ(opened,
        (QStringList{QStringLiteral("whatsapp://send?phone=255712345678"),
            QStringLiteral("https://wa.me/255712345678")}));

    // Clearing also restarts the launch count, which is taken from the size of this list.
    opened.clear();
    throwOn = 1; // the first launch fails with an error: logged, then the next
    test::LogCapture log;
    EXPECT_TRUE(QCoro::waitFor(WhatsAppService::open(QStringLiteral("a b"))));
    EXPECT_EQ(opened.last(), QStringLiteral("https://wa.me/255712345678?text=a%20b"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0],
        QStringLiteral("WhatsApp launch (whatsapp://send?phone=255712345678&text=a%20b): no handler"));

    opened.clear();
    throwOn = 0;
    // Out of reach, so both launches fail. The size of 2 shows that there is no third address to
    // try.
    succeedAt = 3;
    EXPECT_FALSE(QCoro::waitFor(WhatsAppService::open(QStringLiteral("x"))));
    EXPECT_EQ(opened.size(), 2);
}

// Dropping everything but digits turns "255712&text=spam" into 255712 and "255/../x" into 255. The
// web base is given without its final slash here and with it in the fixture, and one slash results
// either way.
TEST(DeviceLinksTest, PhonePartsKeepDigitsOnlySoNoParameterCanBeSlippedIn)
{
    EXPECT_EQ(WhatsAppService::appLink(QStringLiteral("255712&text=spam"), QString()),
        QStringLiteral("whatsapp://send?phone=255712"));
    EXPECT_EQ(
        WhatsAppService::smsLink(QStringLiteral("+255 (712) 345?body=x"), QStringLiteral("Deni: 5,000/=")),
        QStringLiteral("sms:255712345?body=Deni%3A%205%2C000%2F%3D"));
    EXPECT_EQ(WhatsAppService::webLink(
                  QStringLiteral("https://wa.me"), QStringLiteral("255/../x"), QStringLiteral("hi")),
        QStringLiteral("https://wa.me/255?text=hi"));
}

// The picker must answer with no contact. The push calls return nothing to check, so the test
// passes when they simply come back.
TEST(PhoneOnlyServicesTest, PickerAndPushMessagesDoNothingHere)
{
    EXPECT_FALSE(QCoro::waitFor(ContactPickerService::pick()).has_value());
    FcmService::instance().setBusinessAdmin(QStringLiteral("owner-a"), true);
    FcmService::instance().updateAdminSubscription(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    FcmService::instance().clearSession();
}

} // namespace
} // namespace tendaro
