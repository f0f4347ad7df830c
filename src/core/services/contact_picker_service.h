#pragma once
// A phone's contact picker. A desktop has none: pick() answers none at once
// and shows nothing, and the customers page keeps its form as it is.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tendaro {

struct PickedContact
{
    QString name;
    QString phone;
};

class ContactPickerService
{
public:
    ContactPickerService() = delete;
    static QCoro::Task<std::optional<PickedContact>> pick();
};

} // namespace tendaro
