// The shelf price tag of the product screen: a preview of the tag, and its
// three actions: print a roll of ten tags for a 58 mm printer, save the tag
// as a PNG image, share the image with a short text.
#pragma once

#include "core/documents/document.h"
#include "features/common/screen_context.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tendaro::inventory {

class BarcodeWidget;

// What a tag shows.
struct PriceTag
{
    QString businessName;
    QString productName;
    qint64 sellingPrice = 0;
    QString barcodeId;
    QString tagCode; // "#TDRB0003"
};

// The roll: ten identical tags, 58 mm wide, 3 mm margins, no page height.
docs::Document priceTagRoll(const PriceTag& tag);
// How many tags the roll holds.
inline constexpr int kTagsPerRoll = 10;

// The file names of the shared and the saved image, the barcode made safe
// for a file name (safeFileName).
QString sharedTagFileName(const QString& barcodeId);
QString savedTagFileName(const QString& barcodeId, qint64 nowMs);

// The preview: business, name, barcode, code and tag code on the left; the
// yellow price panel on the right.
class PriceTagPreview : public QWidget
{
    Q_OBJECT
public:
    explicit PriceTagPreview(QWidget* parent = nullptr);
    void setTag(const PriceTag& tag);

    QLabel* businessLabel() const { return m_business; }
    QLabel* nameLabel() const { return m_name; }
    BarcodeWidget* barcode() const { return m_barcode; }
    QLabel* codeLabel() const { return m_code; }
    QLabel* tagCodeLabel() const { return m_tagCode; }
    QLabel* priceLabel() const { return m_price; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_fullName;
    QLabel* m_business = nullptr;
    QLabel* m_name = nullptr;
    BarcodeWidget* m_barcode = nullptr;
    QLabel* m_code = nullptr;
    QLabel* m_tagCode = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_price = nullptr;
};

class PriceTagCard : public QWidget
{
    Q_OBJECT
public:
    using Capture = std::function<std::optional<QByteArray>()>;

    explicit PriceTagCard(const ScreenContext& context, QWidget* parent = nullptr);
    void setTag(const PriceTag& tag);
    const PriceTag& tag() const { return m_tag; }

    // Exactly the preview as last painted, one image pixel per logical
    // pixel, as PNG; none when it cannot be made.
    std::optional<QByteArray> captureImage() const;
    // Replaces the capture (tests make it fail).
    void setCapture(Capture capture) { m_capture = std::move(capture); }

    // The actions; each gives the file written (none after a failure, shown
    // as a toast while the screen is open; none also for a save dialog
    // closed without saving, which is no failure).
    QCoro::Task<std::optional<QString>> shareImage();
    QCoro::Task<std::optional<QString>> saveImage();
    QCoro::Task<> printPdf();

    PriceTagPreview* preview() const { return m_preview; }
    QWidget* printButton() const { return m_print; }
    QWidget* saveButton() const { return m_save; }
    QWidget* shareButton() const { return m_share; }

private:
    ScreenContext m_context;
    PriceTag m_tag;
    Capture m_capture;
    PriceTagPreview* m_preview = nullptr;
    QWidget* m_print = nullptr;
    QWidget* m_save = nullptr;
    QWidget* m_share = nullptr;
};

} // namespace tendaro::inventory
