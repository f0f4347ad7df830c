// Step 2 of 3 of a new owner's registration: the kind of business, from a
// fixed list of 19 types. The choice is stored as the shop's business type
// (its name on one line), so the names are part of the stored data.
#pragma once

#include "core/insights/business_types.h"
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

// The business types live in the core; the sign-in screens name them here.
using tendaro::kTdrTypeOptions;
using tendaro::TdrTypeOption;
using tendaro::TdrTypeRecord;
using tendaro::tdrTypes;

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
