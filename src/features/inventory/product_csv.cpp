/*
 * Reads a product list from CSV and turns it into products. parseCsv, parseBytes and parseFile all
 * end in parseSpan, which splits the text into records, matches the heading row to fields and
 * checks each named row. A failure of the whole file goes into the outcome's error, while a faulty
 * row is kept with its own error so that the others still count. productsFrom then makes products
 * from the valid rows alone. Progress is written to an optional atomic on a scale from 0 to 1000
 * that the reading and parsing stages divide between them.
 */
#include "features/inventory/product_csv.h"

#include "models/name_text.h"
#include "models/value_limits.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <array>

namespace tendaro::inventory::productCsv {

namespace {

// Progress is reported every so many characters; a store per character
// would cost more than the reading.
constexpr qsizetype kProgressStep = 1 << 16;
// The top of the progress scale; a stage gets a part of it as base and span.
constexpr int kProgressFull = 1000;

// Reports `done` of `total` as a share of the span [base, base + span].
void report(std::atomic<int>* progress, qint64 done, qint64 total, int base, int span)
{
    if (progress == nullptr) {
        return;
    }
    // With base 500 and span 500, 65536 of 131072 characters give 250 and store 750. A total of
    // zero counts as finished, which also avoids dividing by it.
    const qint64 share = total <= 0 ? span : done * span / total;
    // Relaxed order is enough because the number stands alone: no other data is published through
    // it.
    progress->store(base + static_cast<int>(share), std::memory_order_relaxed);
}

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0 where it defines
// none (those stay Latin-1).
constexpr std::array<char16_t, 32> kCp1252High{0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Cannot fail: every byte becomes exactly one character. That makes it usable as the last resort
// of decodeText.
QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t c = b;
        // Byte 0xE9 lies outside the range and keeps its value; 0x81 lies inside, but its entry is
        // 0, so it keeps its value too.
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) {
            c = kCp1252High[b - 0x80];
        }
        out[i] = QChar(c);
    }
    return text;
}

// Characters used to group digits: comma, space, no-break space and narrow no-break space. "2,500"
// and "2 500" both read as 2500. A full stop is not among them, so cellInt refuses "2500.00"
// rather than reading it as 250000.
bool isDropped(QChar c)
{
    return c == u',' || c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

QString requiredColumnsMessage()
{
    return QStringLiteral(
        "Faili haina columns muhimu: \"Jina La Bidhaa\" na \"Bei ya kuuza\".\nTumia template yetu.");
}

// Goes through the text once, with `quoted` deciding whether commas and line feeds separate or
// belong to the field. The row a,"b ""x"", c" gives the two fields a and b "x", c. A carriage
// return before a line feed stays in the last field; parseSpan trims it away.
tl::expected<QList<CsvRecord>, QString> readCsvSpan(
    const QString& text, std::atomic<int>* progress, int base, int span)
{
    QList<CsvRecord> records;
    QStringList fields;
    QString field;
    bool quoted = false; // inside a quoted field
    bool fieldStart = true; // nothing of the field read yet
    int textLine = 1; // line of the text, for the open-quote message
    int quoteLine = 0;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    // The exchanges leave field and fields empty for the next row. The record's number counts rows
    // from 1, headings and blank rows included, so a quoted field that spans several text lines
    // does not advance it.
    auto endRow = [&] {
        fields.append(std::exchange(field, QString()));
        records.append(CsvRecord{static_cast<int>(records.size()) + 1, std::exchange(fields, QStringList())});
        fieldStart = true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        // The mask replaces a remainder and works only while kProgressStep is a power of two. The
        // first character reports too, which sets the progress to the base.
        if ((i & (kProgressStep - 1)) == 0) {
            report(progress, i, n, base, span);
        }
        const QChar c = s[i];
        if (c == u'\n') {
            ++textLine;
        }
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes stands for one quote; the second is skipped so
                // that it does not close the field.
                if (i + 1 < n && s[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == u',') {
            fields.append(std::exchange(field, QString()));
            fieldStart = true;
        } else if (c == u'\n') {
            endRow();
        } else if (c == u'"' && fieldStart) {
            quoted = true;
            // Remembered for the error message, since textLine will have moved on to the last line
            // by the time the text ends.
            quoteLine = textLine;
            fieldStart = false;
        } else {
            // A stray quote, or text after a closing one, is kept as it is.
            field.append(c);
            fieldStart = false;
        }
    }
    // An unclosed quote swallows all the rows after it into one field, so the file is refused and
    // the message names the line where the quote opened.
    if (quoted) {
        return tl::unexpected(QStringLiteral("nukuu haijafungwa (mstari %1)").arg(quoteLine));
    }
    // A line feed at the very end gives no further row.
    if (n > 0 && s[n - 1] != u'\n') {
        endRow();
    }
    report(progress, n, n, base, span);
    return records;
}

// Returns early with an error and no rows when the file as a whole cannot be used. Problems within
// a row are collected in that row instead, and reading goes on.
ImportOutcome parseSpan(const QString& text, std::atomic<int>* progress, int base, int span)
{
    ImportOutcome out;
    auto read = readCsvSpan(text, progress, base, span);
    if (!read) {
        out.error = QStringLiteral("CSV haiwezi kusomeka: ") + read.error();
        return out;
    }
    const QList<CsvRecord>& records = *read;
    if (records.isEmpty()) {
        out.error = QStringLiteral("Faili ni tupu");
        return out;
    }
    // Trimmed and lower-cased to be comparable with the aliases, which are written in lower case.
    QStringList headings;
    headings.reserve(records.front().fields.size());
    for (const QString& cell : records.front().fields) {
        headings.append(cell.trimmed().toLower());
    }
    out.columns = findColumns(headings);
    const ImportColumns& col = out.columns;
    // Only these two columns are required; the other fields have defaults.
    if (!col.name || !col.sellingPrice) {
        out.error = requiredColumnsMessage();
        return out;
    }
    // A missing column and a row too short to reach it both read as an empty cell.
    auto cellText = [](const QStringList& row, std::optional<int> index) {
        return index && *index < row.size() ? row[*index].trimmed() : QString();
    };
    // A file has few categories and units: rows share their texts, and so do
    // the products and cloud writes made from them.
    constexpr qsizetype kMostShared = 1000;
    QSet<QString> shared;
    auto share = [&](QString cell) {
        const auto it = shared.constFind(cell);
        if (it != shared.cend()) {
            // Returns a copy of the stored string, which shares its characters instead of holding
            // them again.
            return *it;
        }
        // Beyond the limit new texts are simply not shared, so a file with a different category in
        // each row cannot grow the set without end.
        if (shared.size() < kMostShared) {
            shared.insert(cell);
        }
        return cell;
    };
    out.rows.reserve(records.size() - 1);
    for (qsizetype r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        if (record.fields.isEmpty()) {
            continue;
        }
        ParsedRow row;
        row.line = record.line;
        row.name = cleanName(cellText(record.fields, col.name));
        // Rows without a name, blank lines among them, are left out without an error. The line
        // numbers of later rows are not affected.
        if (row.name.isEmpty()) {
            continue;
        }
        // cellInt gives none both for an empty cell and for an unreadable one. The checks below
        // look at the cell's text where the two must be told apart.
        const auto quantity = cellInt(record.fields, col.quantity);
        const auto buying = cellInt(record.fields, col.buyingPrice);
        const auto selling = cellInt(record.fields, col.sellingPrice);
        QStringList problems;
        if (row.name.size() < 2) {
            problems << QStringLiteral("Jina fupi sana");
        }
        // The selling price must be present and at least 1, so an empty cell is an error here,
        // unlike for quantity and buying price.
        if (!selling || *selling < 1 || !fitsMoney(*selling)) {
            problems << QStringLiteral("Bei ya kuuza haifai");
        }
        // Empty means 0; anything else must read as a count of zero or more,
        // whose opening batch is worth an amount the shop records.
        // A price that has its own problem is left out of that test.
        const auto fitting
            = [](std::optional<qint64> price) { return price && fitsMoney(*price) ? *price : 0; };
        const bool quantityTyped = !cellText(record.fields, col.quantity).isEmpty();
        if (quantityTyped
            && (!quantity || *quantity < 0 || !fitsTotal(*quantity, fitting(buying))
                || !fitsTotal(*quantity, fitting(selling)))) {
            problems << QStringLiteral("Idadi haifai");
        }
        if (!cellText(record.fields, col.buyingPrice).isEmpty()
            && (!buying || *buying < 0 || !fitsMoney(*buying))) {
            problems << QStringLiteral("Bei ya kununua haifai");
        }
        // A number that could not be read becomes 0 here, but such a row always has a problem
        // recorded above, so the 0 cannot pass for a typed value.
        row.quantity = quantity.value_or(0);
        row.buyingPrice = buying.value_or(0);
        row.sellingPrice = selling.value_or(0);
        row.category = share(cleanName(cellText(record.fields, col.category)));
        if (row.category.isEmpty()) {
            row.category = QStringLiteral("General");
        }
        // Upper case makes "kg" and "KG" one unit, and it comes before sharing so that they share
        // one text.
        row.unit = share(cellText(record.fields, col.unit).toUpper());
        if (row.unit.isEmpty()) {
            row.unit = QStringLiteral("PCS");
        }
        if (!problems.isEmpty()) {
            row.error = problems.join(QStringLiteral(", "));
        }
        out.rows.append(std::move(row));
    }
    return out;
}

} // namespace

QString templateFileName()
{
    return QStringLiteral("tendaro_template.csv");
}

// The headings match the aliases exactly once lower-cased, so a filled-in template needs no
// containment matching. Lines are separated by CR LF, with none after the last.
QByteArray templateBytes()
{
    static const char* const kLines[] = {
        "Jina La Bidhaa,Idadi,Bei ya kununua (Ya bidhaa Moja),Bei ya kuuza (Ya bidhaa Moja),Kundi,Packages",
        "Sukari,50,2500,3000,Vyakula,KG",
        "Unga wa Ngano,30,1800,2200,Vyakula,KG",
        "Sabuni ya Kufulia,100,500,800,Vipodozi,PCS",
        "Kalamu,200,200,500,Ofisi,PCS",
        "Coca-Cola 500ml,48,600,1000,Vinywaji,PCS",
    };
    QByteArray out;
    for (const char* line : kLines) {
        if (!out.isEmpty()) {
            out += "\r\n";
        }
        out += line;
    }
    return out;
}

QString decodeText(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    // Cut before either decoding; in the Windows-1252 fallback the mark's three bytes would become
    // characters in front of the first heading.
    if (view.startsWith("\xEF\xBB\xBF")) {
        view = view.sliced(3);
    }
    // Stateless because all the bytes are at hand: a sequence broken off at the end counts as an
    // error instead of being held back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode does its work only when the result is turned into a QString, so hasError has to be
    // asked after this line.
    QString text = utf8.decode(view);
    if (!utf8.hasError()) {
        return text;
    }
    // One invalid sequence is enough to read the whole text as Windows-1252. Plain ASCII comes out
    // the same either way.
    return fromWindows1252(view);
}

tl::expected<QList<CsvRecord>, QString> readCsv(const QString& text, std::atomic<int>* progress)
{
    return readCsvSpan(text, progress, 0, kProgressFull);
}

// Aliases must be lower case, since the comparison is case-sensitive and parseSpan lower-cases the
// headings. Their order within a list does not matter.
QStringList nameAliases()
{
    return {QStringLiteral("jina la bidhaa"), QStringLiteral("jina"), QStringLiteral("product name"),
        QStringLiteral("name"), QStringLiteral("bidhaa")};
}
QStringList quantityAliases()
{
    return {QStringLiteral("idadi"), QStringLiteral("quantity"), QStringLiteral("qty"),
        QStringLiteral("stock"), QStringLiteral("kiasi")};
}
QStringList buyingPriceAliases()
{
    return {QStringLiteral("bei ya kununua"), QStringLiteral("buying price"), QStringLiteral("cost price"),
        QStringLiteral("cost"), QStringLiteral("bei ya kununua (ya bidhaa moja)"),
        QStringLiteral("purchase price")};
}
QStringList sellingPriceAliases()
{
    return {QStringLiteral("bei ya kuuza"), QStringLiteral("selling price"), QStringLiteral("sell price"),
        QStringLiteral("price"), QStringLiteral("bei ya kuuza (ya bidhaa moja)"),
        QStringLiteral("sale price")};
}
QStringList categoryAliases()
{
    return {QStringLiteral("kundi"), QStringLiteral("category"), QStringLiteral("aina"),
        QStringLiteral("kategoria"), QStringLiteral("group")};
}
QStringList unitAliases()
{
    return {QStringLiteral("packages"), QStringLiteral("package"), QStringLiteral("unit"),
        QStringLiteral("kifungashio"), QStringLiteral("kipimo")};
}

namespace {

std::optional<int> exactColumn(
    const QStringList& headings, const QStringList& aliases, const QList<int>& taken)
{
    for (int i = 0; i < headings.size(); ++i) {
        if (!taken.contains(i) && aliases.contains(headings[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// The longest alias found in a heading wins, as it is the more specific match. For the selling
// price, "unit price" matches "price" with 5 characters and "bei ya kuuza tsh" matches "bei ya
// kuuza" with 12, so the second is chosen although it stands further right.
std::optional<int> containingColumn(
    const QStringList& headings, const QStringList& aliases, const QList<int>& taken)
{
    std::optional<int> best;
    qsizetype bestLength = 0;
    for (int i = 0; i < headings.size(); ++i) {
        if (taken.contains(i)) {
            continue;
        }
        for (const QString& alias : aliases) {
            // Strictly longer only: on a tie the leftmost heading stays.
            if (alias.size() > bestLength && headings[i].contains(alias)) {
                best = i;
                bestLength = alias.size();
            }
        }
    }
    return best;
}

} // namespace

std::optional<int> findColumn(
    const QStringList& headings, const QStringList& aliases, const QList<int>& taken)
{
    if (auto exact = exactColumn(headings, aliases, taken)) {
        return exact;
    }
    return containingColumn(headings, aliases, taken);
}

ImportColumns findColumns(const QStringList& headings)
{
    ImportColumns columns;
    // The pointers lead into `columns`, so both loops below write straight to the result. The
    // order of the fields is their priority.
    const std::array<std::pair<std::optional<int>*, QStringList>, 6> fields{{
        {&columns.name, nameAliases()},
        {&columns.quantity, quantityAliases()},
        {&columns.buyingPrice, buyingPriceAliases()},
        {&columns.sellingPrice, sellingPriceAliases()},
        {&columns.category, categoryAliases()},
        {&columns.unit, unitAliases()},
    }};
    // Headings already given away; no heading serves two fields.
    QList<int> taken;
    // Exact headings first, so that "Price" is not lost to a "Cost Price"
    // taken by containment.
    for (const auto& [column, aliases] : fields) {
        *column = exactColumn(headings, aliases, taken);
        if (*column) {
            taken.append(**column);
        }
    }
    // A heading that fits two fields goes to the one listed first: "unit price" contains both
    // "price" and "unit" and goes to the selling price if that is still open.
    for (const auto& [column, aliases] : fields) {
        if (!*column) {
            *column = containingColumn(headings, aliases, taken);
            if (*column) {
                taken.append(**column);
            }
        }
    }
    return columns;
}

// None stands for a missing column, an empty cell, anything but digits after an optional sign, and
// a number too large for 64 bits. No part of a cell is read on its own: "12x" is none, not 12.
std::optional<qint64> cellInt(const QStringList& row, std::optional<int> index)
{
    if (!index || *index < 0 || *index >= row.size()) {
        return std::nullopt;
    }
    const QString cell = row[*index].trimmed();
    if (cell.isEmpty()) {
        return std::nullopt;
    }
    QString digits;
    digits.reserve(cell.size());
    for (QChar c : cell) {
        if (!isDropped(c)) {
            digits.append(c);
        }
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-')) {
        negative = digits[i] == u'-';
        ++i;
    }
    // Reached by a lone sign, and by a cell that held nothing but separators.
    if (i == digits.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so that the smallest value fits too.
    qint64 value = 0;
    for (; i < digits.size(); ++i) {
        const char16_t c = digits[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // For "25" the value goes 0, -2, -25, and the sign is turned at the end. Either step
        // reports an overflow instead of wrapping.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - u'0', &value)) {
            return std::nullopt;
        }
    }
    if (negative) {
        return value;
    }
    // The smallest value has no positive counterpart, so negating it would overflow.
    if (value == std::numeric_limits<qint64>::min()) {
        return std::nullopt;
    }
    return -value;
}

ImportOutcome parseCsv(const QString& text, std::atomic<int>* progress)
{
    return parseSpan(text, progress, 0, kProgressFull);
}

ImportOutcome parseBytes(const QByteArray& bytes, std::atomic<int>* progress)
{
    return parseSpan(decodeText(bytes), progress, 0, kProgressFull);
}

// The size limit is checked before anything is read and again after each chunk. Failures to open
// or read the file carry the system's error text.
ImportOutcome parseFile(const QString& path, std::atomic<int>* progress)
{
    const QString failure = QStringLiteral("Imeshindikana kusoma faili: ");
    ImportOutcome out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = failure + file.errorString();
        return out;
    }
    const qint64 size = file.size();
    if (size > kMaxFileBytes) {
        out.error = failure + QStringLiteral("faili ni kubwa mno (zaidi ya MB 10)");
        return out;
    }
    // Reading is the first half of the work, parsing the second.
    constexpr int kHalf = kProgressFull / 2;
    QByteArray bytes;
    bytes.reserve(size);
    // Read until the end rather than up to the size taken: a pipe has none.
    while (true) {
        const QByteArray chunk = file.read(kProgressStep);
        // An empty chunk means either the end of the file or a failed read; only the file's error
        // state tells them apart.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                out.error = failure + file.errorString();
                return out;
            }
            break;
        }
        bytes += chunk;
        // A file that grew after the size was taken is still bounded.
        if (bytes.size() > kMaxFileBytes) {
            out.error = failure + QStringLiteral("faili ni kubwa mno (zaidi ya MB 10)");
            return out;
        }
        report(progress, bytes.size(), size, 0, kHalf);
    }
    return parseSpan(decodeText(bytes), progress, kHalf, kProgressFull - kHalf);
}

// Keeps the rows' order and skips the faulty ones. The ids are unique only within one call: two
// calls with the same nowMs would give the same ids.
QList<Product> productsFrom(const QList<ParsedRow>& rows, qint64 nowMs)
{
    QList<Product> products;
    products.reserve(rows.size());
    const QString prefix = QStringLiteral("p_%1_").arg(nowMs);
    for (const ParsedRow& row : rows) {
        if (!row.isValid()) {
            continue;
        }
        Product p;
        // Numbered by the products made so far, not by row. With nowMs 5 and a faulty second row
        // of three, the ids are p_5_0 and p_5_1.
        p.id = prefix + QString::number(products.size());
        p.name = row.name;
        p.category = row.category;
        p.unit = row.unit;
        p.buyingPrice = row.buyingPrice;
        p.sellingPrice = row.sellingPrice;
        p.stock = row.quantity;
        products.append(std::move(p));
    }
    return products;
}

} // namespace tendaro::inventory::productCsv
