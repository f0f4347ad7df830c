#pragma once
// Finding and working the app's widgets the way a person does: by what is
// shown (object names, texts, kinds of widget), with clicks and keys. The app
// library is loaded at run time, so nothing here knows its classes; class
// names are read from Qt's meta-objects.

#include "qstring_printer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace tendaro::e2e {

// Every visible widget of every shown window, windows in stacking order and
// each window depth first (what is painted later comes later).
QList<QWidget*> visibleWidgets();

// The last (topmost) visible widget matching, or nullptr.
QWidget* find(const std::function<bool(QWidget*)>& match);
QWidget* byName(const QString& objectName);
// The same, among the visible descendants of `root` only.
QWidget* byName(QWidget* root, const QString& objectName);
// A widget whose class name ends with `className` ("RegisterPage").
QWidget* byClass(const QString& className);
// A visible button (any QAbstractButton) whose text, trimmed, is `text`.
QAbstractButton* button(const QString& text);
// A visible label or button showing exactly `text`, or containing it.
QWidget* text(const QString& text, bool exact = true);
// Visible descendants of `root` of kind T, in reading order (top to bottom,
// then left to right).
QList<QWidget*> inReadingOrder(QWidget* root, const char* qtClass);

// Waits for the predicate, running the event loop; true when it held.
// Every display text of a list or table view's model, row by row, cells
// joined by " | ".
QStringList rowsOf(QWidget* view);

bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000);
// Waits for a widget; nullptr after the time-out.
QWidget* waitForWidget(const std::function<QWidget*()>& find, int timeoutMs = 15000);
// Lets queued work, animations and paints run for a moment.
void settle(int ms = 300);

void click(QWidget* widget);
// Focuses the widget and types the text. Where the till tells a barcode
// scanner's bursts apart from typing, type at a person's pace
// (`keyGapMs` between keys).
void typeInto(QWidget* widget, const QString& text, int keyGapMs = 0);
inline constexpr int kPersonKeyGapMs = 90;
void key(QWidget* widget, int qtKey);

// Clicks the first row of a list or table view whose display text (cells
// joined as rowsOf joins them) contains `text`; false when none does.
bool clickRow(QWidget* view, const QString& text);

// Works a modal window (a menu, a file or print dialog) that a click will
// open and wait in: `handle` is offered the topmost modal or popup window
// every few milliseconds until it answers true or `timeoutMs` passed. Start
// it just before the click; `handled()` tells afterwards.
class ModalHandler
{
public:
    ModalHandler(std::function<bool(QWidget* modal)> handle, int timeoutMs = 15000);
    ~ModalHandler();
    bool handled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The topmost modal dialog or open popup, or nullptr.
QWidget* topModal();

// Answers a Qt file dialog (`modal`, as a ModalHandler offers it) with
// `path`: typed into its file name field, then its Save or Open button.
// False when `modal` is no file dialog ready for a name.
bool answerFileDialog(QWidget* modal, const QString& path);

// The visible widget tree, one line each (class, name, text): printed when a
// step fails so the failure can be read without a debugger.
QString describeScreen();

} // namespace tendaro::e2e
