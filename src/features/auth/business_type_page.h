// Step 2 of 3 of a new owner's registration: the kind of business, from a
// fixed list of 19 types. The choice is stored as the shop's business type
// (its name on one line), so the names are part of the stored data.
#pragma once

#include "features/common/screen_context.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace tendaro::auth {

// One business type of the list: its emoji, its name on one line (the stored
// business type) and the picker's look.
struct TdrTypeOption
{
    QString emoji;
    QString name;
};

// The 19 types in the list's order, names on one line; a new list each call.
QList<TdrTypeOption> kTdrTypeOptions();

// The full records the business type screen shows.
struct TdrTypeRecord
{
    QString emoji;
    QString name; // with "\n" where the tile breaks the line
    QString description;
    QRgb accent;
    // The stored form: the line break replaced by one space.
    QString storedName() const;
};
const std::vector<TdrTypeRecord>& tdrTypes();

struct RegistrationDetails
{
    QString ownerName;
    QString phone; // as typed after "+255 "
    QString businessName;
    QString businessAddress;
    QString email; // lower case, "" when none
};

class BusinessTypePage : public QWidget
{
    Q_OBJECT
public:
    BusinessTypePage(const ScreenContext& context, RegistrationDetails details, QWidget* parent = nullptr);

    std::optional<int> selected() const { return m_selected; }
    // Selects type `index` (0-based), as a tap on its tile does.
    void select(int index);
    QAbstractButton* tile(int index) const { return m_tiles.value(index); }
    QPushButton* nextButton() const { return m_next; }
    // The stored business type of the selection, "" with none.
    QString selectedType() const;

private:
    void refresh();
    void _onNext();

    ScreenContext m_context;
    RegistrationDetails m_details;
    std::optional<int> m_selected;
    QList<QAbstractButton*> m_tiles;
    QWidget* m_strip = nullptr;
    QLabel* m_stripText = nullptr;
    QPushButton* m_next = nullptr;
    QIcon m_arrow;
};

} // namespace tendaro::auth
