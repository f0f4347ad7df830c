// Reads each till's books from its application folder, outside the app (the
// tills have ended), and checks that they hold together. Arguments: each
// till's application folder; --receipts=<folder> with the PDF receipts of the
// day's sales; then the expected closing stock as name=quantity pairs after
// "--". Exit 0 when every check holds; each failed check is one line.
#include "app/start_up.h"
#include "core/state/business_state.h"
#include "models/customer.h"
#include "models/sale.h"
#include "models/stock_loss.h"
#include "store/morv.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <cstdio>

namespace {

int failures = 0;

void fail(const QString& line)
{
    std::printf("books: %s\n", qUtf8Printable(line));
    ++failures;
}

// What two tills of one shop must agree on: every product's stock and the
// sales by order number and amount.
QString ledgerOf(const std::vector<std::shared_ptr<tendaro::Product>>& products,
    const std::vector<std::shared_ptr<tendaro::SaleEntry>>& sales)
{
    QStringList lines;
    for (const auto& product : products) {
        lines << QStringLiteral("stock %1=%2").arg(product->name).arg(product->stock);
    }
    for (const auto& sale : sales) {
        lines << QStringLiteral("sale %1=%2").arg(sale->orderNumber).arg(sale->amount);
    }
    lines.sort();
    return lines.join(u'\n');
}

// The grand totals of the receipts in `folders` (pdftotext's reading of each
// PDF's "JUMLA KUBWA" line); nullopt when one cannot be read.
std::optional<QList<qint64>> receiptTotals(const QStringList& folders)
{
    QList<qint64> totals;
    for (const QString& folder : folders) {
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
        static const QRegularExpression total(QStringLiteral("JUMLA KUBWA:\\s*(?:TZS|Tshs)?\\s*([0-9,]+)"));
        for (const QString& file : files) {
            QProcess pdftotext;
            pdftotext.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QDir(folder).filePath(file), QStringLiteral("-")});
            if (!pdftotext.waitForFinished(20000)) {
                fail(QStringLiteral("pdftotext did not read %1").arg(file));
                return std::nullopt;
            }
            const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
            const auto match = total.match(text);
            if (!match.hasMatch()) {
                fail(QStringLiteral("receipt %1 shows no grand total:\n%2").arg(file, text));
                return std::nullopt;
            }
            totals << match.captured(1).remove(u',').toLongLong();
        }
    }
    return totals;
}

// The name of the box `base` of the shop the till had open: the main shop's
// boxes carry no shop id, another's (a seller's shop, a branch) carry it.
std::string shopBox(morv::MorvImpl& store, const char* base)
{
    const morv::Value active = store.box<morv::Value>("auth")->get("activeShopId");
    const auto* shop = active.getIf<std::string>();
    const std::optional<QString> shopId
        = shop == nullptr || shop->empty() ? std::nullopt : std::optional(QString::fromStdString(*shop));
    return tendaro::BusinessState::boxName(QString::fromLatin1(base), shopId).toStdString();
}

QString checkTill(
    const QString& folder, const QMap<QString, qint64>& expectedStock, const QStringList& receipts)
{
    morv::MorvImpl store;
    try {
        // Opening reads every frame of every box against its checksum.
        tendaro::openRecordStore(store, folder);
        // Every record decodes as its type.
        const auto products
            = store.openBox<tendaro::Product>(shopBox(store, "products"))->values().toVector();
        const auto sales = store.openBox<tendaro::SaleEntry>(shopBox(store, "sales"))->values().toVector();
        (void)store.openBox<tendaro::Expense>(shopBox(store, "expenses"))->values().toVector();
        (void)store.openBox<tendaro::Customer>(shopBox(store, "customers"))->values().toVector();
        (void)store.openBox<tendaro::Supplier>(shopBox(store, "suppliers"))->values().toVector();
        (void)store.openBox<tendaro::AppNote>(shopBox(store, "notes"))->values().toVector();
        const auto losses = store.openBox<std::string>(shopBox(store, "stock_losses"));
        (void)losses->values().toVector();

        // Each product's stock from its movements: received in its batches,
        // less sold, plus every refunded piece, less every loss (goods that
        // came back damaged are refunded and lost at once).
        QMap<QString, qint64> moved;
        for (const auto& sale : sales) {
            for (const auto& item : sale->items) {
                moved[item.productId] -= item.quantity;
            }
        }
        const auto profile = store.openBox<morv::Value>(shopBox(store, "profile"));
        const morv::Value refundsText = profile->get("refunds");
        if (const auto* text = refundsText.getIf<std::string>()) {
            for (const auto& refund : nlohmann::ordered_json::parse(*text)) {
                for (const auto& item : refund.at("items")) {
                    moved[QString::fromStdString(item.at("productId").get<std::string>())]
                        += item.at("quantity").get<qint64>();
                }
            }
        }
        for (const auto& text : losses->values()) {
            const tendaro::StockLoss loss = tendaro::StockLoss::fromJsonText(QString::fromStdString(*text));
            moved[loss.productId] -= loss.quantity;
        }
        for (const auto& product : products) {
            if (product->noStock()) {
                continue;
            }
            qint64 received = 0;
            for (const auto& batch : product->batches) {
                received += batch->received();
            }
            const qint64 computed = received + moved.value(product->id);
            if (computed != product->stock) {
                fail(QStringLiteral("%1: stock %2, its movements give %3")
                         .arg(product->name)
                         .arg(product->stock)
                         .arg(computed));
            }
        }
        // The day's money in the ledger is what the receipts show.
        if (!receipts.isEmpty()) {
            if (const auto totals = receiptTotals(receipts)) {
                qint64 ledger = 0;
                for (const auto& sale : sales) {
                    ledger += sale->amount;
                }
                qint64 shown = 0;
                for (const qint64 t : *totals) {
                    shown += t;
                }
                if (totals->size() != static_cast<qsizetype>(sales.size()) || shown != ledger) {
                    fail(QStringLiteral("%1 receipts show %2, the ledger's %3 sales %4")
                             .arg(totals->size())
                             .arg(shown)
                             .arg(sales.size())
                             .arg(ledger));
                } else {
                    std::printf("books: %lld receipts, %lld TZS, as the ledger\n",
                        static_cast<long long>(totals->size()), static_cast<long long>(shown));
                }
            }
        }
        // Closing stock as the walk left it; and no product below zero.
        for (const auto& product : products) {
            if (product->stock < 0) {
                fail(QStringLiteral("%1 has negative stock %2").arg(product->name).arg(product->stock));
            }
            if (expectedStock.contains(product->name)
                && expectedStock.value(product->name) != product->stock) {
                fail(QStringLiteral("%1: stock %2, expected %3")
                         .arg(product->name)
                         .arg(product->stock)
                         .arg(expectedStock.value(product->name)));
            }
        }
        // Each sale's amount is its lines less its discount.
        for (const auto& sale : sales) {
            qint64 lines = 0;
            for (const auto& item : sale->items) {
                lines += item.quantity * item.sellingPrice;
            }
            if (lines - sale->discount != sale->amount) {
                fail(QStringLiteral("sale %1: lines %2 less discount %3 is not its amount %4")
                         .arg(sale->orderNumber)
                         .arg(lines)
                         .arg(sale->discount)
                         .arg(sale->amount));
            }
        }
        if (sales.empty()) {
            fail(QStringLiteral("%1 holds no sale").arg(folder));
        }
        // Every write reached the cloud before the till ended. (Keys ending
        // "#ok" mark what the cloud confirmed and "#gone" the removals it
        // confirmed, "#cloud" names the database those marks speak for and
        // "#heard" how far it went; they are no writes.)
        std::size_t pending = 0;
        for (const morv::Key& key : store.box<std::string>("pending_ops")->keys().toVector()) {
            const std::string name = key.toString();
            const bool mark
                = name.ends_with("#ok") || name.ends_with("#gone") || name == "#cloud" || name == "#heard";
            pending += mark ? 0 : 1;
        }
        if (pending != 0) {
            fail(QStringLiteral("%1 writes still pending").arg(pending));
        }
        std::printf("books: %s: %zu products, %zu sales, nothing pending\n", qUtf8Printable(folder),
            products.size(), sales.size());
        return ledgerOf(products, sales);
    } catch (const std::exception& e) {
        fail(QStringLiteral("%1 does not read: %2").arg(folder, QString::fromUtf8(e.what())));
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList folders;
    QMap<QString, qint64> expectedStock;
    QStringList receipts;
    bool pairs = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--receipts="))) {
            receipts << arg.mid(11);
        } else if (arg == QLatin1String("--")) {
            pairs = true;
        } else if (pairs) {
            const qsizetype eq = arg.lastIndexOf(u'=');
            expectedStock.insert(arg.left(eq), arg.mid(eq + 1).toLongLong());
        } else {
            folders << arg;
        }
    }
    QString firstLedger;
    for (const QString& folder : folders) {
        const QString ledger = checkTill(folder, expectedStock, receipts);
        if (folder == folders.first()) {
            firstLedger = ledger;
        } else if (ledger != firstLedger) {
            fail(QStringLiteral("%1 differs from %2:\n%3\n-- against --\n%4")
                     .arg(folder, folders.first(), ledger, firstLedger));
        }
    }
    return failures == 0 ? 0 : 1;
}
