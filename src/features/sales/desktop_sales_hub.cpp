#include "desktop_sales_hub.h"

#include "core/state/auth_state.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::sales {

SalesHubView& SalesHubView::instance()
{
    static SalesHubView view;
    return view;
}

void SalesHubView::set(int value)
{
    if (value == m_value) {
        return;
    }
    m_value = value;
    emit changed(value);
}

namespace {

QWidget* placeholderPane(const QString& title, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    auto* label = new QLabel(title, pane);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return pane;
}

} // namespace

DesktopSalesHub::DesktopSalesHub(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setFixedHeight(64);
    auto* headerLayout = new QHBoxLayout(m_header);
    auto* sell = new QPushButton(QStringLiteral("Uza"), m_header);
    sell->setObjectName(QStringLiteral("hubSell"));
    auto* history = new QPushButton(QStringLiteral("Historia ya mauzo"), m_header);
    history->setObjectName(QStringLiteral("hubHistory"));
    headerLayout->addWidget(sell);
    headerLayout->addWidget(history);
    headerLayout->addStretch(1);
    layout->addWidget(m_header);

    m_stack = new QStackedWidget(this);
    m_pos = placeholderPane(QStringLiteral("Uza"), m_stack);
    m_history = placeholderPane(QStringLiteral("Historia ya mauzo"), m_stack);
    m_stack->addWidget(m_pos);
    m_stack->addWidget(m_history);
    layout->addWidget(m_stack, 1);

    connect(sell, &QPushButton::clicked, this, [] { view().set(SalesHubView::kPointOfSale); });
    connect(history, &QPushButton::clicked, this, [] { view().set(SalesHubView::kHistory); });
    connect(&view(), &SalesHubView::changed, this, &DesktopSalesHub::refresh);
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &DesktopSalesHub::refresh);
    }
    refresh();
}

bool DesktopSalesHub::maySell() const
{
    return m_context.auth && m_context.auth->hasPermission(&SellerPermissions::canRecordSales);
}

int DesktopSalesHub::shownPane() const
{
    return maySell() ? view().value() : SalesHubView::kHistory;
}

void DesktopSalesHub::refresh()
{
    m_header->setVisible(maySell());
    m_stack->setCurrentIndex(shownPane());
}

} // namespace tendaro::sales
