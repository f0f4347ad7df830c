// `InvoicePage`: one stored sale as its receipt on a 260-pixel card, with
// "Chapisha risiti" (the saved printer, else the print dialog), "Shiriki"
// (the PDF as "<order number>.pdf") and "Pakua PDF" (the print dialog at the
// receipt's own page size). It changes no data.
#pragma once

#include "features/common/screen_context.h"
#include "models/sale.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tendaro::sales {

class InvoicePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCardWidth = 260;
    static constexpr int kQrSize = 80;

    InvoicePage(const ScreenContext& context, SaleEntry sale, QString businessName, QString businessPhone,
        QString businessAddress, QWidget* parent = nullptr);

    QCoro::Task<> print();
    QCoro::Task<> share();
    QCoro::Task<> downloadPdf();

    // ---- what is shown, for tests ----
    QWidget* card() const { return m_card; }
    // Every text on the card, top to bottom.
    QStringList cardTexts() const;
    QPushButton* printButton() const { return m_print; }
    QPushButton* shareButton() const { return m_share; }
    QPushButton* pdfButton() const { return m_pdf; }

private:
    QWidget* buildCard();
    // The cloud refused this sale for rights.
    bool refused() const;

    ScreenContext m_context;
    SaleEntry m_sale;
    QString m_name;
    QString m_phone;
    QString m_address;
    QWidget* m_card = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_share = nullptr;
    QPushButton* m_pdf = nullptr;
};

} // namespace tendaro::sales
