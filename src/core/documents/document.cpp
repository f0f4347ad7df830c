/*
 * Distributes a flow of blocks over pages and paints the finished pages to PDF, images and print
 * jobs. The static layout function measures and places once and stores the result as constant data
 * that copies of a Document share. The outputs go through the same page painting, which draws in
 * points and leaves scaling to its caller, so the painter must be scaled before a page is drawn.
 * Pages point to the flow's own blocks, which paint as they were last laid out.
 */
#include "core/documents/document.h"

#include "core/documents/pdf_finish.h"
#include "core/util/file_names.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtDebug>
#include <QtMath>

#include <cmath>
#include <deque>

namespace tendaro::docs {

namespace {

constexpr qreal kFit = 0.001; // points of rounding a block may exceed its room by
constexpr int kPdfResolution = 1200;

struct Placed
{
    BlockPtr block;
    QPointF origin;
};

} // namespace

struct Document::Data
{
    QSizeF pageSize;
    QList<QList<Placed>> pages;
    DocumentInfo info;
};

Document::Document(std::shared_ptr<const Data> data)
    : d_(std::move(data))
{ }

Document Document::layout(const QList<BlockPtr>& flow, const PageSetup& setup, DocumentInfo info)
{
    auto data = std::make_shared<Data>();
    data->info = std::move(info);
    const QMarginsF m = setup.margins;
    const qreal width = std::max<qreal>(1, setup.width);
    const qreal contentWidth = std::max<qreal>(1, width - m.left() - m.right());

    // The page count is not known yet, so the footer of page 0 of 1 is measured for its height; a
    // taller one later would reach up into the content.
    qreal footerRoom = 0;
    if (setup.footer) {
        if (BlockPtr probe = setup.footer(0, 1)) {
            footerRoom = probe->layout(contentWidth);
        }
    }

    QList<Placed>* page = nullptr;
    qreal top = 0;
    qreal y = 0;
    auto startPage = [&] {
        data->pages.append(QList<Placed>());
        // Taken anew for each page, since append() can move the list's elements.
        page = &data->pages.last();
        top = m.top();
        const int index = static_cast<int>(data->pages.size()) - 1;
        if (setup.header) {
            if (BlockPtr header = setup.header(index)) {
                const qreal h = header->layout(contentWidth);
                page->append({header, QPointF(m.left(), top)});
                top += h;
            }
        }
        y = top;
    };
    startPage();

    std::deque<BlockPtr> queue(flow.begin(), flow.end());
    if (!setup.height) {
        for (const BlockPtr& block : queue) {
            const qreal h = block->layout(contentWidth);
            page->append({block, QPointF(m.left(), y)});
            y += h;
        }
        // kFit comes off before rounding up, so 300.0004 becomes 300 and not 301.
        data->pageSize = QSizeF(width, std::ceil(y + footerRoom + m.bottom() - kFit));
    } else {
        // On a page 842 high with a bottom margin of 36 and a footer of 20, content ends at 786.
        const qreal bottom = *setup.height - m.bottom() - footerRoom;
        while (!queue.empty()) {
            BlockPtr block = queue.front();
            queue.pop_front();
            if (y <= top && block->isSpace()) {
                continue;
            }
            // Of title, gap, table, text, with only the title kept, the first three form one stack
            // and the text stays queued. With nothing left to follow, a kept block is placed like
            // any other.
            if (block->keepsWithNext() && !block->isSpace() && !queue.empty()) {
                // One with what follows it, up to the first block not kept
                // with the next, so that its split keeps them together.
                QList<BlockPtr> group{block};
                while (!queue.empty() && (group.last()->isSpace() || group.last()->keepsWithNext())) {
                    group.append(queue.front());
                    queue.pop_front();
                }
                block = stack(group);
            }
            // Must come before split(), which cuts by the heights of the last layout.
            const qreal h = block->layout(contentWidth);
            if (y + h <= bottom + kFit) {
                page->append({block, QPointF(m.left(), y)});
                y += h;
                continue;
            }
            if (auto parts = block->split(bottom - y)) {
                page->append({parts->first, QPointF(m.left(), y)});
                queue.push_front(parts->second);
                startPage();
                continue;
            }
            // Retried on a fresh page, where y equals top; this branch then cannot be taken again,
            // so a block too high for a page does not start pages forever.
            if (y > top + kFit) {
                queue.push_front(block);
                startPage();
                continue;
            }
            qWarning("Document: a block %.1f points high does not fit on a page and is cut", h);
            page->append({block, QPointF(m.left(), y)});
            // No page is started after a cut block that ends the flow, or the document would end
            // in an empty page.
            if (!queue.empty()) {
                startPage();
            }
        }
        data->pageSize = QSizeF(width, *setup.height);
    }

    // A second pass, because footers are given the final page count. They are placed up from the
    // bottom margin by their own height.
    if (setup.footer) {
        const int count = static_cast<int>(data->pages.size());
        for (int i = 0; i < count; ++i) {
            if (BlockPtr footer = setup.footer(i, count)) {
                const qreal h = footer->layout(contentWidth);
                data->pages[i].append({footer, QPointF(m.left(), data->pageSize.height() - m.bottom() - h)});
            }
        }
    }
    return Document(std::move(data));
}

QSizeF Document::pageSize() const
{
    return d_->pageSize;
}

int Document::pageCount() const
{
    return static_cast<int>(d_->pages.size());
}

const DocumentInfo& Document::info() const
{
    return d_->info;
}

void Document::paintPage(QPainter& painter, int index) const
{
    if (index < 0 || index >= d_->pages.size()) {
        return;
    }
    for (const Placed& p : d_->pages[index]) {
        p.block->paint(painter, p.origin);
    }
}

QByteArray Document::toPdf() const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setPageSize(QPageSize(d_->pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch));
        // The origins already contain the margins, so margins set here would count twice.
        writer.setPageMargins(QMarginsF(), QPageLayout::Point);
        QPainter painter(&writer);
        for (int i = 0; i < pageCount(); ++i) {
            if (i > 0) {
                writer.newPage();
            }
            // Restored after the page, or the scales would multiply from page to page.
            painter.save();
            scaleToPoints(painter);
            paintPage(painter, i);
            painter.restore();
        }
        painter.end();
    }
    return finishPdf(buffer.data(), d_->pageSize, d_->info.title, d_->info.author);
}

QImage Document::toImage(int index, qreal dotsPerInch) const
{
    const qreal k = dotsPerInch / 72.0;
    QImage out(std::max(1, qCeil(d_->pageSize.width() * k)), std::max(1, qCeil(d_->pageSize.height() * k)),
        QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    out.setDotsPerMeterX(dotsPerMeter);
    out.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds undefined pixels. With an index outside the pages, the result is a plain
    // white image.
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(k, k);
    paintPage(painter, index);
    painter.end();
    return out;
}

platform::PaintedDocument Document::toPrintJob(const QString& jobName) const
{
    platform::PaintedDocument job;
    job.jobName = safeFileName(jobName);
    job.pageSize = d_->pageSize;
    job.pageCount = pageCount();
    // The copy shares the laid-out data, so the job can outlive this Document.
    job.paintPage = [doc = *this](QPainter& painter, int index) { doc.paintPage(painter, index); };
    return job;
}

QStringList Document::texts() const
{
    QStringList out;
    for (int i = 0; i < pageCount(); ++i) {
        out << texts(i);
    }
    return out;
}

QStringList Document::texts(int index) const
{
    QStringList out;
    if (index >= 0 && index < d_->pages.size()) {
        for (const Placed& p : d_->pages[index]) {
            p.block->collectText(out);
        }
    }
    return out;
}

void scaleToPoints(QPainter& painter)
{
    // At the PDF's 1200 dots per inch, a point becomes about 16.67 device units.
    if (QPaintDevice* device = painter.device()) {
        painter.scale(device->logicalDpiX() / 72.0, device->logicalDpiY() / 72.0);
    }
}

} // namespace tendaro::docs
