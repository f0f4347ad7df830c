/*
 * Gathers quickly typed characters into a code and delivers it when Enter follows in time. Key
 * events arrive through the handler that attach() registers, are reduced to a ScanKey and update
 * the buffer and the time of the last key. Those two decide whether the next key continues the
 * burst or starts a new one.
 */
#include "usb_scanner.h"

#include "core/util/clock.h"
#include "core/widgets/key_filter.h"

#include <QKeyEvent>

#include <utility>

namespace tendaro {

namespace {

std::int64_t nowMicros()
{
    return Clock::current().now().time_since_epoch().count();
}

} // namespace

UsbScanDetector::UsbScanDetector(OnScan onScan, ScanActive scanActive)
    : onScan_(std::move(onScan))
    , scanActive_(std::move(scanActive))
{ }

UsbScanDetector::~UsbScanDetector()
{
    detach();
}

void UsbScanDetector::attach(QWidget* screen)
{
    detach();
    filterId_ = ui::addKeyHandler(screen, [this](const QKeyEvent& e) { return handle(e); });
}

void UsbScanDetector::detach()
{
    // The id is zeroed as it is handed over, so a second detach() does nothing.
    if (filterId_ != 0) {
        ui::KeyFilter::instance().remove(std::exchange(filterId_, 0));
    }
}

bool UsbScanDetector::handle(const QKeyEvent& event)
{
    const bool press = event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    return handle(ScanKey{
        press ? ScanKey::Kind::Down : ScanKey::Kind::Up, event.isAutoRepeat(), event.key(), event.text()});
}

bool UsbScanDetector::handle(const ScanKey& event)
{
    if (event.kind != ScanKey::Kind::Down || event.autoRepeat) {
        return false;
    }
    const std::int64_t now = nowMicros();
    // A gap of exactly 50 ms still counts as fast. Four characters 10 ms apart and an Enter 10 ms
    // later make a scan; a 60 ms pause before the last character leaves one in the buffer, too
    // few.
    const bool fast = hasLastKey_ && now - lastKeyAt_ <= kBurstGapMicros;

    if (event.key == Qt::Key_Return || event.key == Qt::Key_Enter) {
        // Each Enter empties the buffer, so a refused burst cannot run into the next one.
        const QString code = std::exchange(buffer_, QString());
        hasLastKey_ = false;
        if (!fast || code.size() < kMinCodeLength) {
            return false;
        }
        if (scanActive_ && scanActive_()) {
            if (onScan_) {
                onScan_(code);
            }
            return true;
        }
        return false;
    }

    if (event.text.isEmpty()) {
        return false; // Shift, Ctrl, arrows, function keys: no change
    }
    if (event.text.size() == 1 && event.text[0].unicode() >= 32) {
        if (!fast) {
            buffer_.clear(); // a new burst begins
        }
        buffer_ += event.text;
        lastKeyAt_ = now;
        hasLastKey_ = true;
        return false;
    }
    // A control character such as Tab, or more than one code unit.
    buffer_.clear();
    hasLastKey_ = false;
    return false;
}

} // namespace tendaro
