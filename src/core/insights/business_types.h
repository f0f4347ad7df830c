// The kinds of business an owner chooses from at registration and for a
// branch of another kind. The name on one line is what the shop stores as its
// business type, so the names are part of the stored data.
#pragma once

#include <QList>
#include <QRgb>
#include <QString>

#include <vector>

namespace tendaro {

// One business type of the list: its emoji and its name on one line (the
// stored business type).
struct TdrTypeOption
{
    QString emoji;
    QString name;
};

// The 19 types in the list's order, names on one line; a new list each call.
QList<TdrTypeOption> kTdrTypeOptions();

// The full records the registration's business type screen shows.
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

} // namespace tendaro
