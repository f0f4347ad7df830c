// `NotesPage` ("/notes"): the shop's notebook. Notes newest first as cards
// coloured by position; a tap edits, a long press deletes, "+" adds.
#pragma once

#include "features/common/screen_context.h"
#include "models/customer.h"

#include <QCoro/QCoroTask>
#include <QRgb>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace tendaro::more {

class NotesPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/notes"); }

    explicit NotesPage(const ScreenContext& context, QWidget* parent = nullptr);

    // White, pale yellow, pale green, pale blue, pale pink, then again.
    static QRgb noteColor(int position);
    // "5/3/2025 • 09:07".
    static QString noteTime(const DateTime& createdAt);

    QCoro::Task<> showAddNoteSheet();
    QCoro::Task<> showNoteDetail(AppNote note);
    QCoro::Task<> confirmDelete(QString noteId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    ScreenContext m_context;
    // The notes the cards show, to tell a change of notes from other changes.
    QList<AppNote> m_shown;
    bool m_built = false;
    QVBoxLayout* m_list = nullptr;
    QPushButton* m_fab = nullptr;
};

} // namespace tendaro::more
