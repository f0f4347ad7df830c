// The gallery: every kit component and overlay on one scrollable page, for
// people working on screens.
#pragma once

#include <QWidget>

#include <memory>

class QTemporaryDir;

namespace tendaro::ui {

struct GalleryOptions
{
    // Still mode: overlays are opened at once and nothing moves by itself
    // (for the rendered picture). Otherwise the page is live and every
    // overlay demo has a button that opens it again.
    bool still = false;
    int width = 1280;
};

class GalleryPage : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryPage(GalleryOptions options, QWidget* parent = nullptr);
    ~GalleryPage() override;

    // Opens every overlay demo (again).
    void openOverlays();
    // The page laid out at its width and full height.
    QImage render();

private:
    void addSection(const QString& title, QWidget* body);
    QWidget* colours();
    QWidget* textStyles();
    QWidget* icons();
    QWidget* emoji();
    QWidget* buttonsAndFields();
    QWidget* choices();
    QWidget* pins();
    QWidget* tiles();
    QWidget* pictures();
    QWidget* emptyStates();
    QWidget* pagers();
    QWidget* scaling();
    QWidget* refresh();
    QWidget* navigation();
    QWidget* overlays();

    GalleryOptions m_options;
    std::unique_ptr<QTemporaryDir> m_files;
    std::vector<std::function<void()>> m_openers;
};

} // namespace tendaro::ui
