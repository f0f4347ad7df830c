#pragma once
// A paint device that keeps the texts drawn on it and where they went, for
// checking painted cells and cards: a text the painter clips is still read
// whole here, with the box its glyphs take.

#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>

#include <memory>
#include <vector>

namespace tendaro::test {

struct DrawnText
{
    QString text;
    QRectF box; // in the device's coordinates
    QString family; // of the font it was drawn in
};

class TextRecorder : public QPaintDevice
{
public:
    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(std::make_unique<Engine>(this))
    { }

    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    const std::vector<DrawnText>& texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

    // The texts drawn inside `area` (by the middle of their box), in the
    // order drawn; pieces on one baseline joined.
    QStringList textsIn(const QRectF& area) const
    {
        QStringList out;
        qreal baseline = -1e9;
        for (const DrawnText& t : m_texts) {
            if (!area.contains(t.box.center())) {
                continue;
            }
            if (!out.isEmpty() && qAbs(t.box.bottom() - baseline) < 0.5) {
                out.last() += t.text;
            } else {
                out << t.text;
            }
            baseline = t.box.bottom();
        }
        return out;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / 96);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / 96);
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder* owner)
            : QPaintEngine(AllFeatures)
            , m_owner(owner)
        { }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& changed) override
        {
            if (changed.state() & DirtyTransform) {
                m_transform = changed.transform();
            }
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPath(const QPainterPath&) override { }
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            const QRectF local(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            m_owner->m_texts.push_back({item.text(), m_transform.mapRect(local), item.font().family()});
        }
        Type type() const override { return User; }

    private:
        TextRecorder* m_owner;
        QTransform m_transform;
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
    std::vector<DrawnText> m_texts;
};

} // namespace tendaro::test
