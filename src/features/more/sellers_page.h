// The owner's sellers of the active shop: the list with the shop-wide PIN
// reset switch, adding a seller (the temporary PIN shown once in a dialog,
// then the phone's verification), and per seller the options: verification,
// permissions, a new PIN, suspension, restoring and removal. Every change
// goes through AuthState; the page keeps no records and rebuilds on each of
// its notifications. Changes of a seller's cloud document are reported as
// they turned out (sent, waiting for the network, refused).
#pragma once

#include "core/state/auth_state.h"
#include "features/common/screen_context.h"
#include "models/account.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tendaro {
enum class NotificationType;
}

namespace tendaro::more {

class ValueSwitch;

class SellersPage : public QWidget
{
    Q_OBJECT
public:
    // A change of a seller's document whose outcome the page reports.
    enum class SellerChange { suspend, restore, remove, permissionsFromBar, permissionsFromFooter };

    struct Toast
    {
        QString text;
        NotificationType type;
    };

    explicit SellersPage(const ScreenContext& context, QWidget* parent = nullptr);
    ~SellersPage() override;

    static QString routeName() { return QStringLiteral("/sellers"); }

    // The toast for a change's outcome; `name` is the seller's full name.
    // A change queued while this computer's cloud session is lost names the
    // session as the cause, not the network.
    static Toast changeToast(
        SellerChange change, SellerWrite outcome, const QString& name, bool sessionLost = false);
    // The error toast when adding `name` did not end with the PIN set: it
    // names the cause the device knows (its storage, the lost cloud session,
    // the network), never the network for another cause.
    static QString addSellerFailureText(const QString& name, const AddSellerResult& result);

    // What tests look at.
    QWidget* emptyState() const { return m_empty; }
    QWidget* resetCard() const { return m_resetCard; }
    ValueSwitch* resetSwitch() const { return m_resetSwitch; }
    // The items of the list in order: the reset card first, then one card per seller.
    QList<QWidget*> listItems() const;
    QPushButton* addButton() const { return m_fab; }

    QCoro::Task<void> showAddSheet();
    QCoro::Task<void> showSellerOptions(AppUser seller);
    QCoro::Task<void> verifySellerPhone(AppUser seller, QString skipLabel);
    QCoro::Task<void> showResetPinSheet(AppUser seller);
    QCoro::Task<void> confirmDelete(AppUser seller);
    QCoro::Task<void> confirmDeactivate(AppUser seller);
    QCoro::Task<void> confirmReactivate(AppUser seller);
    QCoro::Task<void> openPermissions(AppUser seller);

    QCoro::Task<void> _setResetEnabled(bool enabled);
    // Adds the new seller with his PIN record; true once this device holds
    // him. Its answer is kept for _finishAdd, after the sheet has closed.
    QCoro::Task<bool> _storeSeller(AppUser record, QString temporaryPin);
    // Awaits the cloud's part of the add, then shows the PIN or says why not.
    QCoro::Task<void> _finishAdd(QCoro::Task<AddSellerResult> adding, AppUser record, QString temporaryPin);
    // Asks the server to set the seller's new PIN while its sheet stays open:
    // the sheet closes once the PIN is set and keeps it typed when it was not.
    QCoro::Task<void> _saveNewPin(QPointer<QWidget> sheet, AppUser seller, QString pin);
    // Awaits a change of a seller's document and toasts its outcome while shown.
    QCoro::Task<void> _reportChange(QCoro::Task<SellerWrite> change, SellerChange kind, QString name);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* makeResetCard();
    QWidget* makeSellerCard(const AppUser& seller);
    QCoro::Task<void> _showPinDialog(QString name, QString pin);
    // A confirmation dialog: true when its coloured button was pressed.
    QCoro::Task<bool> _confirm(QString title, QString text, QString confirmLabel, QRgb colour);
    void placeAddButton();

    static QCoro::Task<bool> storeNewSeller(QPointer<SellersPage> page, AppUser record, QString temporaryPin);

    // An add the device has stored, waiting for its sheet to close.
    struct PendingAdd
    {
        QCoro::Task<AddSellerResult> task;
        AppUser record;
        QString pin;
    };

    ScreenContext m_context;
    bool m_refreshed = false;
    std::optional<PendingAdd> m_adding;

    QWidget* m_body = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_resetCard = nullptr;
    ValueSwitch* m_resetSwitch = nullptr;
    QList<QWidget*> m_cards;
    QPushButton* m_fab = nullptr;
};

} // namespace tendaro::more
