/*
 * Builds the profile form, fills it from BusinessState and keeps the edits in the widgets until
 * save. The logo has no field of its own: its bytes wait in m_logo, and m_logoChanged tells save
 * whether to write them. Picking is a coroutine: pickLogo waits for the image picker and hands the
 * result to takePicked, with m_picking keeping the pick button off meanwhile. refreshLogo redraws
 * the logo part from m_logo and m_picking, so it has to run after either changes. save checks
 * e-mail and TIN before it writes anything, and closes the route only when every write went
 * through.
 */
#include "features/common/business_profile_sheet.h"

#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/text_fit.h"
#include "features/common/storage_refusal.h"
#include "models/name_text.h"
#include "widgets/phone_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tendaro {

namespace color = ui::color;

namespace {

constexpr int kLogoPreview = 64;
constexpr int kSaveHeight = 52;
constexpr int kFieldHeight = 44;

QLabel* caption(const QString& text, QWidget* parent)
{
    return ui::textLabel(text, 13, QFont::DemiBold, color::kInk, parent);
}

QLabel* grey(const QString& text, QWidget* parent)
{
    auto* label = ui::textLabel(text, 12, QFont::Normal, color::kMutedInk, parent);
    // Lets a long hint take a second line instead of widening the sheet.
    label->setWordWrap(true);
    return label;
}

// Starts empty and hidden; setError later fills and shows it, or hides it again.
QLabel* errorLine(const QString& name, QWidget* parent)
{
    auto* label = ui::textLabel(QString(), 12, QFont::Normal, color::kRed, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

// A label with a grey "(hiari)" after it.
QWidget* optionalCaption(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption(text, row));
    layout->addWidget(ui::textLabel(QStringLiteral("(hiari)"), 12, QFont::Normal, color::kFaintInk, row));
    layout->addStretch(1);
    return row;
}

QLineEdit* field(const QString& name, const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(kFieldHeight);
    return edit;
}

// Capital letter at the start of each word, as the text is typed.
void capitaliseWords(QLineEdit* edit)
{
    // textEdited fires for the user's typing only, so a stored value put in with setText keeps its
    // own capitals. Typing "duka la amani" gives "Duka La Amani".
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        QString out = text;
        for (int i = 0; i < out.size(); ++i) {
            // Only lower-case letters at the start or after a space change; capitals typed inside
            // a word stay as they are.
            if ((i == 0 || out.at(i - 1).isSpace()) && out.at(i).isLower()) {
                out[i] = out.at(i).toUpper();
            }
        }
        if (out != text) {
            // setText moves the cursor to the end, which would throw off someone typing in the
            // middle of the text. The old position still fits, because each letter is replaced by
            // exactly one other and the length stays the same. setText does not emit textEdited,
            // so this handler does not call itself.
            const int cursor = edit->cursorPosition();
            edit->setText(out);
            edit->setCursorPosition(cursor);
        }
    });
}

} // namespace

// Cuts the prefix so that the number can follow the field's "+255 ": "255712345678" and
// "0712345678" both become "712345678". A value that starts with "+" matches neither prefix and
// comes back trimmed but otherwise whole.
QString BusinessProfileSheet::localPhone(const QString& stored)
{
    const QString phone = stored.trimmed();
    if (phone.isEmpty() || phone == QLatin1String("---")) {
        return {};
    }
    if (phone.startsWith(QLatin1String("255"))) {
        return phone.mid(3);
    }
    if (phone.startsWith(u'0')) {
        return phone.mid(1);
    }
    return phone;
}

// Lays the form out from top to bottom, then loads the stored values, sets the name lock and
// connects the signals last. `business` may be null: the fields then stay empty and the name stays
// locked until the unlock button is pressed.
BusinessProfileSheet::BusinessProfileSheet(BusinessState* business, QWidget* parent)
    : QWidget(parent)
    , m_business(business)
{
    setObjectName(QStringLiteral("businessProfileSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(6);

    auto* handle = new QWidget(this);
    handle->setFixedSize(40, 4);
    // QColor::name() gives "#rrggbb", so the style sheet gets the colour without its alpha.
    handle->setStyleSheet(
        QStringLiteral("background:%1;border-radius:2px;").arg(QColor::fromRgba(color::kHandle).name()));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(
        ui::textLabel(QStringLiteral("Taarifa za Biashara"), 20, QFont::Bold, color::kNavy, this));
    column->addWidget(grey(QStringLiteral("Taarifa hizi zitaonekana kwenye risiti na dashibodi"), this));
    column->addSpacing(14);

    // The logo.
    auto* logoRow = new QHBoxLayout;
    logoRow->setSpacing(14);
    m_logoPreview = new QLabel(this);
    m_logoPreview->setObjectName(QStringLiteral("logoPreview"));
    m_logoPreview->setFixedSize(kLogoPreview, kLogoPreview);
    m_logoPreview->setAlignment(Qt::AlignCenter);
    m_logoPreview->setStyleSheet(
        QStringLiteral("background:%1;border:1px solid %2;border-radius:12px;")
            .arg(QColor::fromRgba(color::kNavyTint).name(), QColor::fromRgba(color::kFieldBorder).name()));
    logoRow->addWidget(m_logoPreview, 0, Qt::AlignTop);
    auto* logoText = new QVBoxLayout;
    logoText->setSpacing(2);
    logoText->addWidget(caption(QStringLiteral("Logo ya Biashara"), this));
    logoText->addWidget(grey(QStringLiteral("Itaonekana juu ya risiti na ripoti (hiari)"), this));
    auto* logoButtons = new QHBoxLayout;
    m_pickButton = ui::makeButton(QStringLiteral("Weka logo"), ui::ButtonVariant::Outlined, {}, this);
    m_pickButton->setObjectName(QStringLiteral("pickLogo"));
    m_removeLogo = ui::makeButton(QStringLiteral("Ondoa"), ui::ButtonVariant::Text, {}, this);
    m_removeLogo->setObjectName(QStringLiteral("removeLogo"));
    m_removeLogo->setProperty("tdrInk", QColor::fromRgba(color::kRed));
    logoButtons->addWidget(m_pickButton);
    logoButtons->addWidget(m_removeLogo);
    logoButtons->addStretch(1);
    logoText->addLayout(logoButtons);
    logoRow->addLayout(logoText, 1);
    column->addLayout(logoRow);
    column->addSpacing(12);

    // TIN.
    column->addWidget(optionalCaption(QStringLiteral("TIN"), this));
    m_tin = field(QStringLiteral("tinField"), QStringLiteral("Mf. 123456789"), this);
    // The pattern becomes "[0-9]{0,9}", which also accepts a number that is still too short, since
    // it must let the user type digit by digit. The full length is checked in save. The field owns
    // the validator.
    m_tin->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMaxTinDigits)), m_tin));
    m_tin->setMaxLength(kMaxTinDigits);
    m_tin->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(m_tin);
    column->addWidget(grey(QStringLiteral("Itaonekana kwenye risiti kama TIN: 123-456-789"), this));
    m_tinError = errorLine(QStringLiteral("tinError"), this);
    column->addWidget(m_tinError);
    column->addSpacing(8);

    // The name, locked until "Hariri".
    auto* nameHead = new QHBoxLayout;
    nameHead->addWidget(caption(QStringLiteral("Jina la Biashara"), this));
    nameHead->addStretch(1);
    m_unlockName
        = ui::makeButton(QStringLiteral("Hariri"), ui::ButtonVariant::Text, QStringLiteral("edit"), this);
    m_unlockName->setObjectName(QStringLiteral("unlockName"));
    nameHead->addWidget(m_unlockName);
    column->addLayout(nameHead);
    m_name = field(QStringLiteral("nameField"), QStringLiteral("Mf. Duka la Amani"), this);
    capitaliseWords(m_name);
    // A layout on the line edit itself puts the lock inside the field, 10 px from its right edge.
    // The lock is later found by its type with findChild, so it should remain the only IconView in
    // this field.
    auto* nameLayout = new QHBoxLayout(m_name);
    nameLayout->setContentsMargins(0, 0, 10, 0);
    nameLayout->addStretch(1);
    nameLayout->addWidget(
        new ui::IconView(QStringLiteral("lock"), 18, QColor::fromRgba(color::kFaintInk), m_name));
    column->addWidget(m_name);
    column->addSpacing(8);

    // Phone.
    column->addWidget(caption(QStringLiteral("Namba ya Simu"), this));
    m_phone = new ui::PhoneField(this);
    m_phone->setObjectName(QStringLiteral("phoneField"));
    m_phone->setPlaceholderText(QStringLiteral("712 345 678"));
    m_phone->setMinimumHeight(kFieldHeight);
    column->addWidget(m_phone);
    column->addSpacing(8);

    // Address.
    column->addWidget(caption(QStringLiteral("Anuani / Mahali"), this));
    m_address = field(QStringLiteral("addressField"), QStringLiteral("Mf. Kariakoo, Dar es Salaam"), this);
    capitaliseWords(m_address);
    column->addWidget(m_address);
    column->addSpacing(8);

    // E-mail.
    column->addWidget(optionalCaption(QStringLiteral("Email"), this));
    m_email = field(QStringLiteral("emailField"), QStringLiteral("Mf. duka@mfano.co.tz"), this);
    m_email->setInputMethodHints(
        Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addWidget(m_email);
    column->addWidget(grey(QStringLiteral("Risiti na ripoti zitatumwa kwa anuani hii"), this));
    m_emailError = errorLine(QStringLiteral("emailError"), this);
    column->addWidget(m_emailError);
    column->addSpacing(16);

    m_save = ui::makeButton(
        QStringLiteral("Hifadhi Taarifa"), ui::ButtonVariant::Filled, QStringLiteral("save"), this);
    m_save->setObjectName(QStringLiteral("saveProfile"));
    m_save->setFixedHeight(kSaveHeight);
    column->addWidget(m_save);

    // The values as stored now; later changes are not followed.
    if (m_business != nullptr) {
        m_name->setText(m_business->businessName());
        m_phone->setText(localPhone(m_business->businessPhone()));
        m_address->setText(m_business->businessAddress());
        m_email->setText(m_business->businessEmail());
        m_tin->setText(m_business->businessTin());
        m_logo = m_business->businessLogo();
        const QString name = m_business->businessName().trimmed();
        // The name is open for typing from the start when the shop has none yet or still carries
        // the mark for an unset name; a real name needs a press on the unlock button first.
        m_nameLocked = !(name.isEmpty() || name == unsetNameMark());
    }
    ui::limitToName(m_name);
    m_name->setEnabled(!m_nameLocked);
    m_unlockName->setVisible(m_nameLocked);
    m_name->findChild<ui::IconView*>()->setVisible(m_nameLocked);
    // Needs the preview and both logo buttons to exist, and m_logo to be loaded.
    refreshLogo();

    // A message goes away as soon as its field changes; the new text is not checked until the next
    // save.
    connect(m_tin, &QLineEdit::textChanged, this, [this] { setError(m_tinError, {}); });
    connect(m_email, &QLineEdit::textChanged, this, [this] { setError(m_emailError, {}); });
    connect(m_unlockName, &QPushButton::clicked, this, &BusinessProfileSheet::unlockName);
    connect(m_removeLogo, &QPushButton::clicked, this, &BusinessProfileSheet::removeLogo);
    // A QCoro task starts running at once, so m_picking is set and the button is off before this
    // click handler returns. That keeps a second click from opening another picker.
    connect(m_pickButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            pickLogo(), [] {}, QStringLiteral("pickLogo"));
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

// The error shown under the e-mail field, or "" when there is none. isVisibleTo asks whether the
// line would show if the sheet did, so the answer is right even before the sheet is on screen.
QString BusinessProfileSheet::emailError() const
{
    return m_emailError->isVisibleTo(this) ? m_emailError->text() : QString();
}

// Works as emailError does, for the line under the TIN field.
QString BusinessProfileSheet::tinError() const
{
    return m_tinError->isVisibleTo(this) ? m_tinError->text() : QString();
}

// An empty text hides the line, so clearing and showing an error go through the same call.
void BusinessProfileSheet::setError(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

// Opens the name for this sheet only; nothing locks it again while the sheet lives.
void BusinessProfileSheet::unlockName()
{
    m_nameLocked = false;
    m_name->setEnabled(true);
    m_unlockName->hide();
    m_name->findChild<ui::IconView*>()->hide();
    // Comes after setEnabled, because a disabled widget does not take the focus.
    m_name->setFocus(Qt::OtherFocusReason);
}

// Only marks the removal: the stored logo stays until save passes the empty m_logo on.
void BusinessProfileSheet::removeLogo()
{
    m_logo.reset();
    m_logoChanged = true;
    refreshLogo();
}

// Brings the preview and both logo buttons in line with m_logo and m_picking. It can be called any
// number of times.
void BusinessProfileSheet::refreshLogo()
{
    QPixmap picture;
    if (m_logo && picture.loadFromData(*m_logo)) {
        // The picture fits into 56 of the 64 px, which leaves 4 px around its longer side. A
        // 200x100 picture is drawn as 56x28.
        m_logoPreview->setPixmap(picture.scaled(
            kLogoPreview - 8, kLogoPreview - 8, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        m_logoPreview->setPixmap(QPixmap());
        // The icon and its layout are made once, the first time there is no picture to show; later
        // calls only show or hide the icon.
        if (m_logoPreview->layout() == nullptr) {
            auto* layout = new QVBoxLayout(m_logoPreview);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ui::IconView(QStringLiteral("add_photo_alternate"), 28,
                                  QColor::fromRgba(color::kNavy), m_logoPreview),
                0, Qt::AlignCenter);
        }
    }
    if (m_logoPreview->layout() != nullptr) {
        if (QLayoutItem* item = m_logoPreview->layout()->itemAt(0); item && item->widget()) {
            item->widget()->setVisible(!m_logo);
        }
    }
    m_pickButton->setText(m_logo ? QStringLiteral("Badilisha") : QStringLiteral("Weka logo"));
    m_removeLogo->setVisible(m_logo.has_value());
    m_pickButton->setEnabled(!m_picking);
}

QCoro::Task<void> BusinessProfileSheet::pickLogo()
{
    // The sheet can be deleted while the picker is open, and the coroutine then resumes with a
    // dangling `this`. The QPointer turns null in that case, so it is tested before any member is
    // touched.
    QPointer<BusinessProfileSheet> self(this);
    m_picking = true;
    refreshLogo();
    ui::ImagePickOptions options;
    options.maxBytes = kMaxLogoBytes;
    auto picking = ui::pickImage(this, options);
    const ui::ImagePickResult result = co_await std::move(picking);
    // Two cases: the sheet is already deleted, or its route is closed but the widget still exists.
    if (!self || ui::isRouteClosed(self)) {
        co_return; // the sheet closed meanwhile: the picture is dropped
    }
    takePicked(result);
}

// Ends a pick whatever its outcome: m_picking is cleared and the button comes back on. Cancelled,
// too large and failed picks leave the earlier logo and m_logoChanged as they were.
void BusinessProfileSheet::takePicked(const ui::ImagePickResult& result)
{
    switch (result.status) {
    case ui::ImagePickStatus::Cancelled:
        break;
    case ui::ImagePickStatus::Picked:
    case ui::ImagePickStatus::TooLarge:
        // The size is tested here as well as in the picker's options, because this method is
        // public and can be called with any result. 307200 bytes pass, 307201 do not.
        if (result.status == ui::ImagePickStatus::TooLarge || result.bytes.size() > kMaxLogoBytes) {
            ui::showSnackBar(this, QStringLiteral("Picha ni kubwa sana. Chagua logo ndogo zaidi."));
        } else {
            m_logo = result.bytes;
            m_logoChanged = true;
        }
        break;
    case ui::ImagePickStatus::Failed:
        ui::showSnackBar(this, QStringLiteral("Imeshindikana kufungua picha"));
        break;
    }
    m_picking = false;
    refreshLogo();
}

// Both checks come before the first write, so a refused e-mail or TIN leaves the stored profile
// untouched. With a null m_business the checks still run and the sheet closes without storing.
bool BusinessProfileSheet::save()
{
    static const QRegularExpression emailPattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
    const QString email = m_email->text().trimmed();
    if (!email.isEmpty() && !emailPattern.match(email).hasMatch()) {
        setError(m_emailError, QStringLiteral("Email si sahihi"));
        return false;
    }
    QString tin = m_tin->text();
    // A validator limits typing but not text set from code, so other characters are taken out
    // before counting.
    tin.remove(notDigit);
    // Either no TIN or all nine digits: "12345678" has eight and is refused.
    if (!tin.isEmpty() && tin.size() != kMaxTinDigits) {
        setError(m_tinError, QStringLiteral("TIN ina tarakimu 9"));
        return false;
    }
    if (m_business != nullptr) {
        // Each step stands alone: the first that cannot be stored stops the
        // save with the sheet still open.
        m_business->updateBusinessTin(tin);
        if (refusedByStorage(this, *m_business)) {
            return false;
        }
        m_business->updateBusinessEmail(email);
        if (refusedByStorage(this, *m_business)) {
            return false;
        }
        // An untouched logo is not written again. After a removal m_logo is empty, and that empty
        // value is what gets passed.
        if (m_logoChanged) {
            m_business->updateBusinessLogo(m_logo);
            if (refusedByStorage(this, *m_business)) {
                return false;
            }
            // Cleared as soon as the logo is stored, so that a retry after a refused last step
            // does not write it a second time.
            m_logoChanged = false;
        }
        const QString name = cleanName(m_name->text());
        const QString phone = m_phone->text().trimmed();
        // The address comes first, then name and phone. An emptied name or phone falls back to the
        // stored value, so neither can be cleared from this sheet, while an emptied address is
        // passed on as empty.
        m_business->updateBusinessProfile(m_address->text().trimmed(),
            name.isEmpty() ? m_business->businessName() : name,
            phone.isEmpty() ? m_business->businessPhone() : phone);
        if (refusedByStorage(this, *m_business)) {
            return false;
        }
    }
    // Reached only when no step was refused; every earlier return leaves the sheet open with the
    // typed values in place.
    ui::closeRoute(this);
    return true;
}

void showBusinessProfileSheet(QWidget* context, BusinessState* business)
{
    ui::SheetOptions options;
    options.scrollControlled = true;
    options.topRadius = 20;
    // The route's result is ignored, because save has already written through BusinessState by the
    // time the sheet closes.
    launchDetached(
        ui::showBottomSheet(context, new BusinessProfileSheet(business), options),
        [](const ui::RouteResult&) {}, QStringLiteral("showBusinessProfileSheet"));
}

} // namespace tendaro
