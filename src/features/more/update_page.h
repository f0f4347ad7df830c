// The offer of a newer build: `showUpdatePrompt`, the dialog the shell shows
// once per run, and `UpdatePage` ("/update"), the installed and offered
// versions, the release notes and the download. A required update keeps the
// page from being left.
#pragma once

#include "core/services/update_service.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tendaro::more {

// A build below the offer's minimum (when it names one) may not keep running.
bool isUpdateRequired(const AppUpdateInfo& info, qint64 installedBuild);

// "Toleo jipya la Tendaro": "Update sasa" opens the update page on the root
// navigator and completes when it closes; "Baadaye" or closing the dialog
// puts the build off for a day. A required update has no "Baadaye" and
// cannot be dismissed. Nothing happens once `context` is gone.
QCoro::Task<void> showUpdatePrompt(QWidget* context, ScreenContext screen, AppUpdateInfo info, bool required);

// Half up, no decimals: 45.5 -> 46, 45.4 -> 45.
qint64 roundedMegabytes(double sizeMb);

class UpdatePage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/update"); }

    UpdatePage(const ScreenContext& context, std::optional<AppUpdateInfo> entry, bool required,
        QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isUpToDate() const;
    bool isBlocked() const { return m_required && !isUpToDate(); }
    // The page had to look for the latest version itself and could not
    // (no network, no answer, an unreadable manifest).
    bool checkFailed() const { return m_checkFailed; }
    const std::optional<AppUpdateInfo>& entry() const { return m_entry; }

    QCoro::Task<> load();
    void download();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    ScreenContext m_context;
    std::optional<AppUpdateInfo> m_entry;
    bool m_required;
    qint64 m_installedBuild = 0;
    QString m_installedVersion;
    bool m_loading = true;
    bool m_opened = false;
    bool m_checkFailed = false;
    bool m_guardSet = false;
    QWidget* m_bar = nullptr;
    QVBoxLayout* m_body = nullptr;
};

} // namespace tendaro::more
