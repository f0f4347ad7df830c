// The sellers screens on a real owner's device: an embedded cloud with the
// server's functions (their text messages caught, so one-time codes can be
// read), the owner registered there, the accounts state, the ledger and a
// window with a root navigator. Further devices on the same cloud stand for
// the counter where a seller signs in.
#pragma once

#include "../../core/state/auth_test_support.h"
#include "caught_messages.h"

#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"
#include "core/services/otp_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"
#include "features/auth/auth_routes.h"
#include "features/auth/otp_verify_page.h"
#include "features/common/otp_verify_opener.h"
#include "features/common/screen_context.h"
#include "features/more/permissions_page.h"
#include "features/more/sellers_add_sheet.h"
#include "features/more/sellers_page.h"
#include "features/more/sellers_parts.h"
#include "log_capture.h"
#include "navigator_window.h"
#include "screenshots.h"
#include "widgets/phone_field.h"
#include "widgets/top_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tendaro::test {

// Replaces the readiness check OtpService is given: it ignores the time limit and answers true
// without suspending, so asking for a code never waits on a connection.
inline QCoro::Task<bool> cloudAlwaysReady(std::chrono::milliseconds)
{
    co_return true;
}

// Fixture in which one AuthDevice plays the owner and the widgets run against real state objects.
// Tests usually start with openSellers(), act through click() and typeInto(), then check both the
// screen (onTop, snack, waitForToast) and the server side (cloudDoc, messages).
class SellersTest : public NavigatorWindowTest
{
protected:
    static constexpr const char* kOwnerPhone = "0712345678";
    static constexpr const char* kOwnerPin = "1357";

    // The order matters: cloud, server functions, owner account, shop boxes, ledger, then context
    // and window, each built on the ones before. A failed ASSERT returns from here at once and the
    // test body is skipped, but TearDown still runs, so it has to cope with members that are still
    // null.
    void SetUp() override
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        backend = std::move(*opened);
        server::FunctionsConfig config;
        // Low round counts keep hashing cheap, since this set-up runs again for every test.
        config.pinHashRounds = 1000;
        config.codeHashRounds = 10;
        messages = std::make_shared<CaughtMessages>();
        serverFunctions = server::ServerFunctions::installEmbedded(*backend, config, messages);

        owner = std::make_unique<AuthDevice>(*backend);
        owner->init();
        ASSERT_EQ(QCoro::waitFor(owner->functions->registerAccount(kOwnerPhone, kOwnerPin)), std::nullopt);
        // The owner's uid doubles as the shop id. With nobody signed in it becomes an empty
        // string, which the next assertion stops on.
        shop = owner->client->currentUser() ? owner->client->currentUser()->uid : QString();
        ASSERT_FALSE(shop.isEmpty());
        QCoro::waitFor(
            owner->auth->registerAdmin(QStringLiteral("Mama Neema"), kOwnerPhone, kOwnerPin, shop));
        owner->flush();
        // One-time codes on from here: the owner registered without one.
        messages->reach = true;
        serverFunctions->setPhoneCodesEnabled(true);

        ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*owner->store, std::nullopt)).has_value());
        owner->store->openBox<morv::Value>("pos");
        ledger = std::make_unique<BusinessState>(*owner->service, *owner->store);
        ASSERT_TRUE(QCoro::waitFor(ledger->init()).has_value());
        OtpService::Dependencies otpDeps;
        otpDeps.functions = owner->functions.get();
        otpDeps.ensureReady = cloudAlwaysReady;
        otp = std::make_unique<OtpService>(otpDeps);

        // The context must be complete before registerAuthRoutes and openWindow, as the pages
        // reach the state objects through these plain pointers. The fixture keeps ownership.
        context.business = ledger.get();
        context.auth = owner->auth.get();
        context.appFolder = appFolder.path();
        context.cloud = owner->client.get();
        context.firestore = owner->service.get();
        context.functions = owner->functions.get();
        context.otp = otp.get();
        auth::registerAuthRoutes(context);

        openWindow();
    }

    // Takes things down in reverse order of use. The window goes first because its pages point at
    // the ledger, the OTP service and the owner's device; the ledger and the OTP service go before
    // the owner, whose store, service and functions they were built on.
    void TearDown() override
    {
        window.reset();
        settleUi();
        setOtpVerifyOpener({});
        ledger.reset();
        otp.reset();
        owner.reset();
        settleUi();
    }

    AuthState& auth() const { return *owner->auth; }

    more::SellersPage* openSellers() { return pushPage(new more::SellersPage(context)); }

    // A seller added straight through the accounts state, as the sheet would.
    AppUser addSellerDirectly(const QString& name, const QString& username, const QString& pin = "2468")
    {
        // The PIN stays empty in the record and travels separately to addSeller. Every seller made
        // here has the same phone, so tests tell them apart by name, username or id.
        const AppUser record = AppUser::withRole({
            .id = auth().generateSellerId(),
            .ownerName = name,
            .phone = QStringLiteral("755000111"),
            .username = username,
            .pin = QString(),
            .role = UserRole::seller,
            .createdAt = DateTime::now(),
            .mustChangePinOnFirstLogin = true,
        });
        const AddSellerResult added = QCoro::waitFor(auth().addSeller(record, pin));
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The record is therefore returned even when adding failed.
        EXPECT_EQ(added.error, std::nullopt);
        // Two sellers added in a row end up at least 5 ms apart on the owner's clock.
        owner->clock.advance(std::chrono::milliseconds(5));
        settleUi();
        return record;
    }

    // Returns the first match or nullptr. The pointer leads into the accounts state's own list, so
    // look the seller up again after anything that changes it.
    const AppUser* sellerNamed(const QString& name) const
    {
        for (const AppUser& s : auth().sellers()) {
            if (s.ownerName == name) {
                return &s;
            }
        }
        return nullptr;
    }

    // Reads from the server side, not from the owner's device. A failed read, a missing document
    // and one without fields all give the same empty map.
    cloud::FieldMap cloudDoc(const QString& path) const
    {
        auto snap = backend->serverGet(path);
        return snap && snap->exists ? snap->data : cloud::FieldMap{};
    }

    QWidget* top() const { return root->topContent(); }
    // Searches only the topmost content, so a page covered by a sheet isn't found. The top widget
    // is checked by itself first because findChild looks at descendants only; nullptr also comes
    // back when the name fits but the type doesn't.
    template <class W> W* onTop(const char* name) const
    {
        QWidget* t = top();
        if (t == nullptr) {
            return nullptr;
        }
        if (t->objectName() == QLatin1String(name)) {
            return qobject_cast<W*>(t);
        }
        return t->findChild<W*>(QLatin1String(name));
    }

    QString snack() const { return snackBar(); }

    // Waits until a toast with exactly `text` is shown.
    bool waitForToast(const QString& text, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return toasts().contains(text); }, ms);
    }

    // On nullptr the ASSERT fails the test but leaves only this function; the caller carries on.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        settleUi();
    }

    // The card of the seller with that name on the page.
    static QWidget* cardOf(more::SellersPage* page, const QString& name)
    {
        for (QWidget* item : page->listItems()) {
            if (item->objectName() == QLatin1String("sellerCard") && item->accessibleName() == name) {
                return item;
            }
        }
        return nullptr;
    }

    // Opens the seller's options sheet from the card.
    QWidget* openOptions(more::SellersPage* page, const QString& name)
    {
        click(cardOf(page, name));
        return onTop<QWidget>("sellerOptions");
    }

    // The add sheet opened from the floating button.
    more::SellerAddSheet* openAddSheet(more::SellersPage* page)
    {
        click(page->addButton());
        return onTop<more::SellerAddSheet>("addSellerSheet");
    }

    // Clearing first keeps old text from being added to. Real key events, unlike setText, pass
    // through the field's validator and input mask.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Only fills in the four fields; submitting is left to the test.
    void fillSheet(more::SellerAddSheet* sheet, const QString& name, const QString& phone,
        const QString& username, const QString& pin)
    {
        typeInto(sheet->nameField(), name);
        typeInto(sheet->phoneField(), phone);
        typeInto(sheet->usernameField(), username);
        typeInto(sheet->pinField(), pin);
        settleUi();
    }

    // Members are destroyed in reverse order, so the folder and the cloud outlast whatever was
    // built on them.
    QTemporaryDir appFolder;
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::shared_ptr<CaughtMessages> messages;
    std::shared_ptr<server::ServerFunctions> serverFunctions;
    std::unique_ptr<AuthDevice> owner;
    QString shop;
    std::unique_ptr<BusinessState> ledger;
    std::unique_ptr<OtpService> otp;
    ScreenContext context;
};

} // namespace tendaro::test
