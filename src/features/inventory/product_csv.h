// The CSV product import without its screen: the template, the text
// decoding, a CSV reader of our own, the heading lookup and the row checks.
// Everything here is a pure function of its input, so the import screen runs
// it in a worker thread on a copy of the file's bytes.
#pragma once

#include "models/product.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <atomic>
#include <optional>

namespace tendaro::inventory {

// One checked data row of the file.
struct ParsedRow
{
    // Position among the file's rows, the heading row being 1. A blank line
    // counts; a quoted field that spans lines does not start a new row.
    int line = 0;
    QString name;
    qint64 quantity = 0;
    qint64 buyingPrice = 0;
    qint64 sellingPrice = 0;
    QString category;
    QString unit;
    // The row's problems joined by ", "; none for a valid row.
    std::optional<QString> error;

    bool isValid() const { return !error.has_value(); }
    friend bool operator==(const ParsedRow&, const ParsedRow&) = default;
};

// One row as the reader split it.
struct CsvRecord
{
    int line = 0; // as ParsedRow::line
    QStringList fields;
};

// Where each field's column is; none when the file has no such heading.
struct ImportColumns
{
    std::optional<int> name;
    std::optional<int> quantity;
    std::optional<int> buyingPrice;
    std::optional<int> sellingPrice;
    std::optional<int> category;
    std::optional<int> unit;
};

// What reading a file gave: the rows, or the message for the red box.
struct ImportOutcome
{
    QList<ParsedRow> rows;
    std::optional<QString> error;
    ImportColumns columns;
};

namespace productCsv {

inline constexpr qint64 kMaxFileBytes = 10 * 1024 * 1024;

QString templateFileName(); // "tendaro_template.csv"
// The template: six lines, CRLF between them, none after the last; ASCII.
QByteArray templateBytes();

// The file's text: a leading UTF-8 byte-order mark is dropped; valid UTF-8
// is decoded as such, anything else as Windows-1252 (the five bytes it
// leaves undefined as Latin-1).
QString decodeText(const QByteArray& bytes);

// Splits the text into rows of fields: "," between fields, a line feed
// ends a row, double-quoted fields may hold commas, doubled quotes and line
// breaks. Other bad quoting is read as plain text. Fails only on a quoted
// field still open at the end ("nukuu haijafungwa (mstari N)", N the line
// of the text where it opened). `progress`, when given, receives the share
// of the text read in thousandths.
tl::expected<QList<CsvRecord>, QString> readCsv(const QString& text, std::atomic<int>* progress = nullptr);

// The aliases of each field, lower case, as the headings are compared.
QStringList nameAliases();
QStringList quantityAliases();
QStringList buyingPriceAliases();
QStringList sellingPriceAliases();
QStringList categoryAliases();
QStringList unitAliases();

// The leftmost heading (trimmed, lower-cased) not in `taken` that equals one
// of the aliases; without one, the heading holding the longest alias
// contained in any of them, leftmost on a tie; none otherwise.
std::optional<int> findColumn(
    const QStringList& headings, const QStringList& aliases, const QList<int>& taken = {});
// All six columns: every field takes its exact heading first; only then do
// the fields still without one look for a heading that contains an alias.
// A column is never given to two fields.
ImportColumns findColumns(const QStringList& headings);

// The cell as a whole number: none for a missing index, a short row or an
// empty cell; commas, spaces and no-break spaces are dropped, then an
// optional sign and decimal digits within 64 bits are read, else none.
std::optional<qint64> cellInt(const QStringList& row, std::optional<int> index);

// Checks the rows of the text (the reader's failure, an empty file or a
// missing required column become the outcome's error).
ImportOutcome parseCsv(const QString& text, std::atomic<int>* progress = nullptr);
// decodeText, then parseCsv.
ImportOutcome parseBytes(const QByteArray& bytes, std::atomic<int>* progress = nullptr);
// Reads the file (refused unread above kMaxFileBytes) and parses it; the
// worker's whole job. `progress` covers reading and parsing.
ImportOutcome parseFile(const QString& path, std::atomic<int>* progress = nullptr);

// The products of the valid rows, ids "p_<nowMs>_<n>" counting from 0.
QList<Product> productsFrom(const QList<ParsedRow>& rows, qint64 nowMs);

} // namespace productCsv
} // namespace tendaro::inventory
