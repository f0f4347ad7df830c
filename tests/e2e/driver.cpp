/*
 * Finds widgets in the running Qt application and drives them with simulated input from inside the
 * same process. Most lookups are predicates passed to find(), which walks the visibleWidgets()
 * list backwards, so the active modal dialog is searched first. Clicks and keys go through QTest,
 * and the waits run the event loop, so timers and repaints go on meanwhile. A click that opens a
 * dialog with exec() does not return until that dialog closes, so a ModalHandler has to be created
 * before it; its timer then fires inside the dialog's own event loop.
 */
#include "driver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tendaro::e2e {

namespace {

// Appends parents before their children. A hidden widget ends the walk for its whole subtree, and
// child windows are left out because visibleWidgets() reaches them as top-level widgets.
void collect(QWidget* widget, QList<QWidget*>& out)
{
    if (!widget->isVisible()) {
        return;
    }
    out.append(widget);
    for (QObject* child : widget->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow()) {
            collect(w, out);
        }
    }
}

// Gives the raw text property: a button keeps its "&" mnemonic marker, and a line edit returns its
// real content even when it displays a mask. Other widget types give an empty string.
QString shownText(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        return p->toPlainText();
    }
    return {};
}

} // namespace

QList<QWidget*> visibleWidgets()
{
    QList<QWidget*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            collect(top, out);
        }
    }
    // A modal dialog or popup comes last: it is on top.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        QList<QWidget*> dialog;
        collect(modal, dialog);
        // The dialog was already collected as a top-level widget, so it is moved, not added twice:
        // [main, a, dialog, ok, tool] becomes [main, a, tool, dialog, ok].
        for (QWidget* w : dialog) {
            out.removeOne(w);
        }
        out.append(dialog);
    }
    return out;
}

QWidget* find(const std::function<bool(QWidget*)>& match)
{
    const auto all = visibleWidgets();
    // Going backwards also makes a nested widget win over a container that matches too, since
    // children follow their parent in the list.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (match(*it)) {
            return *it;
        }
    }
    return nullptr;
}

QWidget* byName(const QString& objectName)
{
    return find([&](QWidget* w) { return w->objectName() == objectName; });
}

QWidget* byName(QWidget* root, const QString& objectName)
{
    if (root == nullptr) {
        return nullptr;
    }
    // isAncestorOf() is false for root itself and for widgets in another window, so neither is
    // returned.
    return find([&](QWidget* w) { return w->objectName() == objectName && root->isAncestorOf(w); });
}

QWidget* byClass(const QString& className)
{
    return find([&](QWidget* w) {
        const QString name = QString::fromLatin1(w->metaObject()->className());
        // The "::" keeps the match to whole names: "Editor" finds "ns::Editor" but not
        // "TextEditor". Subclasses do not match, as only the widget's own class name is compared.
        return name == className || name.endsWith(QStringLiteral("::") + className);
    });
}

QAbstractButton* button(const QString& text)
{
    return qobject_cast<QAbstractButton*>(find([&](QWidget* w) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        return b != nullptr && b->text().trimmed() == text;
    }));
}

QWidget* text(const QString& wanted, bool exact)
{
    return find([&](QWidget* w) {
        const QString shown = shownText(w);
        if (shown.isEmpty()) {
            return false;
        }
        // Only the shown text is trimmed, so an exact search with outer spaces in wanted finds
        // nothing.
        return exact ? shown.trimmed() == wanted : shown.contains(wanted);
    });
}

QList<QWidget*> inReadingOrder(QWidget* root, const char* qtClass)
{
    QList<QWidget*> all;
    if (root == nullptr) {
        return all;
    }
    collect(root, all);
    QList<QWidget*> out;
    for (QWidget* w : all) {
        if (w->inherits(qtClass)) {
            out.append(w);
        }
    }
    // Widgets may have different parents, so positions are compared in root's coordinates. Rows
    // need equal y: a widget at (200, 10) comes before one at (0, 11). Equal positions keep tree
    // order.
    std::stable_sort(out.begin(), out.end(), [root](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(root, QPoint(0, 0));
        const QPoint pb = b->mapTo(root, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return out;
}

// Lists top-level model rows only, not the children of a tree. Entry r is model row r, which
// clickRow() relies on.
QStringList rowsOf(QWidget* view)
{
    QStringList out;
    auto* items = qobject_cast<QAbstractItemView*>(view);
    if (items == nullptr || items->model() == nullptr) {
        return out;
    }
    const QAbstractItemModel* model = items->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            cells << model->index(r, c).data(Qt::DisplayRole).toString();
        }
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

QWidget* waitForWidget(const std::function<QWidget*()>& findIt, int timeoutMs)
{
    QWidget* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // On a timeout the last attempt returned null, so found is null then too.
            found = findIt();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

void settle(int ms)
{
    QTest::qWait(ms);
}

void click(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void typeInto(QWidget* widget, const QString& text, int keyGapMs)
{
    if (widget == nullptr) {
        return;
    }
    // With this focus reason a line edit does not select its content, so the keys add to existing
    // text instead of replacing it.
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(widget, text, Qt::NoModifier, keyGapMs);
}

void key(QWidget* widget, int qtKey)
{
    if (widget != nullptr) {
        QTest::keyClick(widget, static_cast<Qt::Key>(qtKey));
    }
}

// Matches against the joined row, so the text may be in any column, but the click lands in column
// 0 of the first matching row.
bool clickRow(QWidget* view, const QString& text)
{
    auto* items = qobject_cast<QAbstractItemView*>(view);
    if (items == nullptr || items->model() == nullptr) {
        return false;
    }
    const QStringList rows = rowsOf(view);
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].contains(text)) {
            const QModelIndex index = items->model()->index(r, 0);
            // Scrolling comes first because visualRect() is relative to the viewport, and a row
            // out of view would give a point outside it.
            items->scrollTo(index);
            const QPoint at = items->visualRect(index).center();
            QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

QWidget* topModal()
{
    // A popup, such as a menu opened from a dialog, lies above the modal widget and takes
    // precedence.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    return QApplication::activeModalWidget();
}

struct ModalHandler::State
{
    std::function<bool(QWidget*)> handle;
    QTimer timer;
    QElapsedTimer age;
    int timeoutMs = 0;
    bool done = false;
};

ModalHandler::ModalHandler(std::function<bool(QWidget* modal)> handle, int timeoutMs)
    : state_(std::make_shared<State>())
{
    state_->handle = std::move(handle);
    state_->timeoutMs = timeoutMs;
    state_->age.start();
    state_->timer.setInterval(40);
    // The timer belongs to State and holds this lambda, so capturing a shared_ptr would form a
    // cycle and State would never be freed.
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        const auto state = weak.lock();
        if (!state || state->done) {
            return;
        }
        // Age counts from construction, including the time before a dialog opens. With a 100 ms
        // limit, ticks near 40 and 80 ms try the handler and the one near 120 ms gives up, leaving
        // handled() false.
        if (state->age.elapsed() > state->timeoutMs) {
            state->timer.stop();
            return;
        }
        QWidget* modal = topModal();
        // A handler that returns false is asked again on the next tick, so it can refuse a dialog
        // that is not ready or not its own.
        if (modal != nullptr && state->handle(modal)) {
            state->done = true;
            state->timer.stop();
        }
    });
    state_->timer.start();
}

ModalHandler::~ModalHandler()
{
    state_->timer.stop();
}

bool ModalHandler::handled() const
{
    return state_->done;
}

// Returns false before touching anything if the dialog lacks a visible name field or an accept
// button, so it can serve as a ModalHandler callback. True means that accept was clicked, not that
// the dialog closed.
bool answerFileDialog(QWidget* modal, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    auto* name = dialog == nullptr ? nullptr : dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog == nullptr ? nullptr : dialog->findChild<QDialogButtonBox*>();
    if (name == nullptr || !name->isVisible() || buttons == nullptr) {
        return false;
    }
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* b : buttons->buttons()) {
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
            accept = b;
        }
    }
    if (accept == nullptr) {
        return false;
    }
    // As the path is typed, the dialog picks in its list each folder on the
    // way that its list has read (a thread reads it), and unpicks it as the
    // name goes on only while the field has the focus; a folder left picked
    // makes Save open that folder instead. The focus needs the dialog to be
    // the active window, as it is under a person's hands.
    QApplication::setActiveWindow(dialog);
    // A prefilled name would otherwise stay and mix with the typed path.
    name->clear();
    typeInto(name, path);
    // The completer's list, open over the field, is dismissed first.
    if (QCompleter* completer = name->completer(); completer != nullptr && completer->popup()->isVisible()) {
        completer->popup()->hide();
    }
    click(accept);
    return true;
}

QString describeScreen()
{
    QString out;
    for (QWidget* w : visibleWidgets()) {
        int depth = 0;
        for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
            ++depth;
        }
        const QString shown = shownText(w).left(60).replace(u'\n', u' ');
        // Only deeply nested widgets with neither name nor text are dropped, to keep the dump
        // readable.
        if (w->objectName().isEmpty() && shown.isEmpty() && depth > 12) {
            continue;
        }
        out += QString(depth, u' ') + QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty()) {
            out += u'#' + w->objectName();
        }
        if (!shown.isEmpty()) {
            out += QStringLiteral(" \"") + shown + u'"';
        }
        out += u'\n';
    }
    return out;
}

} // namespace tendaro::e2e
