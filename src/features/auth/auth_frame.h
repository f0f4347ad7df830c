// The sign-in chain's frame. Its screens are laid out for a phone-sized
// column; on a window at least 900 pixels wide they sit in a two-panel frame
// (a rotating photo panel on the left, the form at its design size, scaled
// down only, on the right).
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace tendaro {
class Timer;
}

namespace tendaro::ui {
class AnimatedValue;
class BreakpointWatcher;
class CrossFadePicture;
class ScaleBox;
} // namespace tendaro::ui

namespace tendaro::auth {

// The window width from which the frame is used.
inline constexpr int kAuthDesktopWidth = 900;
// The form box's fixed width and the space kept above and below it.
inline constexpr int kAuthFormWidth = 440;
inline constexpr int kAuthFormMargin = 16;
// Design heights of the screens that use the frame.
inline constexpr int kLoginDesignHeight = 660;
inline constexpr int kPinEntryDesignHeight = 800;

// Whether `width` calls for the desktop frame (exactly 900 does).
bool isAuthDesktopWidth(int width);
// The same for the window showing `context` (false without a window).
bool isAuthDesktop(const QWidget* context);

// The two-panel frame around `child`. The child always sees a 440 by
// `height` area. Made only for a wide window; it does not test the width.
class AuthDesktopFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPhotoInterval{5000};
    static constexpr std::chrono::milliseconds kPhotoFade{900};
    static constexpr std::chrono::milliseconds kBarChange{300};

    // The frame takes ownership of `child`.
    AuthDesktopFrame(QWidget* child, int height, QWidget* parent = nullptr);
    ~AuthDesktopFrame() override;

    // The four photos (resource paths), in the order they are shown.
    static const QStringList& photos();
    // The headline and the line under it on the photo panel.
    static QString headline();
    static QString subline();

    QWidget* child() const { return m_child; }
    int designHeight() const { return m_height; }
    int photoIndex() const { return m_index; }
    bool photosLoaded() const { return m_photosLoaded; }
    // The form box's current scale (1 when the panel is large enough).
    qreal formScale() const;
    ui::ScaleBox* formBox() const { return m_box; }
    QWidget* photoPanel() const { return m_photoPanel; }
    // Current width of bar i (0..3), for the photo shown long.
    qreal barWidth(int i) const;

    // Gives `child` back (unparented) and leaves the form panel empty; the
    // frame is then only fit to be deleted.
    QWidget* takeChild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tick();
    void preloadPhotos();
    void showPhoto(bool animate);

    QPointer<QWidget> m_child;
    int m_height;
    int m_index = 0;
    bool m_photosLoaded = false;
    std::array<QImage, 4> m_images;
    QWidget* m_photoPanel = nullptr;
    ui::CrossFadePicture* m_picture = nullptr;
    ui::ScaleBox* m_box = nullptr;
    QWidget* m_bars = nullptr;
    std::array<ui::AnimatedValue*, 4> m_barWidths{};
    std::array<ui::AnimatedValue*, 4> m_barAmber{};
    Timer* m_timer = nullptr;
};

// The thin wrapper the registration-chain screens put around their content:
// on a narrow window just the content; on a wide one the desktop frame with
// an optional title row (back arrow and title). It follows the window across
// 900 pixels at once. With `onDigit`, digits and Backspace typed on the
// keyboard go to onDigit / onDelete (in both forms).
class AuthBody : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::optional<QString> title{};
        // What the desktop back button does; empty: close the current screen
        // if its navigator allows it.
        std::function<void()> onBack{};
        int desktopHeight = kLoginDesignHeight;
        std::function<void(QChar)> onDigit{};
        std::function<void()> onDelete{};
        // Digits and Backspace are left alone while this answers true.
        std::function<bool()> keysPaused{};
    };

    // Takes ownership of `child`.
    AuthBody(QWidget* child, Options options, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // The frame while the desktop form is shown, else nullptr.
    AuthDesktopFrame* frame() const { return m_frame; }
    bool isDesktopForm() const { return m_frame != nullptr; }
    // The title row's back button (desktop form with a title only).
    QWidget* backButton() const { return m_back; }

    // Re-reads the window width and switches form when it crossed 900.
    void updateForm();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void useDesktop(bool desktop);
    void goBack();

    Options m_options;
    QWidget* m_child;
    QWidget* m_inner = nullptr; // title row + child
    QWidget* m_titleRow = nullptr;
    QWidget* m_back = nullptr;
    QPointer<AuthDesktopFrame> m_frame;
    ui::BreakpointWatcher* m_watcher = nullptr;
};

} // namespace tendaro::auth
