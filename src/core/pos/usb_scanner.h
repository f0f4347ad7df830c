#pragma once
// A USB barcode scanner types like a keyboard, only much faster, and ends with
// Enter. UsbScanDetector watches the key presses of the application, tells
// such a burst from a person typing and hands the finished code to a listener,
// wherever the keyboard focus is.

#include <QString>

#include <cstdint>
#include <functional>

class QKeyEvent;
class QWidget;

namespace tendaro {

// A key event as the detector sees it.
struct ScanKey
{
    enum class Kind { Down, Up };
    Kind kind = Kind::Down;
    bool autoRepeat = false;
    int key = 0; // Qt::Key
    QString text; // what the key types, if anything
};

// UI thread only. The scan's characters are never held back (they also reach
// the focused control); only the Enter that ends a delivered scan is. Time
// comes from Clock::current().
class UsbScanDetector
{
public:
    using OnScan = std::function<void(const QString& code)>;
    using ScanActive = std::function<bool()>;

    // Keys at most this far apart belong to one burst, the Enter included.
    static constexpr std::int64_t kBurstGapMicros = 50'000;
    // A burst needs at least this many characters to count as a scan.
    static constexpr int kMinCodeLength = 4;

    // onScan gets each recognised code; scanActive is asked when a burst ends
    // whether a scan should be delivered now.
    UsbScanDetector(OnScan onScan, ScanActive scanActive);
    ~UsbScanDetector();
    UsbScanDetector(const UsbScanDetector&) = delete;
    UsbScanDetector& operator=(const UsbScanDetector&) = delete;

    // Registers with the application's key filter for `screen`: key presses
    // come first to the detector, before shortcuts and the focused control,
    // while the screen is shown and not covered. detach() removes it; so does
    // destruction of the detector or of the screen.
    void attach(QWidget* screen);
    void detach();
    bool attached() const { return filterId_ != 0; }

    // One key event; true = consumed (the focused control never sees it).
    bool handle(const ScanKey& event);
    // A press offered by the key filter (its shortcut override counts as the press).
    bool handle(const QKeyEvent& event);

    const QString& buffer() const { return buffer_; }

private:
    OnScan onScan_;
    ScanActive scanActive_;
    QString buffer_;
    std::int64_t lastKeyAt_ = 0;
    bool hasLastKey_ = false;
    int filterId_ = 0;
};

} // namespace tendaro
