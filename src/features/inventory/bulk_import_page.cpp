/*
 * Loads many products from a CSV file: it hands out a template, reads a chosen file on a worker
 * thread, previews the rows and adds products to the business after a confirmation. A stacked
 * widget shows the start, loading or preview body, picked from the loading flag and the last
 * outcome, so showState has to run after either changes. The actions are coroutines started from
 * button clicks, and they check a lifetime guard before touching the page again after a wait.
 * Reading progress comes through a shared atomic counter that a timer polls.
 */
#include "features/inventory/bulk_import_page.h"

#include "core/io_compat/share_bytes.h"
#include "core/services/notification_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/text_fit.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/import_rows.h"
#include "platform/platform_services.h"
#include "widgets/top_bar.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

constexpr int kPagePadding = 16;
constexpr int kCardSpacing = 12;
constexpr int kDisc = 28;
constexpr int kRingDiameter = 40;
constexpr int kChipRadius = 12;
// At 50 ms the progress text is refreshed up to 20 times a second while a file is read.
constexpr int kProgressPollMs = 50;
// Counted in rows, not pixels: the number of preview cards the list lays out in one pass.
constexpr int kPreviewBatch = 200;
constexpr qreal kPaleShare = 0.10;

// Drops the alpha byte and pads to six digits, so 0xFF00000A gives "#00000a". Without the mask a
// style sheet would get eight digits and read the first two as alpha.
QString hex(QRgb rgba)
{
    return QStringLiteral("#%1").arg(rgba & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QString hex(const QColor& c)
{
    return hex(c.rgba());
}

// `rgba` laid thinly over white: the pale fill of a coloured box or chip.
QColor paleOf(QRgb rgba, qreal share = kPaleShare)
{
    const QColor c = color::of(rgba);
    // Moves each channel from white towards the colour by `share`: 0 gives white and 1 the colour
    // itself. A channel of 55 at 0.10 becomes 255 - 200 × 0.10 = 235.
    auto mix = [share](int channel) { return qRound(255 - (255 - channel) * share); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

QLabel* text(const QString& content, TextStyle style, QRgb ink, QWidget* parent = nullptr)
{
    auto* label = new QLabel(content, parent);
    // Some of these labels show error text taken from exceptions, so markup characters in it have
    // to appear literally instead of being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(styleFont(style));
    // Wrapping is on by default for the long descriptions; labels that must stay on one line turn
    // it off after this call.
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
    return label;
}

QFrame* card(const QString& name, const QColor& fill, const QColor& border)
{
    auto* frame = new QFrame;
    frame->setObjectName(name);
    // The selector by object name confines the border and fill to this frame. A bare rule would
    // also reach the labels inside it and draw a box around each.
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(name, hex(fill), hex(border))
                             .arg(radius::kCard));
    return frame;
}

// An outlined button whose outline, text and icon take `ink`.
QPushButton* outlinedButton(const QString& label, const QString& iconName, QRgb ink)
{
    auto* button = new QPushButton(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(styleFont(TextStyle::Button));
    button->setIcon(ui::icon(iconName, color::of(ink), 18));
    button->setIconSize(QSize(18, 18));
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1.5px solid %2;"
                                         " border-radius: %3px; padding: 0 16px; }"
                                         "QPushButton:pressed { background: %4; }")
                              .arg(hex(color::kWhite), hex(ink))
                              .arg(radius::kButton)
                              .arg(hex(paleOf(ink))));
    return button;
}

// The chip is created without text; showState writes the counts into it. As with the cards, its
// style is tied to the object name, so each chip needs a name of its own.
QLabel* chip(const QString& name, QRgb ink)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setFont(styleFont(TextStyle::Label));
    label->setStyleSheet(
        QStringLiteral("#%1 { color: %2; background: %3; border-radius: %4px; padding: 4px 10px; }")
            .arg(name, hex(ink), hex(paleOf(ink, 0.12)))
            .arg(kChipRadius));
    return label;
}

// A one-line label that cuts its text with an ellipsis to its width.
class ElidedLabel : public QLabel
{
public:
    // The label's own text() holds the shortened form, so code that needs the whole string must
    // ask fullText(). The tooltip keeps the whole string within the user's reach.
    void setFullText(const QString& full)
    {
        m_full = full;
        setToolTip(plainToolTip(full));
        refresh();
    }
    const QString& fullText() const { return m_full; }

protected:
    // Cuts again from the stored full string, not from the text on show, so letters lost in a
    // narrow window come back when it widens.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refresh();
    }
    // A zero minimum width lets the layout shrink the label below its text. With the base class's
    // width the current text would hold the row open and the ellipsis would not get its chance.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

private:
    void refresh() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

} // namespace

// All three bodies must exist before showState runs, because it writes into labels and buttons
// from each of them. The timer is only prepared here; parseFile starts and stops it.
BulkImportPage::BulkImportPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("bulkImportPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(title(), true, this));
    m_stack = new QStackedWidget(this);
    m_initial = buildInitial();
    m_loadingBody = buildLoading();
    m_preview = buildPreview();
    m_stack->addWidget(m_initial);
    m_stack->addWidget(m_loadingBody);
    m_stack->addWidget(m_preview);
    layout->addWidget(m_stack, 1);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressPollMs);
    connect(m_progressTimer, &QTimer::timeout, this, &BulkImportPage::updateProgress);
    showState();
}

BulkImportPage::~BulkImportPage() = default;

// Loading takes precedence over rows. An outcome without rows, such as the one left after an
// exception, leads back to the start body, which is also where the error box sits.
BulkImportPage::Body BulkImportPage::body() const
{
    if (m_loading) {
        return Body::loading;
    }
    return m_outcome.rows.isEmpty() ? Body::initial : Body::preview;
}

// Like the other two build methods, this returns a widget without a parent; the constructor adds
// it to the stack, which then owns it. It also sets m_errorBox and m_errorText, which showState
// relies on.
QWidget* BulkImportPage::buildInitial()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("importInitial"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    column->setSpacing(kCardSpacing);

    // Intro card.
    auto* intro = card(QStringLiteral("importIntro"), paleOf(color::kGreen), paleOf(color::kGreen, 0.35));
    auto* introRow = new QHBoxLayout(intro);
    introRow->setContentsMargins(16, 16, 16, 16);
    introRow->setSpacing(14);
    introRow->addWidget(
        new IconView(QStringLiteral("upload_file"), 40, color::of(color::kGreen)), 0, Qt::AlignTop);
    auto* introText = new QVBoxLayout;
    introText->setSpacing(4);
    introText->addWidget(text(QStringLiteral("Pakia Bidhaa Nyingi"), TextStyle::TitleSmall, color::kNavy));
    introText->addWidget(
        text(QStringLiteral("Ongeza bidhaa 100+ kwa mara moja kwa kutumia file ya CSV. Rahisi kwa "
                            "waliohamia kutoka Excel au apps zingine."),
            TextStyle::Small, color::kInk));
    introRow->addLayout(introText, 1);
    column->addWidget(intro);

    // The three steps.
    struct Step
    {
        const char* number;
        const char* title;
        const char* description;
        const char* button;
        const char* icon;
        QRgb ink;
        const char* name;
    };
    // A null button label marks a step that is only text, as in step 2; its icon, ink and name are
    // then not read.
    const Step steps[] = {
        {"1", "Pakua Template", "Anza na file yetu tayari yenye vichwa vya safu vinavyohitajika.",
            "Pakua Template ya CSV", "download", color::kNavy, "downloadTemplateButton"},
        {"2", "Jaza Data Yako",
            "Fungua kwa Excel, Google Sheets, au app yoyote. Jaza kila bidhaa kwenye safu yake, hifadhi kama "
            "CSV.",
            nullptr, nullptr, 0, nullptr},
        {"3", "Pakia Faili", "Chagua file yako ya CSV hapa. Utaona bidhaa zote kabla ya kuzihifadhi.",
            "Chagua File ya CSV", "folder_open", color::kGreen, "chooseFileButton"},
    };
    for (const Step& step : steps) {
        auto* frame = card(QStringLiteral("importStep%1").arg(QLatin1String(step.number)),
            color::of(color::kWhite), color::of(color::kDivider));
        auto* stepColumn = new QVBoxLayout(frame);
        stepColumn->setContentsMargins(16, 14, 16, 14);
        stepColumn->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        auto* disc = new QLabel(QString::fromLatin1(step.number));
        disc->setObjectName(QStringLiteral("stepDisc"));
        disc->setFixedSize(kDisc, kDisc);
        disc->setAlignment(Qt::AlignCenter);
        disc->setFont(styleFont(TextStyle::Label));
        // Half the fixed disc size as corner radius, 14 of 28 pixels, turns the square label into
        // a circle.
        disc->setStyleSheet(QStringLiteral("#stepDisc { background: %1; color: %2; border-radius: %3px; }")
                                .arg(hex(color::kNavy), hex(color::kWhite))
                                .arg(kDisc / 2));
        head->addWidget(disc);
        head->addWidget(text(QString::fromUtf8(step.title), TextStyle::TitleSmall, color::kNavy), 1);
        stepColumn->addLayout(head);
        auto* description = text(QString::fromUtf8(step.description), TextStyle::Small, color::kMutedInk);
        // Indents by the disc's 28 pixels plus the head row's spacing of 12, so the description
        // starts under the title. The button row below uses the same sum, and a change to the
        // spacing has to be made in all three places.
        description->setContentsMargins(kDisc + 12, 0, 0, 0);
        stepColumn->addWidget(description);
        if (step.button != nullptr) {
            auto* button
                = outlinedButton(QString::fromUtf8(step.button), QString::fromLatin1(step.icon), step.ink);
            button->setObjectName(QString::fromLatin1(step.name));
            auto* buttonRow = new QHBoxLayout;
            buttonRow->setContentsMargins(kDisc + 12, 6, 0, 0);
            buttonRow->addWidget(button, 1);
            stepColumn->addLayout(buttonRow);
            // The object name decides the action: the template button downloads, and a button with
            // another name opens the file picker. A new step with a different action needs its own
            // branch here.
            if (QLatin1String(step.name) == QLatin1String("downloadTemplateButton")) {
                connect(button, &QPushButton::clicked, this, [this] {
                    launchDetached(
                        downloadTemplate(), [] {}, QStringLiteral("Pakua template"));
                });
            } else {
                connect(button, &QPushButton::clicked, this, [this] {
                    launchDetached(
                        pickAndParseFile(), [] {}, QStringLiteral("Chagua CSV"));
                });
            }
        }
        column->addWidget(frame);
    }

    // Accepted headings.
    auto* headings
        = card(QStringLiteral("importHeadings"), color::of(color::kWhite), color::of(color::kDivider));
    auto* headingColumn = new QVBoxLayout(headings);
    headingColumn->setContentsMargins(16, 14, 16, 14);
    headingColumn->setSpacing(8);
    auto* headingTitle = new QHBoxLayout;
    headingTitle->setSpacing(8);
    headingTitle->addWidget(new IconView(QStringLiteral("info"), 20, color::of(color::kNavy)));
    headingTitle->addWidget(
        text(QStringLiteral("Vichwa vinavyokubalika"), TextStyle::TitleSmall, color::kNavy), 1);
    headingColumn->addLayout(headingTitle);
    // This list feeds the labels below and nothing else. The reading itself is done by
    // productCsv::parseFile, so a change to the headings or defaults there has to be repeated here
    // by hand.
    const struct
    {
        const char* heading;
        const char* note;
        bool required;
    } accepted[] = {
        {"Jina La Bidhaa", "Muhimu", true},
        {"Bei ya kuuza (Ya bidhaa Moja)", "Muhimu", true},
        {"Idadi", "Hiari (default: 0)", false},
        {"Bei ya kununua (Ya bidhaa Moja)", "Hiari (default: 0)", false},
        {"Kundi", "Hiari (default: General)", false},
        {"Packages", "Hiari (default: PCS)", false},
    };
    for (const auto& a : accepted) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(
            new IconView(a.required ? QStringLiteral("star") : QStringLiteral("radio_button_unchecked"), 14,
                color::of(a.required ? color::kRed : color::kFaintInk)));
        auto* heading = text(QString::fromUtf8(a.heading), TextStyle::BodyStrong, color::kInk);
        // Heading and note share one row with a stretch between them; wrapping would let the
        // layout squeeze either one into several lines.
        heading->setWordWrap(false);
        line->addWidget(heading);
        line->addStretch(1);
        auto* note = text(
            QString::fromUtf8(a.note), TextStyle::Caption, a.required ? color::kRed : color::kMutedInk);
        note->setWordWrap(false);
        line->addWidget(note);
        headingColumn->addLayout(line);
    }
    column->addWidget(headings);

    // The last read's failure.
    m_errorBox = card(QStringLiteral("importErrorBox"), paleOf(color::kRed), paleOf(color::kRed, 0.35));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(14, 12, 14, 12);
    errorRow->setSpacing(10);
    errorRow->addWidget(new IconView(QStringLiteral("error"), 22, color::of(color::kRed)), 0, Qt::AlignTop);
    // Starts empty; showState fills it from the outcome's error and hides the whole box when there
    // is none.
    m_errorText = text(QString(), TextStyle::Small, color::kRed);
    m_errorText->setObjectName(QStringLiteral("importError"));
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorBox);

    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// The stretches above and below keep the ring and its text in the middle of the page. The text
// itself comes from updateProgress.
QWidget* BulkImportPage::buildLoading()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("importLoading"));
    auto* column = new QVBoxLayout(body);
    column->addStretch(1);
    column->addWidget(new ProgressRing(kRingDiameter, 3, color::of(color::kNavy)), 0, Qt::AlignHCenter);
    m_progressText = text(QString(), TextStyle::Small, color::kMutedInk);
    m_progressText->setObjectName(QStringLiteral("importProgress"));
    m_progressText->setAlignment(Qt::AlignCenter);
    column->addSpacing(12);
    column->addWidget(m_progressText);
    column->addStretch(1);
    return body;
}

// Builds the body once, with an empty model. Later reads swap the model's rows and let showState
// rewrite the labels, so the widgets are not rebuilt for a new file.
QWidget* BulkImportPage::buildPreview()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("importPreview"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto whiteBar = [](const QString& name) {
        auto* bar = new QWidget;
        bar->setObjectName(name);
        // Asks the plain widget to paint the background that its style sheet sets; the name
        // selector keeps that fill away from the children.
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(name, hex(color::kWhite)));
        return bar;
    };

    auto* fileBar = whiteBar(QStringLiteral("importFileBar"));
    auto* fileRow = new QHBoxLayout(fileBar);
    fileRow->setContentsMargins(kPagePadding, 8, 8, 8);
    fileRow->setSpacing(10);
    fileRow->addWidget(new IconView(QStringLiteral("description"), 22, color::of(color::kNavy)));
    auto* fileLabel = new ElidedLabel;
    fileLabel->setObjectName(QStringLiteral("importFileName"));
    fileLabel->setFont(styleFont(TextStyle::BodyStrong));
    // showState casts this member back to ElidedLabel without a check, so no other kind of label
    // may be stored here.
    m_fileLabel = fileLabel;
    fileRow->addWidget(fileLabel, 1);
    auto* change = makeButton(QStringLiteral("Badili"), ButtonVariant::Text, QStringLiteral("refresh"));
    change->setObjectName(QStringLiteral("changeFileButton"));
    // Choosing another file goes through the same path as the first choice, which clears this
    // preview before the dialog opens.
    connect(change, &QPushButton::clicked, this, [this] {
        launchDetached(
            pickAndParseFile(), [] {}, QStringLiteral("Chagua CSV"));
    });
    fileRow->addWidget(change);
    column->addWidget(fileBar);

    auto* chipBar = whiteBar(QStringLiteral("importChipBar"));
    auto* chipRow = new QHBoxLayout(chipBar);
    chipRow->setContentsMargins(kPagePadding, 4, kPagePadding, 10);
    chipRow->setSpacing(8);
    m_allChip = chip(QStringLiteral("chipAll"), color::kMutedInk);
    m_validChip = chip(QStringLiteral("chipValid"), color::kGreen);
    m_invalidChip = chip(QStringLiteral("chipInvalid"), color::kRed);
    chipRow->addWidget(m_allChip);
    chipRow->addWidget(m_validChip);
    chipRow->addWidget(m_invalidChip);
    chipRow->addStretch(1);
    column->addWidget(chipBar);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(hex(color::kDivider)));
    column->addWidget(divider);

    m_model = new ImportRowsModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("importRows"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate set on it; passing the list as parent is what
    // frees it.
    m_list->setItemDelegate(new ImportRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows are there to be looked at, so neither selection nor keyboard focus is offered.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // Rows are laid out in batches so a long file shows its first cards at once.
    m_list->setLayoutMode(QListView::Batched);
    // With 200 rows to a pass, a file of 1000 rows is laid out in five passes, with event handling
    // in between.
    m_list->setBatchSize(kPreviewBatch);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; padding-top: 8px; }"));
    column->addWidget(m_list, 1);

    auto* bottom = whiteBar(QStringLiteral("importBottomBar"));
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(kPagePadding, 12, kPagePadding, 12);
    // The label stays blank until showState writes the number of valid rows into it.
    m_importButton = new QPushButton;
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setCursor(Qt::PointingHandCursor);
    m_importButton->setFont(styleFont(TextStyle::Button));
    m_importButton->setIcon(ui::icon(QStringLiteral("cloud_upload"), color::of(color::kWhite), 20));
    m_importButton->setMinimumHeight(size::kButtonHeight);
    m_importButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                                 " border-radius: %3px; }"
                                                 "QPushButton:pressed { background: %4; }")
                                      .arg(hex(color::kGreen), hex(color::kWhite))
                                      .arg(radius::kButton)
                                      .arg(hex(color::of(color::kGreen).darker(115))));
    // The button is not disabled when no row is valid; confirmImport answers that case with a
    // notice.
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            confirmImport(), [] {}, QStringLiteral("Pakia bidhaa"));
    });
    bottomRow->addWidget(m_importButton, 1);
    column->addWidget(bottom);
    return body;
}

// Rewrites the view from m_loading, m_outcome, m_validCount and m_fileName and changes none of
// them, so it can be called again at any time. Callers must set those members first, since body()
// and the counts are read here.
void BulkImportPage::showState()
{
    const Body b = body();
    m_stack->setCurrentWidget(b == Body::loading ? m_loadingBody
            : b == Body::preview                 ? m_preview
                                                 : m_initial);
    m_errorBox->setVisible(m_outcome.error.has_value());
    m_errorText->setText(m_outcome.error.value_or(QString()));
    static_cast<ElidedLabel*>(m_fileLabel)->setFullText(m_fileName);
    const qsizetype all = m_outcome.rows.size();
    m_validChip->setText(QStringLiteral("Sahihi: ") + QString::number(m_validCount));
    m_allChip->setText(QStringLiteral("Zote: ") + QString::number(all));
    // Ten rows with eight valid show 10, 8 and 2. When every row is valid the difference is 0 and
    // the chip is hidden.
    m_invalidChip->setText(QStringLiteral("Zenye Hitilafu: ") + QString::number(all - m_validCount));
    m_invalidChip->setVisible(all > m_validCount);
    m_importButton->setText(QStringLiteral("Pakia Bidhaa ") + QString::number(m_validCount));
    updateProgress();
}

// Runs on each timer tick and at the end of showState. Before the first read there is no counter,
// and the share counts as 0.
void BulkImportPage::updateProgress()
{
    // Relaxed order is enough because the number is only displayed; the rows themselves arrive
    // through the worker's future, not through this counter.
    const int share = m_progress ? m_progress->load(std::memory_order_relaxed) : 0;
    // The counter is treated as thousandths, and whole division drops the rest: 455 shows 45% and
    // 1000 shows 100%. The last percent sign in the pattern is literal text.
    m_progressText->setText(QStringLiteral("Inasoma faili… %1%").arg(share / 10));
}

QCoro::Task<> BulkImportPage::downloadTemplate()
{
    LifetimeGuard guard(this);
    ShareOptions options;
    options.subject = QStringLiteral("Tendaro CSV Template");
    options.text = QStringLiteral(
        "Template ya kupakia bidhaa kwenye Tendaro. Jaza data yako kisha upakie kupitia \"Pakia CSV\".");
    // Without platform services the options keep their default members, and the share is still
    // attempted with those.
    if (m_context.platform != nullptr) {
        options.files = m_context.platform->fileSelector;
        options.urls = m_context.platform->urlLauncher;
        options.share = m_context.platform->share;
    }
    auto task = shareBytes(productCsv::templateBytes(), productCsv::templateFileName(),
        QStringLiteral("text/csv"), std::move(options));
    const auto shared = co_await std::move(task);
    // A closed page can no longer carry a notice, and a successful share needs none; only a
    // failure on a living page goes on to the message.
    if (!guard || shared) {
        co_return;
    }
    NotificationService::show(
        this, QStringLiteral("Imeshindikana kupakua template: ") + shared.error(), NotificationType::error);
}

// Drops the previous outcome before asking for a file, so cancelling the dialog leaves the start
// body with no rows and no old error. While the page lives, every way out ends with one
// readFinished, the last of them sent by parseFile.
QCoro::Task<> BulkImportPage::pickAndParseFile()
{
    LifetimeGuard guard(this);
    m_outcome = {};
    m_validCount = 0;
    m_model->setRows({});
    showState();
    platform::FileSelector* files = m_context.platform ? m_context.platform->fileSelector : nullptr;
    if (files == nullptr) {
        // A missing file picker is reported like a failed read, through the outcome's error, so it
        // appears in the same box.
        m_outcome.error = QStringLiteral("Imeshindikana kusoma faili: hakuna kichagua faili");
        showState();
        emit readFinished();
        co_return;
    }
    // A modal dialog: the page may close while it is open.
    const std::optional<QString> path
        = files->openFile(QStringLiteral("Chagua File ya CSV"), {QStringLiteral("csv")});
    if (!guard) {
        co_return;
    }
    // Cancelling is not an error. The page was already reset and redrawn above, so the signal is
    // all that remains to be sent.
    if (!path || path->isEmpty()) {
        emit readFinished();
        co_return;
    }
    auto task = parseFile(*path);
    co_await std::move(task);
}

// The path is taken by value so that the coroutine holds its own copy across the wait. The reset
// is repeated here, which lets the method be called directly with a path, without the picker.
QCoro::Task<> BulkImportPage::parseFile(QString path)
{
    LifetimeGuard guard(this);
    m_outcome = {};
    m_validCount = 0;
    m_model->setRows({});
    m_loading = true;
    m_fileName = QFileInfo(path).fileName();
    // Each read gets a new counter, so a worker left over from an earlier read cannot move this
    // one's figure. Shared ownership keeps the counter alive for the worker even if the page
    // closes meanwhile.
    m_progress = std::make_shared<std::atomic<int>>(0);
    showState();
    m_progressTimer->start();
    ImportOutcome outcome;
    // A standard exception from starting or awaiting the read becomes an outcome with an error and
    // no rows. The code below then runs as usual and takes the page out of its loading state.
    try {
        // The worker gets its own copies: the path and a share of the counter.
        QFuture<ImportOutcome> running = QtConcurrent::run(
            [path, progress = m_progress] { return productCsv::parseFile(path, progress.get()); });
        outcome = co_await running;
    } catch (const std::exception& e) {
        outcome = {};
        outcome.error = QStringLiteral("Imeshindikana kusoma faili: ") + QString::fromUtf8(e.what());
    }
    // The result stays in a local variable up to this point, because the members are gone if the
    // page was closed during the read.
    if (!guard) {
        co_return;
    }
    m_progressTimer->stop();
    // Has to be cleared before showState, since body() would otherwise go on choosing the loading
    // body whatever the outcome holds.
    m_loading = false;
    m_outcome = std::move(outcome);
    // Counted once per read; the chips, the import button and the confirmation all use this stored
    // number, so it must be renewed whenever the rows are.
    m_validCount = std::count_if(
        m_outcome.rows.cbegin(), m_outcome.rows.cend(), [](const ParsedRow& r) { return r.isValid(); });
    m_model->setRows(m_outcome.rows);
    showState();
    // Sent last, so that a listener finds the rows, the counts and the visible body already
    // settled.
    emit readFinished();
}

// Asks first, then builds the products and hands them to the business in one call. The page closes
// only after an accepted import; each earlier exit leaves it open with its rows in place.
QCoro::Task<> BulkImportPage::confirmImport()
{
    LifetimeGuard guard(this);
    const qsizetype valid = m_validCount;
    const qsizetype invalid = m_outcome.rows.size() - valid;
    if (valid == 0) {
        NotificationService::show(
            this, QStringLiteral("Hakuna bidhaa halali za kupakia"), NotificationType::error);
        co_return;
    }
    QString question = QStringLiteral("Utapakia bidhaa %1 kwenye stock yako.\n\n").arg(valid);
    // For ten rows with eight valid the question names 8 to load and 2 to skip; with no faulty
    // rows this sentence is left out.
    if (invalid > 0) {
        question += QStringLiteral("Zenye hitilafu %1 zitarukwa.\n\n").arg(invalid);
    }
    question += QStringLiteral("Endelea?");
    MessageDialogSpec spec;
    spec.title = QStringLiteral("Thibitisha");
    spec.text = question;
    spec.buttons = {
        {QStringLiteral("Ghairi"), false, ButtonVariant::Text},
        {QStringLiteral("Pakia"), true, ButtonVariant::Filled},
    };
    auto asking = showMessageDialog(this, std::move(spec));
    const RouteResult answer = co_await std::move(asking);
    // A dialog closed without an answer counts as a refusal, the same as the cancel button's
    // false. Without a business there is nothing to add to, and the import ends without a notice.
    if (!guard || !answer || !answer->toBool() || m_context.business == nullptr) {
        co_return;
    }
    // All rows are passed, faulty ones included, so leaving those out is up to productsFrom. One
    // time in milliseconds serves the whole import.
    QList<Product> products
        = productCsv::productsFrom(m_outcome.rows, DateTime::now().millisecondsSinceEpoch());
    // Taken before the list is moved into the business, after which its size can no longer be
    // relied on. The success notice reports this number.
    const qsizetype count = products.size();
    m_context.business->addProducts(std::move(products));
    // On a refusal the page stays open with the preview untouched, so the import can be started
    // again without reading the file anew.
    if (refusedByStorage(this, *m_context.business)) {
        co_return;
    }
    NotificationService::show(
        this, QStringLiteral("✓ Bidhaa %1 zimeongezwa!").arg(count), NotificationType::success);
    // Comes last because the notice above still uses this page as its context.
    closeRoute(this);
}

// Does nothing when no navigator is found or the route is not registered, so callers need not test
// for either. The result of the pushed page is ignored.
void openBulkImport(QWidget* context)
{
    Navigator* nav = Navigator::of(context);
    if (nav == nullptr || !Navigator::hasRoute(BulkImportPage::routeName())) {
        return;
    }
    launchDetached(
        nav->pushNamed(BulkImportPage::routeName()), [](const RouteResult&) {}, BulkImportPage::title());
}

} // namespace tendaro::inventory
