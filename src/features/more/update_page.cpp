/*
 * Offers a newer build in a dialog and, once that is accepted, on a page that compares the
 * installed build with the offered one. The dialog closes with an integer answer: acceptance
 * pushes the page on the root navigator, and any other outcome records a snooze. The page starts
 * in a loading state, reads the installed build and, if it was given no offer, asks the update
 * service for the latest one. State changes end in a full redraw of the body from the member
 * fields, so those fields are set before the redraw is called. A required offer hides the back
 * button and refuses to let the page be popped until the installed build has caught up.
 */
#include "features/more/update_page.h"

#include "core/pos/receipt_pdf.h"
#include "core/services/settings.h"
#include "core/state/detached.h"
#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "platform/platform_services.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

// Answers the prompt's buttons pass through closeRoute(). Only kAccept is tested afterwards, so a
// dialog closed without an answer takes the same path as kLater.
constexpr int kAccept = 1;
constexpr int kLater = 0;

// The app's logo in a white rounded square with a light border.
QWidget* logoTile(int side)
{
    // The inner sizes derive from side by integer division. For 84 the radius is 21, the margins
    // are 14 and the picture is at most 56, which is exactly what the margins leave (84 - 2 * 14).
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("logoTile"));
    tile->setFixedSize(side, side);
    tile->setStyleSheet(
        QStringLiteral("#logoTile { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider))
            .arg(side / 4));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(side / 6, side / 6, side / 6, side / 6);
    auto* picture = new QLabel;
    const QPixmap logo(assetPath(QStringLiteral("assets/logo.png")));
    // A null pixmap means the image could not be loaded. The label has no parent and is in no
    // layout at that point, so it has to be deleted by hand before the icon takes its place.
    if (!logo.isNull()) {
        picture->setPixmap(
            logo.scaled(side * 2 / 3, side * 2 / 3, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture->setAlignment(Qt::AlignCenter);
        layout->addWidget(picture);
    } else {
        delete picture;
        layout->addWidget(
            new IconView(QStringLiteral("storefront"), side / 2, QColor::fromRgba(color::kNavy)), 0,
            Qt::AlignCenter);
    }
    return tile;
}

// One figure of the stats row, with the value above its caption. The object name goes on the value
// label, not on the cell, so a lookup by name finds the text that changes.
QWidget* statCell(const QString& value, const QString& label, const QString& name)
{
    auto* cell = new QWidget;
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(4, 12, 4, 12);
    layout->setSpacing(2);
    QLabel* v = textLabel(value, 16, QFont::Bold, color::kNavy);
    v->setObjectName(name);
    v->setAlignment(Qt::AlignCenter);
    layout->addWidget(v);
    QLabel* l = textLabel(label, 11, QFont::Normal, color::kMutedInk);
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    return cell;
}

QWidget* statDivider()
{
    auto* line = new QFrame;
    line->setFixedSize(1, 34);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
    return line;
}

// Long text has to wrap because the page's scroll area never shows a horizontal bar. An empty name
// leaves the label without an object name.
QLabel* wrapped(const QString& text, qreal size, QFont::Weight weight, QRgb ink, const QString& name = {})
{
    QLabel* label = textLabel(text, size, weight, ink);
    label->setWordWrap(true);
    if (!name.isEmpty()) {
        label->setObjectName(name);
    }
    return label;
}

} // namespace

// A minBuild of 0 or less means the offer names no minimum. With a minimum of 120, build 119 must
// update and build 120 need not.
bool isUpdateRequired(const AppUpdateInfo& info, qint64 installedBuild)
{
    return info.minBuild > 0 && installedBuild < info.minBuild;
}

qint64 roundedMegabytes(double sizeMb)
{
    return static_cast<qint64>(std::floor(sizeMb + 0.5));
}

// The screen context and the offer are taken by value, so the coroutine holds its own copies while
// it is suspended. The widget is only a pointer and may die in that time, which is why it is
// watched by a guard.
QCoro::Task<void> showUpdatePrompt(QWidget* context, ScreenContext screen, AppUpdateInfo info, bool required)
{
    // Has to exist before the first co_await, since the context widget can be destroyed while the
    // dialog is open.
    LifetimeGuard guard(context);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("updatePrompt"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // The logo with a navy pill at its lower right: an arrow and the version.
    auto* badge = new QWidget;
    // The badge has no layout, so its children are placed by hand. The 84 wide tile at x = 17
    // leaves 17 on both sides of 118, and the 12 spare pixels below it let the pill hang over the
    // tile's lower edge.
    badge->setFixedSize(118, 96);
    QWidget* tile = logoTile(84);
    tile->setParent(badge);
    tile->move(17, 0);
    auto* pill = new QLabel(QStringLiteral("\u2193 ") + info.version, badge);
    // The version comes with the offer. Plain text keeps QLabel from detecting markup in it and
    // rendering it as rich text.
    pill->setTextFormat(Qt::PlainText);
    pill->setObjectName(QStringLiteral("versionPill"));
    pill->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 2px 8px;"
                       " font-size: 11px; font-weight: 700; }")
            .arg(color::css(color::kNavy), color::css(color::kWhite)));
    // The pill is in no layout, so it must be sized to its text and style before its width and
    // height are used for the position.
    pill->adjustSize();
    // The left edge is at 70 unless the pill would then run past the badge. A 40 wide pill stays
    // at 70 (118 - 40 = 78), while a 60 wide one moves left to 58.
    pill->move(qMin(badge->width() - pill->width(), 70), 96 - pill->height());
    layout->addWidget(badge, 0, Qt::AlignHCenter);

    QLabel* title = textLabel(QStringLiteral("Toleo jipya la Tendaro"), 19, QFont::Bold, color::kNavy);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    const QString text = required
        ? QStringLiteral("Toleo jipya %1 linahitajika ili kuendelea kutumia Tendaro kwa usalama.")
              .arg(info.version)
        : QStringLiteral(
            "Toleo jipya %1 lina vipengele vipya vya kukusaidia kusimamia biashara yako, pamoja na "
            "maboresho ya kasi na usalama.")
              .arg(info.version);
    QLabel* body = wrapped(text, 14, QFont::Normal, color::kMutedInk, QStringLiteral("updatePromptText"));
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    if (!required) {
        QPushButton* later = makeButton(QStringLiteral("Baadaye"), ButtonVariant::Text);
        later->setObjectName(QStringLiteral("updateLater"));
        // The button only closes the dialog. The snooze is recorded further down, after
        // showDialog() has returned, so dismissing the dialog another way gets the same treatment.
        QObject::connect(later, &QPushButton::clicked, later, [later] { closeRoute(later, kLater); });
        buttons->addWidget(later);
    }
    QPushButton* now = makeButton(QStringLiteral("Update sasa"), ButtonVariant::Filled);
    now->setObjectName(QStringLiteral("updateNow"));
    QObject::connect(now, &QPushButton::clicked, now, [now] { closeRoute(now, kAccept); });
    buttons->addWidget(now);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    DialogOptions options;
    options.dismissible = !required;
    const RouteResult answer = co_await showDialog(context, content, options);
    // From here on the context widget may be gone. Nothing is opened or snoozed in that case.
    if (!guard) {
        co_return;
    }
    // The answer is empty when the dialog closed without one, so it is checked before it is read
    // as an integer.
    if (answer && answer->toInt() == kAccept) {
        Navigator* root = Navigator::rootOf(guard.get());
        if (root == nullptr) {
            co_return;
        }
        // The await lasts until the page is closed, so the caller's await of the prompt spans the
        // whole visit. This path returns without a snooze.
        co_await root->push(
            new UpdatePage(screen, info, required), RouteSettings{.name = UpdatePage::routeName()});
        co_return;
    }
    if (screen.updates != nullptr) {
        const auto snoozed = co_await screen.updates->snoozeFor(info);
        if (!snoozed) {
            // A snooze that could not be recorded is only logged. The user sees no message and the
            // prompt still completes normally.
            debugLog(QStringLiteral("showUpdatePrompt: ") + snoozed.error());
        }
    }
}

// Builds the frame that stays for the page's lifetime, the top bar and the scroll area, and leaves
// the content to rebuild(). The entry may be empty, in which case load() looks for one.
UpdatePage::UpdatePage(
    const ScreenContext& context, std::optional<AppUpdateInfo> entry, bool required, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_entry(std::move(entry))
    , m_required(required)
{
    setObjectName(QStringLiteral("updatePage"));
    fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(QString(), true, this);
    m_bar = bar;
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    fillBackground(holder, color::kPageBackground);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(20, 8, 20, 24);
    auto* column = new QWidget;
    column->setMaximumWidth(560);
    // rebuild() empties and refills this layout. The bar and the scroll area lie outside it and
    // are kept.
    m_body = new QVBoxLayout(column);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(16);
    centre->addWidget(column);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);

    // The installed build may have changed while the user was in the browser or the installer, so
    // it is read again when the application becomes active. With this page as the context object,
    // the connection ends when the page is destroyed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            launchDetached(
                load(), [] {}, QStringLiteral("UpdatePage reload"));
        }
    });
    // m_loading is still true here, so this first call draws the progress ring that stays until
    // load() finishes.
    rebuild();
    launchDetached(
        load(), [] {}, QStringLiteral("UpdatePage load"));
}

// Having no offer counts as up to date. The installed build is 0 until load() has stored the real
// one, so a page opened with an offer for build 42 counts as outdated at first, and a required one
// is blocked from the start.
bool UpdatePage::isUpToDate() const
{
    return !m_entry || m_installedBuild >= m_entry->build;
}

void UpdatePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_guardSet) {
        return;
    }
    // The guard is set on show because showUpdatePrompt() creates the page without a parent,
    // before it is in a navigator. If none is found, m_guardSet stays false and the next show
    // tries again.
    if (Navigator* navigator = Navigator::of(this)) {
        m_guardSet = true;
        // The navigator keeps the callback, so it holds a weak pointer instead of the page itself.
        // isBlocked() is asked at the time of the pop, so the page can be left as soon as a reload
        // finds the required build installed.
        QPointer<UpdatePage> self(this);
        navigator->setPopGuard(this, [self] { return !self || !self->isBlocked(); });
    }
}

// Gathers its results in locals and copies them to the members after the last co_await, once the
// page is known to be alive. Between the awaits no member is touched, because the page may already
// be destroyed.
QCoro::Task<> UpdatePage::load()
{
    LifetimeGuard guard(this);
    UpdateService* updates = m_context.updates;
    qint64 build = 0;
    QString version;
    std::optional<AppUpdateInfo> entry = m_entry;
    bool checkFailed = false;
    if (updates != nullptr) {
        build = co_await updates->installedBuild();
        version = co_await updates->installedVersion();
        // A known offer is kept, so reloads read only the installed build again. After a failed
        // check the entry is still empty, and the next reload repeats the check.
        if (!entry) {
            auto checking = updates->checkLatest();
            const UpdateService::LatestCheck checked = co_await std::move(checking);
            if (checked) {
                entry = *checked;
            } else {
                checkFailed = true;
            }
        }
    }
    if (!guard) {
        co_return;
    }
    // The fields are set together before the redraw, so rebuild() never mixes a new build number
    // with an old version or entry.
    m_installedBuild = build;
    m_installedVersion = version;
    m_entry = entry;
    m_checkFailed = checkFailed;
    m_loading = false;
    rebuild();
}

// Hands the offer to the update service, which opens it through the platform's launcher. Without a
// platform or a launcher the attempt counts as failed and the user gets the snack bar.
void UpdatePage::download()
{
    if (!m_entry || m_context.updates == nullptr) {
        return;
    }
    platform::UrlLauncher* launcher = m_context.platform ? m_context.platform->urlLauncher : nullptr;
    const bool opened = launcher != nullptr && m_context.updates->openInstaller(*m_entry, *launcher);
    // Overwritten on each attempt, so a failed retry also takes away the install steps shown by an
    // earlier success.
    m_opened = opened;
    rebuild();
    if (!opened) {
        showSnackBar(this, QStringLiteral("Imeshindikana kufungua link \u2014 jaribu tena"));
    }
}

// Draws the whole body again from the member fields. It relies on m_bar and m_body, so the
// constructor calls it only after both are set.
void UpdatePage::rebuild()
{
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // download() runs from the click of a button in this layout, so deleting it at once
            // would destroy the sender inside its own signal. Hiding it first keeps old and new
            // rows from showing together until the deferred deletion runs.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The constructor stores a TopBar here, which is what makes the static cast valid.
    auto* bar = static_cast<TopBar*>(m_bar);
    if (bar->backButton() != nullptr) {
        // Done before the loading branch returns, so a blocked page offers no back button even
        // while the ring is shown.
        bar->backButton()->setVisible(!isBlocked());
    }
    if (m_loading) {
        m_body->addSpacing(120);
        auto* ring = new ProgressRing(36, 3, QColor::fromRgba(color::kNavy));
        ring->setObjectName(QStringLiteral("updateLoading"));
        m_body->addWidget(ring, 0, Qt::AlignHCenter);
        m_body->addStretch(1);
        return;
    }
    const bool upToDate = isUpToDate();
    // Zero stands for an unknown size, shown as a dash in the stats and left out of the download
    // button's text.
    const qint64 size = m_entry && m_entry->sizeMb > 0 ? roundedMegabytes(m_entry->sizeMb) : 0;

    // The header.
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 8, 0, 0);
    headerLayout->setSpacing(16);
    headerLayout->addWidget(logoTile(72));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(textLabel(QStringLiteral("Tendaro"), 26, QFont::Bold, color::kNavy));
    const Settings settings = m_context.settings ? *m_context.settings : Settings::defaults();
    const QString maker = settings.makerName();
    names->addWidget(textLabel(maker, 14, QFont::DemiBold, color::kAmber));
    names->addWidget(textLabel(
        QStringLiteral("Usimamizi wa biashara \u00b7 Kiswahili"), 12, QFont::Normal, color::kMutedInk));
    headerLayout->addLayout(names, 1);
    m_body->addWidget(header);

    // Version, size, language.
    auto* stats = new QFrame;
    stats->setObjectName(QStringLiteral("updateStats"));
    stats->setStyleSheet(
        QStringLiteral("#updateStats { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* statsLayout = new QHBoxLayout(stats);
    statsLayout->setContentsMargins(8, 0, 8, 0);
    // When upToDate is false, isUpToDate() has found an entry, so m_entry can be read in the
    // second branch.
    statsLayout->addWidget(upToDate
            ? statCell(m_installedVersion, QStringLiteral("Toleo lako"), QStringLiteral("statVersion"))
            : statCell(m_entry->version, QStringLiteral("Toleo jipya"), QStringLiteral("statVersion")),
        1);
    statsLayout->addWidget(statDivider());
    statsLayout->addWidget(statCell(size > 0 ? QStringLiteral("MB %1").arg(size) : QStringLiteral("\u2014"),
                               QStringLiteral("Ukubwa"), QStringLiteral("statSize")),
        1);
    statsLayout->addWidget(statDivider());
    statsLayout->addWidget(
        statCell(QStringLiteral("SW"), QStringLiteral("Lugha"), QStringLiteral("statLanguage")), 1);
    m_body->addWidget(stats);

    // The action. A check that could not be made tells nothing about a
    // newer version: no claim either way, and nothing to download.
    if (upToDate && !m_checkFailed) {
        auto* pill = new QFrame;
        pill->setObjectName(QStringLiteral("upToDatePill"));
        pill->setFixedHeight(54);
        pill->setStyleSheet(QStringLiteral("#upToDatePill { background: %1; border-radius: 27px; }")
                                .arg(color::css(color::kSubtleFill)));
        auto* pillLayout = new QHBoxLayout(pill);
        pillLayout->addStretch(1);
        pillLayout->addWidget(
            new IconView(QStringLiteral("check_circle"), 20, QColor::fromRgba(color::kGreen)));
        pillLayout->addWidget(textLabel(QStringLiteral("Una toleo jipya"), 15, QFont::DemiBold, color::kInk));
        pillLayout->addStretch(1);
        m_body->addWidget(pill);
    } else if (!upToDate) {
        QPushButton* get = makeButton(size > 0 ? QStringLiteral("Pakua toleo jipya \u00b7 MB %1").arg(size)
                                               : QStringLiteral("Pakua toleo jipya"),
            ButtonVariant::Filled, QStringLiteral("download"));
        get->setObjectName(QStringLiteral("downloadUpdate"));
        get->setFixedHeight(54);
        connect(get, &QPushButton::clicked, this, &UpdatePage::download);
        m_body->addWidget(get);
    }
    QString lineText = upToDate ? QStringLiteral("Una toleo la karibuni (%1)").arg(m_installedVersion)
                                : QStringLiteral("Toleo lako sasa: %1").arg(m_installedVersion);
    // A failed check leaves no entry, so upToDate is true. Without this replacement the line would
    // claim the installed version is the latest one.
    if (m_checkFailed) {
        lineText = QStringLiteral("Imeshindwa kuangalia toleo jipya. Angalia mtandao.");
    }
    QLabel* line = textLabel(lineText, 12, QFont::Normal, color::kMutedInk);
    line->setObjectName(QStringLiteral("installedLine"));
    line->setAlignment(Qt::AlignCenter);
    m_body->addWidget(line);

    // The steps appear once the installer link has been opened, and go away when a reload finds
    // that the installed build has caught up.
    if (m_opened && !upToDate) {
        auto* steps = new QFrame;
        steps->setObjectName(QStringLiteral("installSteps"));
        steps->setStyleSheet(QStringLiteral("#installSteps { background: %1; border-radius: 12px; }")
                                 .arg(color::css(color::kAmberTint)));
        auto* stepsLayout = new QVBoxLayout(steps);
        stepsLayout->setContentsMargins(16, 12, 16, 12);
        for (const QString& step : {QStringLiteral("1. Subiri Tendaro-Setup.exe ipakuliwe kwenye browser."),
                 QStringLiteral("2. Funga Tendaro, kisha fungua faili hilo na ubonyeze \"Install\"."),
                 QStringLiteral("3. Data yako yote inabaki \u2014 hakuna kinachofutika.")}) {
            stepsLayout->addWidget(wrapped(step, 13, QFont::Normal, color::kInk));
        }
        m_body->addWidget(steps);
    }

    if (m_entry && !m_entry->notes.isEmpty()) {
        m_body->addWidget(wrapped(upToDate ? QStringLiteral("Mapya kwenye toleo %1").arg(m_entry->version)
                                           : QStringLiteral("Mapya kwenye toleo hili"),
            16, QFont::Bold, color::kNavy, QStringLiteral("notesHeading")));
        for (const QString& note : m_entry->notes) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(
                new IconView(QStringLiteral("check"), 18, QColor::fromRgba(color::kGreen)), 0, Qt::AlignTop);
            row->addWidget(wrapped(note, 14, QFont::Normal, color::kInk, QStringLiteral("releaseNote")), 1);
            // The row is wrapped in a widget because the clearing loop above hides and deletes
            // only widgets. The labels of a bare nested layout would stay on the page after a
            // redraw.
            auto* holder = new QWidget;
            holder->setLayout(row);
            row->setContentsMargins(0, 0, 0, 0);
            m_body->addWidget(holder);
        }
    }

    m_body->addWidget(textLabel(QStringLiteral("Kuhusu Tendaro"), 16, QFont::Bold, color::kNavy));
    m_body->addWidget(
        wrapped(QStringLiteral("Tendaro inakusaidia kurekodi mauzo, kusimamia stock, madeni, matumizi na "
                               "wauzaji \u2014 hata bila mtandao.\n\n")
                + QString::fromUtf8(kReceiptSlogan),
            13, QFont::Normal, color::kMutedInk, QStringLiteral("aboutText")));
    m_body->addWidget(textLabel(
        QStringLiteral("Msaada: ") + settings.supportNumberDisplay(), 13, QFont::DemiBold, color::kNavy));
    m_body->addStretch(1);
}

} // namespace tendaro::more
