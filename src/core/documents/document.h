#pragma once
// A laid-out document: pages of one size, each painted by the same routine
// onto any QPainter, which gives the PDF bytes, the pages for a printer and
// the preview images.

#include "core/documents/blocks.h"
#include "platform/platform_services.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace tendaro::docs {

struct PageSetup
{
    qreal width = 595.28; // points
    // Nothing: one page exactly as long as its content (rolls of paper).
    std::optional<qreal> height = 841.89;
    QMarginsF margins;
    // A block at the top of page `index` (from 0), or nullptr for none.
    std::function<BlockPtr(int index)> header;
    // A block at the bottom of page `index` of `count`. Made twice: once to
    // reserve its room, then with the final page count.
    std::function<BlockPtr(int index, int count)> footer;
};

// Unset fields are left out of the PDF's document information.
struct DocumentInfo
{
    QString title;
    QString author;
};

class Document
{
public:
    // Lays the flow out onto pages: blocks go on the page where they fit; a
    // block that does not fit is split where it allows (text between lines,
    // tables between rows with the header row repeated) or moves to the next
    // page; empty gaps are dropped at the top of a page. A block taller than
    // a whole page that cannot be split is clipped (logged). With no page
    // height, one page as long as the content (rounded up to a whole point).
    static Document layout(const QList<BlockPtr>& flow, const PageSetup& setup, DocumentInfo info = {});

    QSizeF pageSize() const; // points
    int pageCount() const;
    const DocumentInfo& info() const;

    // Paints page `index` with one unit of the painter one point and the page's
    // top-left corner at the origin. Nothing for an index out of range.
    void paintPage(QPainter& painter, int index) const;

    // The PDF: every page at the exact page size, fonts embedded, the
    // document information as given.
    QByteArray toPdf() const;
    // Page `index` as a picture at `dotsPerInch`, on white.
    QImage toImage(int index, qreal dotsPerInch) const;
    // The pages for a printer or the print dialog. The job name is made safe
    // for a file name (safeFileName): the dialog offers it as the PDF's name.
    platform::PaintedDocument toPrintJob(const QString& jobName) const;

    // The texts of all pages in reading order (headers and footers included).
    QStringList texts() const;
    // The same for page `index`.
    QStringList texts(int index) const;

private:
    struct Data;
    explicit Document(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> d_;
};

// Scales `painter` so that one unit is one point on its device.
void scaleToPoints(QPainter& painter);

} // namespace tendaro::docs
