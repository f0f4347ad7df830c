// Reads each till's books from its application folder, outside the app (the
// tills have ended), and checks that they hold together. Arguments: each
// till's application folder, then the expected closing stock as
// name=quantity pairs after "--". Exit 0 when every check holds; each failed
// check is one line.
#include "app/start_up.h"
#include "models/customer.h"
#include "models/sale.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QMap>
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

QString checkTill(const QString& folder, const QMap<QString, qint64>& expectedStock)
{
    morv::MorvImpl store;
    try {
        // Opening reads every frame of every box against its checksum.
        tendaro::openRecordStore(store, folder);
        // Every record decodes as its type.
        const auto products = store.box<tendaro::Product>("products")->values().toVector();
        const auto sales = store.box<tendaro::SaleEntry>("sales")->values().toVector();
        (void)store.box<tendaro::Expense>("expenses")->values().toVector();
        (void)store.box<tendaro::Customer>("customers")->values().toVector();
        (void)store.box<tendaro::Supplier>("suppliers")->values().toVector();
        (void)store.box<tendaro::AppNote>("notes")->values().toVector();
        (void)store.box<std::string>("stock_losses")->values().toVector();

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
        // Every write reached the cloud before the till ended.
        const std::size_t pending = store.box<std::string>("pending_ops")->length();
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
    bool pairs = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--")) {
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
        const QString ledger = checkTill(folder, expectedStock);
        if (folder == folders.first()) {
            firstLedger = ledger;
        } else if (ledger != firstLedger) {
            fail(QStringLiteral("%1 differs from %2:\n%3\n-- against --\n%4")
                     .arg(folder, folders.first(), ledger, firstLedger));
        }
    }
    return failures == 0 ? 0 : 1;
}
