/*
 * Lists the notes of the business as cards and lets the user add, edit and delete them. A sheet
 * writes to the BusinessState, asks refusedByStorage() about the write and closes only if it was
 * not refused; the list itself is redrawn when the state's changed signal reaches rebuild(). A tap
 * on a card opens the edit sheet, while a long press goes straight to the delete question, which
 * the sheet's bin leads to as well. These steps are coroutines that outlast the call that starts
 * them, so notes and ids are handed to them by value.
 */
#include "features/more/notes_page.h"

#include "core/services/notification_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/text_fit.h"
#include "features/common/day_format.h"
#include "features/common/storage_refusal.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kLongPressMs = 500;
constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;
constexpr int kLineHeight = 20;
constexpr int kTitleLines = 2;
constexpr int kContentLines = 3;

// A card that tells a tap from a long press.
class NoteCard : public QFrame
{
public:
    // Copies what it shows and keeps no reference to `note`. The title and content labels start
    // empty; elide() fills them at the first resize, when the width is known.
    NoteCard(const AppNote& note, QRgb background, QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("noteCard"));
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(
            QStringLiteral("#noteCard { background: %1; border-radius: 14px; border: 1px solid %2; }")
                .arg(color::css(background), color::css(color::kDivider)));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 12);
        layout->setSpacing(6);
        // A note without a title gets no title label at all. m_title then stays null, which
        // elide() tests for.
        if (!note.title.isEmpty()) {
            QLabel* title = textLabel(QString(), 15, QFont::Bold, color::kNavy);
            title->setObjectName(QStringLiteral("noteTitle"));
            title->setWordWrap(true);
            title->setAccessibleName(note.title);
            m_title = title;
            m_titleText = note.title;
            layout->addWidget(title);
        }
        QLabel* content = textLabel(QString(), 14, QFont::Normal, color::kMutedInk);
        content->setObjectName(QStringLiteral("noteContent"));
        content->setWordWrap(true);
        // The label will hold only the lines that fit, so the accessible name carries the full
        // text.
        content->setAccessibleName(note.content);
        m_content = content;
        m_text = note.content;
        layout->addWidget(content);
        QLabel* time = textLabel(NotesPage::noteTime(note.createdAt), 11, QFont::Normal, color::kFaintInk);
        time->setObjectName(QStringLiteral("noteTime"));
        layout->addWidget(time);
        m_press.setSingleShot(true);
        m_press.setInterval(kLongPressMs);
        // Fires while the button is still held, 500 ms after the press, and does not wait for the
        // release.
        QObject::connect(&m_press, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            if (onLongPress) {
                onLongPress();
            }
        });
    }

    // Both are set after construction and may stay empty; each is tested before it is called.
    std::function<void()> onTap;
    std::function<void()> onLongPress;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_longPressed = false;
            m_press.start();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A running timer means the press is still short. Released after 300 ms it is a tap; after
        // 700 ms the single-shot timer has already run out, so the release ends here and no tap
        // follows the long press.
        if (event->button() != Qt::LeftButton || !m_press.isActive()) {
            return;
        }
        m_press.stop();
        // Letting go outside the card takes the tap back.
        if (!m_longPressed && rect().contains(event->position().toPoint()) && onTap) {
            onTap();
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        elide();
    }

private:
    // The title in at most two lines, the text in at most three, the rest
    // cut with an ellipsis; only what those lines hold is measured, so a
    // pasted book costs what a short note does.
    void elide()
    {
        // A label not yet laid out can be very narrow; measuring with at least 40 px keeps the
        // line breaking workable.
        const int width = qMax(40, m_content->width());
        if (m_title != nullptr) {
            m_title->setText(elidedLines(m_titleText, m_title->font(), width, kTitleLines));
        }
        m_content->setText(elidedLines(m_text, m_content->font(), width, kContentLines));
    }

    QLabel* m_title = nullptr;
    // The full text stays here because the label holds only the cut one; without it a wider card
    // could not show more words again.
    QString m_titleText;
    QLabel* m_content = nullptr;
    QString m_text;
    QTimer m_press;
    bool m_longPressed = false;
};

QWidget* sheetTitleRow(const QString& title, QWidget* trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = textLabel(title, 18, QFont::Bold, color::kNavy);
    label->setObjectName(QStringLiteral("sheetTitle"));
    layout->addWidget(label, 1);
    if (trailing != nullptr) {
        layout->addWidget(trailing);
    }
    return row;
}

// `lines` sets the largest height: 6 lines give 6 * 20 + 16 = 136 px, 8 give 176 px. The smallest
// is fixed at three lines, 76 px, so `lines` should not be below 3.
QPlainTextEdit* contentField(const QString& text, int lines)
{
    auto* field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("noteContentField"));
    field->setPlaceholderText(QStringLiteral("Andika hapa..."));
    field->setPlainText(text);
    // Tab moves on to the next field instead of typing a tab into the note.
    field->setTabChangesFocus(true);
    const int height = lines * kLineHeight + 16;
    field->setMinimumHeight(3 * kLineHeight + 16);
    field->setMaximumHeight(height);
    return field;
}

QLineEdit* titleField(const QString& text)
{
    auto* field = new QLineEdit(text);
    field->setObjectName(QStringLiteral("noteTitleField"));
    field->setPlaceholderText(QStringLiteral("Kichwa (hiari)"));
    field->setMinimumHeight(44);
    // A title heads its card as a name heads a row: it takes a name's length.
    limitToName(field);
    return field;
}

AppNote newNote(const QString& title, const QString& content)
{
    // The clock is read once, so the id and the creation time name the same moment.
    const DateTime now = DateTime::now();
    return AppNote{.id = QString::number(now.millisecondsSinceEpoch()),
        .title = title.trimmed(),
        .content = content.trimmed(),
        .createdAt = now.toLocal()};
}

} // namespace

NotesPage::NotesPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("notesPage"));
    fillBackground(this, color::kNotesBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new TopBar(QStringLiteral("Kumbukumbu zangu"), true, this);
    auto* add = new IconButton(QStringLiteral("add"), QColor::fromRgba(color::kNavy));
    add->setObjectName(QStringLiteral("addNoteAction"));
    add->setAccessibleName(QStringLiteral("Ongeza kumbukumbu"));
    connect(add, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            showAddNoteSheet(), [] {}, QStringLiteral("NotesPage add"));
    });
    bar->addAction(add);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    fillBackground(body, color::kNotesBackground);
    m_list = new QVBoxLayout(body);
    // The bottom margin is 56 + 2 * 16 = 88 px, so the last card can be scrolled clear of the
    // floating button.
    m_list->setContentsMargins(16, 16, 16, kFabSize + 2 * kFabMargin);
    m_list->setSpacing(12);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // The button belongs to no layout and lies over the scroll area; resizeEvent() places it. It
    // uses m_fab without a test, so the button must exist before the page gets its first size.
    auto* fab = m_fab = new QPushButton(this);
    fab->setObjectName(QStringLiteral("addNoteFab"));
    fab->setAccessibleName(QStringLiteral("Ongeza kumbukumbu"));
    fab->setCursor(Qt::PointingHandCursor);
    fab->setText(QStringLiteral("+"));
    fab->setFixedSize(kFabSize, kFabSize);
    fab->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                       " font-size: 28px; font-weight: 600; }")
            .arg(color::css(color::kAmber), color::css(color::kNavy))
            .arg(kFabSize / 2));
    connect(fab, &QPushButton::clicked, this, [this] {
        launchDetached(
            showAddNoteSheet(), [] {}, QStringLiteral("NotesPage add"));
    });

    if (m_context.business != nullptr) {
        // The sheets do not redraw the list after a write; new, changed and deleted notes show up
        // through this signal alone.
        connect(m_context.business, &BusinessState::changed, this, &NotesPage::rebuild);
    }
    rebuild();
}

void NotesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The floating button keeps to the lower right corner.
    m_fab->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    // Keeps the button above the scroll area, which fills the same space and would otherwise cover
    // it if stacked higher.
    m_fab->raise();
}

// The colours repeat every five places: position 7 gives index 2, the green. Adding 5 before the
// second remainder keeps negative input in range, as -1 % 5 is -1 in C++ and becomes 4.
QRgb NotesPage::noteColor(int position)
{
    static constexpr QRgb kColors[]
        = {color::kWhite, color::kNoteYellow, color::kNoteGreen, color::kNoteBlue, color::kNotePink};
    return kColors[((position % 5) + 5) % 5];
}

// Converts to local time first, so day and clock agree with each other. Hour and minute are padded
// to two digits: 9 and 5 read "09:05".
QString NotesPage::noteTime(const DateTime& createdAt)
{
    const DateTime local = createdAt.toLocal();
    const DateTime::Fields f = local.fields();
    return fmtDay(local) + QStringLiteral(" \u2022 ")
        + QStringLiteral("%1:%2").arg(f.hour, 2, 10, QLatin1Char('0')).arg(f.minute, 2, 10, QLatin1Char('0'));
}

void NotesPage::rebuild()
{
    // The ledger changes at every sale; the cards are built again only when
    // the notes did.
    QList<AppNote> notesNow;
    if (m_context.business != nullptr) {
        for (const auto& note : m_context.business->notes()) {
            // The notes are copied by value. Comparing the shared pointers instead would miss a
            // note edited in place, since its pointer stays the same.
            notesNow << *note;
        }
    }
    // m_built matters when there are no notes: at the first run both lists are empty and equal,
    // yet the empty message still has to be drawn.
    if (m_built && notesNow == m_shown) {
        return;
    }
    m_built = true;
    m_shown = notesNow;
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // hide() takes the old card off the screen at once. deleteLater() leaves it alive
            // until the event loop runs again, so a handler of that card still on the stack can
            // finish.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<std::shared_ptr<AppNote>> notes
        = m_context.business ? m_context.business->notes() : QList<std::shared_ptr<AppNote>>{};
    if (notes.isEmpty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("notesEmpty"));
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 80, 0, 0);
        layout->setSpacing(8);
        QLabel* mark = textLabel(QStringLiteral("📝"), 56, QFont::Normal, color::kInk);
        mark->setAlignment(Qt::AlignCenter);
        layout->addWidget(mark);
        QLabel* heading = textLabel(QStringLiteral("Hakuna kumbukumbu bado"), 17, QFont::Bold, color::kNavy);
        heading->setAlignment(Qt::AlignCenter);
        layout->addWidget(heading);
        QLabel* line
            = textLabel(QStringLiteral("Bonyeza + kuandika ya kwanza"), 14, QFont::Normal, color::kMutedInk);
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(line);
        m_list->addWidget(empty);
        m_list->addStretch(1);
        return;
    }
    int position = 0;
    for (const auto& note : notes) {
        // The colour goes by place in the list and not by note, so cards change colour when one
        // before them is added or removed. The layout becomes the way to a parent, hence none is
        // given here.
        auto* card = new NoteCard(*note, noteColor(position++), nullptr);
        // The handlers hold their own copy, so they do not depend on the shared note still being
        // there when the card is tapped.
        const AppNote copy = *note;
        card->onTap = [this, copy] {
            launchDetached(
                showNoteDetail(copy), [] {}, QStringLiteral("NotesPage edit"));
        };
        card->onLongPress = [this, id = copy.id] {
            launchDetached(
                confirmDelete(id), [] {}, QStringLiteral("NotesPage delete"));
        };
        m_list->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    m_list->addStretch(1);
}

QCoro::Task<> NotesPage::showAddNoteSheet()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("addNoteSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 18);
    layout->setSpacing(12);
    layout->addWidget(sheetTitleRow(QStringLiteral("Kumbukumbu Mpya"), nullptr));
    QLineEdit* title = titleField(QString());
    layout->addWidget(title);
    QPlainTextEdit* text = contentField(QString(), 6);
    layout->addWidget(text);
    QPushButton* save = makeButton(QStringLiteral("Hifadhi"), ButtonVariant::Amber);
    save->setObjectName(QStringLiteral("saveNote"));
    save->setMinimumHeight(48);
    layout->addWidget(save);
    // The sheet can stay open for long, and the state or the page may go meanwhile; a QPointer
    // turns null then, where a bare pointer would dangle.
    QPointer<BusinessState> business(m_context.business);
    QPointer<NotesPage> page(this);
    connect(save, &QPushButton::clicked, content, [=] {
        const QString body = text->toPlainText().trimmed();
        // A blank note is not worth a message: the sheet just stays.
        if (body.isEmpty() || business.isNull()) {
            return;
        }
        // Switched off before the write, so a second press cannot add the note twice. It comes
        // back only after a refusal, with the sheet still open and the typed text kept.
        save->setEnabled(false);
        business->addNote(newNote(title->text(), body));
        if (refusedByStorage(content, *business)) {
            save->setEnabled(true);
            return;
        }
        closeRoute(content, true);
        // The sheet is closing by now, so the message is shown on the page, if that still exists.
        if (page) {
            NotificationService::show(
                page, QStringLiteral("Kumbukumbu imehifadhiwa!"), NotificationType::success);
        }
    });
    // Focus is set from the event loop, after the code below has started to show the sheet. With
    // `text` as context the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, text, [text] { text->setFocus(); });

    SheetOptions options;
    options.scrollControlled = true;
    options.showHandle = true;
    co_await showBottomSheet(this, content, options);
}

// `note` is taken by value because the coroutine reads it again after the sheet has closed; a
// reference to the caller's note could have ended by then.
QCoro::Task<> NotesPage::showNoteDetail(AppNote note)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("editNoteSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 18);
    layout->setSpacing(12);
    auto* bin = new IconButton(QStringLiteral("delete_outline"), QColor::fromRgba(color::kRed));
    bin->setObjectName(QStringLiteral("deleteNote"));
    bin->setAccessibleName(QStringLiteral("Futa"));
    layout->addWidget(sheetTitleRow(QStringLiteral("Hariri Kumbukumbu"), bin));
    QLineEdit* title = titleField(note.title);
    layout->addWidget(title);
    QPlainTextEdit* text = contentField(note.content, 8);
    layout->addWidget(text);
    QPushButton* save = makeButton(QStringLiteral("Hifadhi Mabadiliko"), ButtonVariant::Amber);
    save->setObjectName(QStringLiteral("saveNote"));
    save->setMinimumHeight(48);
    layout->addWidget(save);
    QPointer<BusinessState> business(m_context.business);
    connect(save, &QPushButton::clicked, content, [=] {
        if (business.isNull()) {
            return;
        }
        save->setEnabled(false);
        // Starts from the whole note, so its id and creation time stay and only the two edited
        // texts are replaced.
        AppNote changed = note;
        changed.title = title->text().trimmed();
        changed.content = text->toPlainText().trimmed();
        business->updateNote(changed);
        if (refusedByStorage(content, *business)) {
            // Nothing was kept: the button comes back for another press.
            save->setEnabled(true);
            return;
        }
        closeRoute(content, true);
    });
    // The sheet's result tells how it ended: saving closes it with a bool, the bin with this
    // number.
    static constexpr int kDelete = 2;
    connect(bin, &QAbstractButton::clicked, content, [content] { closeRoute(content, kDelete); });

    LifetimeGuard guard(this);
    SheetOptions options;
    options.scrollControlled = true;
    options.showHandle = true;
    const RouteResult result = co_await showBottomSheet(this, content, options);
    // Deleting is asked about only after the sheet has closed, and only if the page is still
    // there. A sheet dismissed without a result, or closed by saving, fails the type test and ends
    // here.
    if (guard && result && result->typeId() == QMetaType::Int && result->toInt() == kDelete) {
        co_await confirmDelete(note.id);
    }
}

QCoro::Task<> NotesPage::confirmDelete(QString noteId)
{
    // Held by a QPointer because the state may be gone by the time the question is answered;
    // nothing is deleted then.
    QPointer<BusinessState> business(m_context.business);
    const bool confirmed = co_await showConfirmDialog(this, QStringLiteral("Futa Kumbukumbu?"),
        QStringLiteral("Kumbukumbu hii itafutwa kabisa."), QStringLiteral("Futa"));
    if (confirmed && business) {
        business->deleteNote(noteId);
        refusedByStorage(this, *business);
    }
}

} // namespace tendaro::more
