#pragma once
// Push messages. A desktop receives none: every operation completes at once
// and does nothing, so the callers need not know the platform.

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tendaro {

class FcmService
{
public:
    // The shared instance, created on first use.
    static FcmService& instance();

    void setBusinessAdmin(const QString& shopId, bool canSeeTeam);
    // A shop id, a list of shop ids, a phone number, or none.
    void updateAdminSubscription(const std::variant<std::monostate, QString, QStringList>& topics = {});
    void clearSession();
};

} // namespace tendaro
