// The one editor of the business profile: logo, TIN, name, phone, address
// and e-mail, in a bottom sheet. It reads its values once when it opens and
// writes only through BusinessState's profile operations when saved; any
// other way of closing it discards every edit. The callers offer it to the
// owner only; the sheet itself checks no role.
#pragma once

#include "widgets/image_picker.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro {

class BusinessState;

namespace ui {
class PhoneField;
}

class BusinessProfileSheet : public QWidget
{
    Q_OBJECT
public:
    // 300 KiB: a larger logo is refused (exactly this many bytes is taken).
    static constexpr qint64 kMaxLogoBytes = 307200;
    static constexpr int kMaxTinDigits = 9;
    // The name a shop has before the owner sets one.
    static QString unsetNameMark() { return QStringLiteral("Jina la Biashara"); }

    explicit BusinessProfileSheet(BusinessState* business, QWidget* parent = nullptr);

    // The stored phone as the field shows it after "+255 ": "" for none or
    // "---", what follows "255" or a leading "0", else unchanged.
    static QString localPhone(const QString& stored);

    // Asks the image picker for a logo; the result of a pick that ends after
    // the sheet closed is dropped.
    QCoro::Task<void> pickLogo();
    // What the picker gave, as pickLogo handles it.
    void takePicked(const ui::ImagePickResult& result);
    // Validates and stores, then closes the sheet; false (nothing stored)
    // when the e-mail or the TIN is refused.
    bool save();

    // ---- what tests look at ----
    QLineEdit* nameField() const { return m_name; }
    ui::PhoneField* phoneField() const { return m_phone; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* tinField() const { return m_tin; }
    QString emailError() const;
    QString tinError() const;
    bool isNameLocked() const { return m_nameLocked; }
    const std::optional<QByteArray>& logo() const { return m_logo; }
    bool logoChanged() const { return m_logoChanged; }
    bool isPicking() const { return m_picking; }
    QPushButton* pickButton() const { return m_pickButton; }
    QPushButton* removeLogoButton() const { return m_removeLogo; }
    QPushButton* unlockNameButton() const { return m_unlockName; }
    QPushButton* saveButton() const { return m_save; }

private:
    void unlockName();
    void removeLogo();
    void refreshLogo();
    void setError(QLabel* line, const QString& text);

    BusinessState* m_business;
    QLineEdit* m_name = nullptr;
    ui::PhoneField* m_phone = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_tin = nullptr;
    QLabel* m_emailError = nullptr;
    QLabel* m_tinError = nullptr;
    QLabel* m_logoPreview = nullptr;
    QPushButton* m_pickButton = nullptr;
    QPushButton* m_removeLogo = nullptr;
    QPushButton* m_unlockName = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<QByteArray> m_logo;
    bool m_logoChanged = false;
    bool m_picking = false;
    bool m_nameLocked = true;
};

// Opens the sheet for `business` on the navigator nearest to `context` and
// returns at once.
void showBusinessProfileSheet(QWidget* context, BusinessState* business);

} // namespace tendaro
