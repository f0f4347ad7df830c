/*
 * Builds a long page of sample widgets in titled sections, to look through the UI kit or render it
 * to an image. The constructor adds the sections from top to bottom: a builder method makes the
 * body and addSection() puts it under its title. overlays() also fills m_openers with functions
 * that open a sheet, dialog or toast inside a small frame of its own. In still mode the
 * constructor runs them once the sections are in place and the buttons for them are left out;
 * otherwise those buttons run them. render() sizes the page and returns its picture.
 */
#include "widgets/gallery/gallery_page.h"

#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"
#include "widgets/chips.h"
#include "widgets/cross_fade_picture.h"
#include "widgets/empty_illustration.h"
#include "widgets/initials_tile.h"
#include "widgets/page_view.h"
#include "widgets/panel_overlay.h"
#include "widgets/phone_field.h"
#include "widgets/pin_pad.h"
#include "widgets/product_image.h"
#include "widgets/refresh_control.h"
#include "widgets/scale_box.h"
#include "widgets/tendaro_logo.h"
#include "widgets/top_bar.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tendaro::ui {

namespace {

// Makes the labels for titles, captions and most sample text. Word wrap is on, so a label's height
// depends on the width it gets, which render() has to allow for when it measures the page. The
// label has no parent until a layout takes it.
QLabel* text(const QString& value, TextStyle style = TextStyle::Body, QRgb ink = color::kInk)
{
    auto* label = new QLabel(value);
    label->setFont(styleFont(style));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
    return label;
}

QLabel* caption(const QString& value)
{
    return text(value, TextStyle::Caption, color::kMutedInk);
}

// A white card holding a row or column of demos.
QWidget* card(QLayout* layout)
{
    auto* widget = new QWidget;
    // A plain QWidget does not paint its palette's Window colour unless this is set; the swatches,
    // rows and panels further down need it for the same reason.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color::of(color::kWhite));
    widget->setPalette(palette);
    layout->setContentsMargins(18, 16, 18, 16);
    // The callers fill the layout while it has no widget yet. Installing it here makes the card
    // the parent of the widgets already in it, so the card then owns and deletes them.
    widget->setLayout(layout);
    return widget;
}

// One demo with its caption under it.
QWidget* labelled(QWidget* demo, const QString& name, Qt::Alignment align = Qt::AlignHCenter)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // With an alignment the layout leaves the demo at its own preferred or fixed size. Without one
    // the demo would be stretched to the width of its caption when that is wider.
    layout->addWidget(demo, 0, align);
    auto* label = caption(name);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return box;
}

QWidget* plainPage(const QString& title, const QString& line)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->addWidget(text(title, TextStyle::Title, color::kNavy));
    layout->addWidget(text(line, TextStyle::Small, color::kMutedInk));
    // Three filler rows give the page some content, so that it is visible what an overlay covers.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QWidget;
        row->setFixedHeight(30);
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Window, color::of(color::kWhite));
        row->setPalette(palette);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 0, 10, 0);
        rowLayout->addWidget(text(QStringLiteral("Sukari 1kg  ·  3,500 TZS"), TextStyle::Small));
        layout->addWidget(row);
    }
    // Takes up the spare height, so the rows stay together at the top of a tall frame.
    layout->addStretch(1);
    return page;
}

// A small window of its own: a root navigator under the desktop theme, the
// host of its toasts and snack bars.
struct DemoFrame
{
    QWidget* frame = nullptr;
    Navigator* navigator = nullptr;
    // The page inside the navigator. The overlay demos pass it as the starting widget, which ties
    // what they open to this frame and not to the gallery window.
    QWidget* page = nullptr;
};

// Builds the frame from the outside in: the fixed-size widget, its role as overlay host, the
// themed navigator, and then the first page. The frame has no parent on return; the caller has to
// put it in a layout, which then owns it with everything inside.
DemoFrame demoFrame(QSize size, const QString& title)
{
    DemoFrame demo;
    demo.frame = new QWidget;
    demo.frame->setFixedSize(size);
    // Marks this frame as the host for toasts and snack bars, so those shown from its page appear
    // within the frame and several demos can be open side by side.
    setOverlayHost(demo.frame);
    auto* layout = new QVBoxLayout(demo.frame);
    layout->setContentsMargins(0, 0, 0, 0);
    demo.navigator = new Navigator;
    layout->addWidget(DUI::wrap(demo.navigator));
    demo.page = plainPage(title, QStringLiteral("Ukurasa wa mfano"));
    demo.navigator->setInitialPage(demo.page);
    return demo;
}

QImage sampleImage(const QColor& from, const QColor& to, const QString& label)
{
    // The pixels of a new QImage are not initialised. The gradient below covers the full
    // rectangle, so none of them stay undefined.
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 320);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawEllipse(QPointF(380, 80), 90, 90);
    painter.drawEllipse(QPointF(90, 260), 60, 60);
    QFont font;
    // An image has no parent widget to inherit a font from, so the families have to be named here.
    // The size is in pixels, which keeps the text in proportion to the 480 by 320 picture on any
    // screen.
    font.setFamilies(textFamilies());
    font.setPixelSize(34);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 220));
    painter.drawText(QRect(0, 0, 480, 320), Qt::AlignCenter, label);
    return image;
}

} // namespace

GalleryPage::GalleryPage(GalleryOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_files(std::make_unique<QTemporaryDir>())
{
    setObjectName(QStringLiteral("galleryPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color::of(color::kPageBackground));
    setPalette(palette);
    QFont font = this->font();
    // Child widgets that do not name font families of their own inherit these, for example the
    // input fields and the large emoji labels.
    font.setFamilies(textFamilies());
    setFont(font);
    // Fixed before the sections are added, since wrapping labels need a known width to work out
    // their height.
    setFixedWidth(options.width);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(new TendaroLogo(TendaroLogo::Spec{18, 32, 10, false}));
    header->addSpacing(16);
    header->addWidget(text(QStringLiteral("Vipande vya skrini — UI kit"), TextStyle::Headline, color::kNavy));
    header->addStretch(1);
    // A dark panel as ground for the second logo, which is made with other values than the first
    // one.
    auto* dark = new QWidget;
    dark->setAutoFillBackground(true);
    QPalette darkPalette = dark->palette();
    darkPalette.setColor(QPalette::Window, color::of(color::kDeepNavy));
    dark->setPalette(darkPalette);
    auto* darkLayout = new QHBoxLayout(dark);
    darkLayout->setContentsMargins(14, 8, 14, 8);
    darkLayout->addWidget(new TendaroLogo(TendaroLogo::Spec{14, 30, 8, true}));
    header->addWidget(dark);
    layout->addLayout(header);

    // This is the order on the page from top to bottom. The call to addSection() needs the layout
    // created above, and the bodies read m_options and m_files, which the initialiser list has
    // already set.
    addSection(QStringLiteral("Rangi"), colours());
    addSection(QStringLiteral("Mitindo ya maandishi (Inter)"), textStyles());
    addSection(QStringLiteral("Alama (Material icons)"), icons());
    addSection(QStringLiteral("Emoji"), emoji());
    addSection(QStringLiteral("Vitufe na sehemu za kuandika"), buttonsAndFields());
    addSection(QStringLiteral("Chips na segmented control"), choices());
    addSection(QStringLiteral("PIN"), pins());
    addSection(QStringLiteral("InitialsTile"), tiles());
    addSection(QStringLiteral("ProductImage"), pictures());
    addSection(QStringLiteral("EmptyIllustration"), emptyStates());
    addSection(QStringLiteral("PageView, PageDots na CrossFadePicture"), pagers());
    addSection(QStringLiteral("ScaleBox na RefreshControl"), scaling());
    addSection(QStringLiteral("Navigator: ukurasa wa kwanza na ukurasa uliofungwa ndani ya fremu ya 980"),
        navigation());
    addSection(QStringLiteral("Overlays: sheets, dialogs, snack bars, toasts, progress, date pickers, panel"),
        overlays());
    // If the page is taller than its content, the extra height gathers here and does not spread
    // between the sections.
    layout->addStretch(1);
    // Has to come after overlays(), which fills m_openers; called earlier, the loop would find
    // nothing to open. In still mode there are no buttons for this, so it is the one place that
    // opens the overlays.
    if (m_options.still) {
        openOverlays();
    }
}

// Defined here, where QTemporaryDir is a complete type, as a unique_ptr needs when it deletes its
// object.
GalleryPage::~GalleryPage() = default;

void GalleryPage::addSection(const QString& title, QWidget* body)
{
    // The cast is unchecked and relies on the constructor having installed a QVBoxLayout. Giving
    // the page another kind of layout means changing this line too.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Comes on top of the layout's normal spacing of 10, so a title stands closer to its own body
    // than to the section before it.
    layout->addSpacing(8);
    layout->addWidget(text(title, TextStyle::TitleSmall, color::kNavy));
    layout->addWidget(body);
}

// Lays the named theme colours out in one row. Each swatch is captioned with the value it was
// painted from, so the text cannot drift away from the colour when the theme changes.
QWidget* GalleryPage::colours()
{
    struct Swatch
    {
        const char* name;
        QRgb value;
    };
    const Swatch swatches[] = {
        {"navy", color::kNavy},
        {"deep navy", color::kDeepNavy},
        {"amber", color::kAmber},
        {"purple", color::kSellerPurple},
        {"green", color::kGreen},
        {"red", color::kRed},
        {"error red", color::kErrorRed},
        {"page", color::kPageBackground},
        {"frame", color::kFrameBorder},
        {"product tint", color::kProductTint},
        {"service tint", color::kServiceTint},
        {"service ink", color::kServiceInk},
    };
    auto* grid = new QHBoxLayout;
    grid->setSpacing(10);
    for (const Swatch& s : swatches) {
        auto* chip = new QWidget;
        chip->setFixedSize(76, 40);
        chip->setAutoFillBackground(true);
        QPalette palette = chip->palette();
        palette.setColor(QPalette::Window, color::of(s.value));
        chip->setPalette(palette);
        // The number is padded to eight hex digits, alpha first: 0xFF00AA10 reads "0xFF00AA10",
        // and a value with zero alpha would keep its leading zeros. toUpper() applies to the
        // digits alone, so the "0x" stays in lower case.
        grid->addWidget(labelled(chip,
            QString::fromLatin1(s.name) + QStringLiteral("\n0x")
                + QStringLiteral("%1").arg(s.value, 8, 16, QLatin1Char('0')).toUpper()));
    }
    grid->addStretch(1);
    return card(grid);
}

QWidget* GalleryPage::textStyles()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // The samples contain dashes and bullets outside Latin-1, so they are read with fromUtf8() in
    // the loop below, unlike the plain icon and colour names.
    const std::pair<TextStyle, const char*> styles[] = {
        {TextStyle::Display, "Display — 1,234,567 TZS"},
        {TextStyle::Headline, "Headline — Simamia biashara yako kwa urahisi."},
        {TextStyle::Title, "Title — Futa Mteja?"},
        {TextStyle::TitleSmall, "Title small — Vidokezo vya biashara"},
        {TextStyle::Body, "Body — Mauzo, stock na risiti sehemu moja"},
        {TextStyle::BodyStrong, "Body strong — Jumla ndogo"},
        {TextStyle::Small, "Small — Jiunge na maelfu ya wafanyabiashara Tanzania"},
        {TextStyle::Caption, "Caption — 5/3/2025 • 14:05"},
    };
    for (const auto& [style, sample] : styles) {
        // Depends on the order of the enumerators in TextStyle: styles up to and including Title
        // are navy, later ones use the normal ink. Moving an enumerator would change colours here.
        column->addWidget(
            text(QString::fromUtf8(sample), style, style <= TextStyle::Title ? color::kNavy : color::kInk));
    }
    return card(column);
}

QWidget* GalleryPage::icons()
{
    // Thirty names fill rows 0 to 2 of the grid at ten to a row. One more name would land in row
    // 3, column 0, on top of the "selected" sample, so a longer list has to move that pair down.
    const char* names[] = {"home", "receipt_long", "inventory_2", "account_balance_wallet", "more_horiz",
        "shopping_cart", "forum", "broken_image", "image", "admin_panel_settings", "person", "lock_open",
        "lock", "backspace", "trending_up", "notifications_active", "bolt", "handshake", "calendar_today",
        "date_range", "storefront", "swap_horiz", "logout", "add_business", "phone", "location_on",
        "check_circle_outline", "error_outline", "info_outline", "warning_amber"};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const char* name : names) {
        grid->addWidget(labelled(new IconView(QString::fromLatin1(name), 26, color::of(color::kNavy)),
                            QString::fromLatin1(name)),
            i / 10, i % 10);
        // The index gives both row and column: number 23 goes to row 2, column 3.
        ++i;
    }
    // Selected and unselected differ by colour only.
    grid->addWidget(labelled(new IconView(QStringLiteral("home"), 26, color::of(color::kNavy)),
                        QStringLiteral("selected")),
        3, 0);
    grid->addWidget(labelled(new IconView(QStringLiteral("home_outlined"), 26, color::of(color::kMutedInk)),
                        QStringLiteral("unselected")),
        3, 1);
    return card(grid);
}

QWidget* GalleryPage::emoji()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    // The object name gives each large emoji label a handle for finding it in the widget tree. The
    // minimum size keeps the row even when glyphs differ in width.
    auto big = [](const QString& value, const QString& name) {
        auto* label = new QLabel(value);
        label->setObjectName(name);
        QFont f = label->font();
        f.setPixelSize(48);
        label->setFont(f);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumSize(72, 64);
        return label;
    };
    row->addWidget(
        labelled(big(QStringLiteral("🛒"), QStringLiteral("emojiCart")), QStringLiteral("🛒 cart")));
    row->addWidget(
        labelled(big(QStringLiteral("🇹🇿"), QStringLiteral("emojiFlag")), QStringLiteral("🇹🇿 flag")));
    row->addWidget(labelled(big(QStringLiteral("👋"), QStringLiteral("emojiWave")), QStringLiteral("👋 wave")));
    auto* types = new QVBoxLayout;
    for (const char* line : {"🛒 Duka la Rejareja", "💊 Pharmacy", "🍞 Chakula & Bakery", "👗 Fashion & Nguo",
             "💇 Saluni", "🔧 Vifaa vya Ujenzi", "Karibu tena 👋  ·  Tanzania 🇹🇿"}) {
        QLabel* label = text(QString::fromUtf8(line), TextStyle::Body);
        // text() turns wrapping on. In a row that shares its width with other items, a wrapping
        // label may be squeezed and broken into two lines, while these samples should stay on one.
        label->setWordWrap(false);
        types->addWidget(label);
    }
    row->addLayout(types);
    row->addStretch(1);
    return card(row);
}

// Shows buttons in one row and input fields in another. The buttons have no click handler here;
// they are there for their look alone.
QWidget* GalleryPage::buttonsAndFields()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(makeButton(
        QStringLiteral("Anza Safari Yako"), ButtonVariant::Filled, QStringLiteral("arrow_forward")));
    buttons->addWidget(makeButton(QStringLiteral("Nina Akaunti Tayari"), ButtonVariant::Outlined));
    buttons->addWidget(makeButton(QStringLiteral("Ghairi"), ButtonVariant::Text));
    buttons->addWidget(makeButton(QStringLiteral("Futa"), ButtonVariant::Danger, QStringLiteral("delete")));
    buttons->addWidget(
        makeButton(QStringLiteral("Uza Sasa"), ButtonVariant::Amber, QStringLiteral("shopping_cart")));
    QPushButton* disabled = makeButton(QStringLiteral("Hifadhi"), ButtonVariant::Filled);
    // A disabled copy of the filled variant, to compare with the enabled one at the start of the
    // row.
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(16);
    auto* name = new QLineEdit;
    name->setPlaceholderText(QStringLiteral("Mf. Sukari 1kg"));
    // The three fields share a width of 260, so differences between QLineEdit and PhoneField are
    // easy to see.
    name->setFixedWidth(260);
    fields->addWidget(labelled(name, QStringLiteral("QLineEdit")));
    auto* phone = new PhoneField;
    phone->setPlaceholderText(QStringLiteral("712 345 678"));
    phone->setFixedWidth(260);
    fields->addWidget(labelled(phone, QStringLiteral("PhoneField (+255, digits only)")));
    auto* typed = new PhoneField;
    // The number goes in as nine bare digits, without the country code.
    typed->setText(QStringLiteral("712345678"));
    typed->setFixedWidth(260);
    fields->addWidget(labelled(typed, QStringLiteral("PhoneField with a number")));
    fields->addStretch(1);
    column->addLayout(fields);
    return card(column);
}

QWidget* GalleryPage::choices()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    // Chips are addressed by key and not by their text: selecting "week" marks the chip labelled
    // "Wiki hii". Labels can therefore be reworded without touching the selection.
    auto* chips = new ChipGroup;
    chips->addChip(QStringLiteral("today"), QStringLiteral("Leo"));
    chips->addChip(QStringLiteral("yesterday"), QStringLiteral("Jana"));
    chips->addChip(QStringLiteral("week"), QStringLiteral("Wiki hii"));
    chips->addChip(QStringLiteral("month"), QStringLiteral("Mwezi huu"));
    chips->addChip(QStringLiteral("lastMonth"), QStringLiteral("Mwezi uliopita"));
    chips->addChip(QStringLiteral("custom"), QStringLiteral("Chagua"), QStringLiteral("date_range"));
    chips->setSelectedKey(QStringLiteral("week"));
    // The fixed width limits how much of the row the group can take, whatever its six chips would
    // ask for.
    chips->setFixedWidth(520);
    row->addWidget(labelled(chips, QStringLiteral("ChipGroup")));
    auto* pay = new SegmentedControl({{QStringLiteral("Imelipwa"), QStringLiteral("check_circle_outline")},
        {QStringLiteral("Deni"), QStringLiteral("schedule")}});
    pay->setFixedWidth(240);
    row->addWidget(labelled(pay, QStringLiteral("SegmentedControl")));
    auto* types = new SegmentedControl(
        {{QStringLiteral("Zote"), {}}, {QStringLiteral("Bidhaa"), {}}, {QStringLiteral("Huduma"), {}}});
    types->setCurrentIndex(1);
    types->setFixedWidth(260);
    row->addWidget(labelled(types, QStringLiteral("three ways")));
    row->addStretch(1);
    return card(row);
}

// Sets up four PinDots by hand, in different states and colours, with a keypad next to them. The
// keypad is not connected to the dots, so pressing its keys does not change them.
QWidget* GalleryPage::pins()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(40);
    auto* owner = new PinDots;
    owner->setFilled(2);
    row->addWidget(labelled(owner, QStringLiteral("owner, 2 digits")));
    auto* seller = new PinDots;
    seller->setColor(color::of(color::kSellerPurple));
    seller->setFilled(4);
    row->addWidget(labelled(seller, QStringLiteral("seller, 4 digits")));
    auto* confirming = new PinDots;
    confirming->setColor(color::of(color::kAmber));
    confirming->setFilled(3);
    row->addWidget(labelled(confirming, QStringLiteral("confirming")));
    auto* error = new PinDots;
    // Puts the dots into the error state without any digits filled in.
    error->setError(true);
    row->addWidget(labelled(error, QStringLiteral("error (shakes)")));
    auto* keypad = new PinKeypad;
    row->addWidget(labelled(keypad, QStringLiteral("PinKeypad")));
    row->addStretch(1);
    return card(row);
}

QWidget* GalleryPage::tiles()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(22);
    // The fourth value of the spec steps from 10 to 16 at a size of 64. The samples of 63 and 64
    // stand next to each other and show both sides of that step: 63 gets 10 and 64 gets 16.
    const auto tile = [](const QString& name, bool service, qreal size) {
        return new InitialsTile(InitialsTile::Spec{name, service, size, size >= 64 ? 16.0 : 10.0, 30});
    };
    row->addWidget(labelled(tile(QStringLiteral("Sukari"), false, 48), QStringLiteral("product 48")));
    row->addWidget(labelled(tile(QStringLiteral("Sukari"), false, 63), QStringLiteral("product 63")));
    row->addWidget(labelled(tile(QStringLiteral("Sukari Nyeupe"), false, 64), QStringLiteral("product 64")));
    row->addWidget(
        labelled(tile(QStringLiteral("Unga wa Ngano"), false, 120), QStringLiteral("product 120")));
    row->addWidget(labelled(tile(QStringLiteral("Kusuka"), true, 63), QStringLiteral("service 63")));
    row->addWidget(labelled(tile(QStringLiteral("Kunyoa Nywele"), true, 120), QStringLiteral("service 120")));
    row->addStretch(1);
    return card(row);
}

QWidget* GalleryPage::pictures()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(22);
    const QString file = m_files->filePath(QStringLiteral("bidhaa.png"));
    // Written before the ProductImage that refers to it is made, so the local file is there to be
    // read. This QColor constructor ignores alpha, so six-digit values still give opaque colours.
    sampleImage(QColor(0xF5A623), QColor(0xB7791F), QStringLiteral("Picha")).save(file);
    const auto picture = [](const QString& reference, bool tile) {
        ProductImageSpec spec;
        spec.reference = reference;
        spec.width = 110;
        spec.height = 110;
        spec.radius = 14;
        // Without a tile, placeholderTile keeps its default value. The samples differ in the
        // reference and in this choice; size and radius are the same for all four.
        if (tile) {
            spec.placeholderTile
                = InitialsTile::Spec{QStringLiteral("Mafuta ya Kupikia"), false, 110, 14, 30};
        }
        return new ProductImage(spec);
    };
    row->addWidget(labelled(picture(file, false), QStringLiteral("local file")));
    row->addWidget(
        labelled(picture(QStringLiteral("gs://bucket/missing.jpg"), true), QStringLiteral("error box")));
    row->addWidget(labelled(picture(QString(), true), QStringLiteral("placeholder tile")));
    // Nothing writes this file, so the path leads nowhere and the sample shows what appears in
    // place of a missing picture.
    row->addWidget(labelled(picture(m_files->filePath(QStringLiteral("deleted.jpg")), false),
        QStringLiteral("plain placeholder")));
    // The loading state is built by hand, because a real one would pass too quickly to look at or
    // to capture.
    auto* loading = new QWidget;
    loading->setFixedSize(110, 110);
    loading->setAutoFillBackground(true);
    QPalette palette = loading->palette();
    palette.setColor(QPalette::Window, color::of(color::kProductTint));
    loading->setPalette(palette);
    auto* ring = new ProgressRing(20, 2, color::of(color::kFaintInk), loading);
    // Centres the ring of 20 in the square of 110: (110 - 20) / 2 = 45. It is a child placed by
    // hand, so it has to be moved again if either size changes.
    ring->move(45, 45);
    row->addWidget(labelled(loading, QStringLiteral("loading (ring 20, stroke 2)")));
    row->addStretch(1);
    return card(row);
}

QWidget* GalleryPage::emptyStates()
{
    auto* row = new QHBoxLayout;
    EmptyIllustrationSpec withAction;
    withAction.icon = QStringLiteral("inventory_2");
    withAction.title = QStringLiteral("Hakuna bidhaa bado");
    withAction.message = QStringLiteral("Ongeza bidhaa yako ya kwanza ili uanze kuuza na kufuatilia stock.");
    withAction.actionLabel = QStringLiteral("Ongeza Bidhaa");
    // An empty lambda still counts as an action, so EmptyIllustration creates the button; clicking
    // it does nothing.
    withAction.onAction = [] {};
    withAction.color = color::of(color::kNavy);
    withAction.size = 130;
    row->addWidget(new EmptyIllustration(withAction));
    EmptyIllustrationSpec noAction;
    noAction.icon = QStringLiteral("receipt_long");
    noAction.title = QStringLiteral("Hakuna mauzo leo");
    noAction.message = QStringLiteral("Mauzo ya leo yataonekana hapa.");
    noAction.actionLabel = QStringLiteral("Uza Sasa"); // no action: no button
    noAction.color = color::of(color::kAmber);
    noAction.size = 110;
    row->addWidget(new EmptyIllustration(noAction));
    return card(row);
}

// Builds two demos side by side, a carousel with dots and a cross-fading photo panel with bars. In
// both, the page indicator is a separate widget that the code here keeps in step with what is
// shown.
QWidget* GalleryPage::pagers()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);

    // The advice carousel: endless pages, dots, turning every 5 seconds.
    auto* carousel = new QWidget;
    auto* carouselLayout = new QVBoxLayout(carousel);
    carouselLayout->setContentsMargins(0, 0, 0, 0);
    auto* pager = new PageView;
    pager->setFixedSize(380, 104);
    const QStringList tips{QStringLiteral("Angalia stock yako"), QStringLiteral("Faida inakua"),
        QStringLiteral("Wateja wa mkopo")};
    // The list is captured by value, since the pager goes on calling the builder after this method
    // has returned.
    pager->setBuilder(
        [tips](int index) {
            auto* tip = new QWidget;
            tip->setAutoFillBackground(true);
            QPalette palette = tip->palette();
            palette.setColor(QPalette::Window, color::of(color::kNavy));
            tip->setPalette(palette);
            auto* layout = new QHBoxLayout(tip);
            layout->addWidget(new IconView(QStringLiteral("lightbulb"), 28, color::of(color::kAmber)));
            // Page numbers go on growing while there are three tips, so the remainder picks the
            // text: page 7 shows tip 1.
            layout->addWidget(text(tips[index % tips.size()], TextStyle::BodyStrong, color::kWhite), 1);
            return tip;
        },
        std::nullopt);
    auto* dots = new PageDots;
    dots->setCount(static_cast<int>(tips.size()));
    // Using dots as the context object ends the connection when the dots are deleted. The page
    // number is reduced in the same way as in the builder, so dot and tip agree.
    connect(pager, &PageView::pageChanged, dots,
        [dots, n = tips.size()](int page) { dots->setCurrent(static_cast<int>(page % n)); });
    // A start far from page 0 leaves thousands of pages to swipe back through, which makes the
    // carousel feel endless in both directions.
    pager->jumpToPage(5000);
    // Sets the first dot directly, without relying on a signal from the jump: 5000 % 3 is 2, so
    // the third dot and the third tip go together.
    dots->setCurrent(5000 % static_cast<int>(tips.size()));
    // With automatic turning, a still picture would depend on when it was taken.
    if (!m_options.still) {
        pager->setAutoAdvance(std::chrono::seconds(5));
    }
    carouselLayout->addWidget(pager);
    carouselLayout->addWidget(dots, 0, Qt::AlignHCenter);
    row->addWidget(labelled(carousel, QStringLiteral("PageView (endless) + PageDots")));

    // The sign-in frame's photo panel: cross-fading pictures and bars.
    auto* photos = new CrossFadePicture;
    photos->setFixedSize(380, 220);
    photos->setRadius(18);
    const QList<QImage> images{
        sampleImage(QColor(0x1B2E6B), QColor(0x3B5BDB), QStringLiteral("Duka la Vifaa")),
        sampleImage(QColor(0x15803D), QColor(0x22C55E), QStringLiteral("Pharmacy"))};
    // A fade of zero, because there is no earlier picture to fade from.
    photos->setPicture(images[0], std::chrono::milliseconds(0));
    auto* overlay = new QVBoxLayout(photos);
    overlay->setContentsMargins(18, 18, 18, 16);
    // Pushes the text and the bars to the bottom of the photo.
    overlay->addStretch(1);
    overlay->addWidget(
        text(QStringLiteral("Duka lako lote, mfukoni mwako."), TextStyle::Title, color::kWhite));
    PageDots::Style bars;
    bars.activeWidth = 22;
    bars.inactiveWidth = 8;
    bars.height = 4;
    // Half of the height, which gives the bars round ends. One active and three inactive bars take
    // 22 + 3 × 8 + 3 × 6 = 64 across.
    bars.radius = 2;
    bars.spacing = 6;
    bars.active = color::of(color::kAmber);
    bars.inactive = QColor(255, 255, 255, 138);
    auto* barRow = new PageDots(bars);
    barRow->setCount(4);
    barRow->setCurrent(0);
    overlay->addWidget(barRow, 0, Qt::AlignLeft);
    if (!m_options.still) {
        auto* turn = new QPushButton(QStringLiteral("Picha inayofuata"));
        connect(turn, &QPushButton::clicked, photos, [photos, barRow, images]() {
            // The bars hold the position, so no separate counter is needed. Four bars share two
            // images: positions 0, 1, 2, 3 show images 0, 1, 0, 1, and going from 3 back to 0
            // changes the image as well.
            const int next = (barRow->current() + 1) % 4;
            barRow->setCurrent(next);
            // Leaves out the duration, so this change uses the default fade, unlike the first
            // picture.
            photos->setPicture(images[next % images.size()]);
        });
        row->addWidget(labelled(photos, QStringLiteral("CrossFadePicture")));
        row->addWidget(turn);
    } else {
        row->addWidget(labelled(photos, QStringLiteral("CrossFadePicture")));
    }
    row->addStretch(1);
    return card(row);
}

QWidget* GalleryPage::scaling()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    // A function and not a widget, because a widget can have just one parent and both boxes need a
    // form of their own.
    const auto form = [] {
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, color::of(color::kWhite));
        content->setPalette(palette);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->addWidget(text(QStringLiteral("Karibu tena 👋"), TextStyle::Headline, color::kNavy));
        auto* phone = new PhoneField;
        phone->setPlaceholderText(QStringLiteral("712 345 678"));
        layout->addWidget(phone);
        layout->addWidget(makeButton(QStringLiteral("Endelea"), ButtonVariant::Filled));
        layout->addStretch(1);
        return content;
    };
    auto* full = new ScaleBox(form(), QSize(440, 220));
    full->setFixedSize(460, 260);
    row->addWidget(labelled(full, QStringLiteral("ScaleBox 440×220 in 460×260: scale 1 (never up)")));
    // Has the same design size as the first box but less room: 240 / 440 is about 0.55 and 150 /
    // 220 about 0.68, so the width is the tighter limit.
    auto* small = new ScaleBox(form(), QSize(440, 220));
    small->setFixedSize(240, 150);
    row->addWidget(labelled(small, QStringLiteral("in 240×150: scaled down, input still works")));
    row->addStretch(1);
    return card(row);
}

// Returns the control without a card or caption; overlays() adds the caption and places it in its
// grid.
QWidget* GalleryPage::refresh()
{
    auto* list = new QListWidget;
    for (const char* line : {"TDR4K2M9QZ  ·  12,500 TZS", "TDR7H3P1LX  ·  3,000 TZS",
             "TDR2B8N6WC  ·  45,000 TZS", "TDR9D4F7RT  ·  8,200 TZS"}) {
        list->addItem(QString::fromUtf8(line));
    }
    // The refresh task finishes at once, since there is nothing to load in this demo.
    auto* control = new RefreshControl(list, []() -> QCoro::Task<> { co_return; });
    control->setFixedSize(320, 170);
    control->pullBy(56); // half way: the ring shows how far it is pulled
    return control;
}

QWidget* GalleryPage::navigation()
{
    // Fills the card exactly: the page margins take 28 on each side and the card's own margins 18
    // on each side, 36 together. At a page width of 1200 the frame is 1108 wide. A change to those
    // margins has to be repeated here.
    DemoFrame demo
        = demoFrame(QSize(m_options.width - 2 * 28 - 36, 280), QStringLiteral("Nyumbani (first route)"));
    auto* pushed = new QWidget;
    auto* pushedLayout = new QVBoxLayout(pushed);
    pushedLayout->setContentsMargins(0, 0, 0, 0);
    pushedLayout->setSpacing(0);
    auto* bar = new TopBar(QStringLiteral("Maelezo ya Bidhaa"));
    bar->addAction(new IconButton(QStringLiteral("delete"), color::of(color::kRed)));
    pushedLayout->addWidget(bar);
    pushedLayout->addWidget(plainPage(QStringLiteral("Sukari 1kg"),
        QStringLiteral("Pushed route: framed, at most 980 wide, light side lines")));
    // With no transition the pushed page is in place straight away, so a still picture does not
    // catch it half way. The result is not awaited, as the page is meant to stay open.
    auto task = demo.navigator->push(pushed, RouteSettings{QString(), RouteTransition::None});
    Q_UNUSED(task);
    auto* column = new QVBoxLayout;
    column->addWidget(demo.frame);
    return card(column);
}

// Makes a frame for each kind of overlay and hands it to `place` with a function that opens the
// overlay. Nothing is opened here: the functions run from a button or from openOverlays(). They
// capture the page pointer by value, because the DemoFrame variables are gone by then.
QWidget* GalleryPage::overlays()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    int slot = 0;
    // Captures by reference, which works because `place` is called within this method only. The
    // `open` function it receives is kept longer and must not refer to local variables.
    const auto place = [&](QWidget* frame, const QString& name, std::function<void()> open) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(frame);
        auto* footer = new QHBoxLayout;
        footer->addWidget(caption(name), 1);
        if (!m_options.still) {
            QPushButton* again = makeButton(QStringLiteral("Fungua"), ButtonVariant::Text);
            // The connection takes its own copy of the function. That has to happen before the
            // move at the end of this lambda, which leaves `open` without a usable value.
            connect(again, &QPushButton::clicked, box, open);
            footer->addWidget(again);
        }
        layout->addLayout(footer);
        // Three to a row: slot 5 goes to row 1, column 2. The nine frames fill rows 0 to 2, and
        // the refresh control takes the next free place, row 3, column 0.
        grid->addWidget(box, slot / 3, slot % 3);
        ++slot;
        m_openers.push_back(std::move(open));
    };
    const QSize frameSize(380, 330);

    DemoFrame sheet = demoFrame(frameSize, QStringLiteral("Sheet"));
    place(sheet.frame, QStringLiteral("showBottomSheet (content height, handle)"), [page = sheet.page]() {
        // The content is built inside the function, so opening the sheet again starts with new
        // widgets and an empty PIN field.
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(22, 0, 22, 20);
        layout->addWidget(text(QStringLiteral("Weka PIN Yako"), TextStyle::Title, color::kSellerPurple));
        layout->addWidget(
            text(QStringLiteral("Mmiliki alikuwekea PIN ya muda. Weka PIN yako mwenyewe ya tarakimu 4."),
                TextStyle::Small, color::kMutedInk));
        auto* pin = new QLineEdit;
        pin->setPlaceholderText(QStringLiteral("PIN Mpya"));
        pin->setEchoMode(QLineEdit::Password);
        layout->addWidget(pin);
        auto* buttons = new QHBoxLayout;
        QPushButton* cancel = makeButton(QStringLiteral("Ghairi"), ButtonVariant::Text);
        // The button passes itself to closeRoute(), so the function does not have to store the
        // sheet it belongs to. It is also the context object, and the connection ends with it.
        QObject::connect(cancel, &QPushButton::clicked, cancel, [cancel]() { closeRoute(cancel); });
        buttons->addWidget(cancel, 1);
        buttons->addWidget(makeButton(QStringLiteral("Hifadhi"), ButtonVariant::Filled), 2);
        layout->addLayout(buttons);
        SheetOptions options;
        options.showHandle = true;
        // The result is dropped, since no code here waits for an answer from the sheet. The
        // dialog, panel and picker demos do the same.
        auto task = showBottomSheet(page, content, options);
        Q_UNUSED(task);
    });

    DemoFrame dialog = demoFrame(frameSize, QStringLiteral("Dialog"));
    place(dialog.frame, QStringLiteral("showConfirmDialog (tap outside: none)"), [page = dialog.page]() {
        auto task = showConfirmDialog(page, QStringLiteral("Futa Mteja?"),
            QStringLiteral("Je, una uhakika wa kufuta Juma Hassani?"), QStringLiteral("Futa"));
        Q_UNUSED(task);
    });

    DemoFrame progress = demoFrame(frameSize, QStringLiteral("Progress"));
    place(progress.frame, QStringLiteral("showProgressDialog (cannot be dismissed)"),
        [page = progress.page]() { showProgressDialog(page, QStringLiteral("Inafungua duka...")); });

    DemoFrame snack = demoFrame(frameSize, QStringLiteral("Snack bar"));
    place(snack.frame, QStringLiteral("showSnackBar (bottom, 4 s)"), [page = snack.page]() {
        showSnackBar(page, QStringLiteral("Huna ruhusa ya kurekodi mauzo ya tarehe ya nyuma"),
            SnackBarOptions::error());
    });

    DemoFrame toast = demoFrame(frameSize, QStringLiteral("Toasts"));
    place(toast.frame, QStringLiteral("showToast (top, 3 s, newest on top)"), [page = toast.page]() {
        // The order matters: the error comes first and the success second, so the success is the
        // newer of the two and, with the newest on top, stands above it.
        showToast(page, QStringLiteral("Barcode TDR123 haipo kwenye stock."), ToastKind::Error);
        showToast(page, QStringLiteral("Mauzo yamehifadhiwa: 12,500 TZS"), ToastKind::Success);
    });

    DemoFrame panel = demoFrame(frameSize, QStringLiteral("Panel"));
    place(
        panel.frame, QStringLiteral("showPanelOverlay (fade + scale from top right)"), [page = panel.page]() {
            // Imitates an account panel with an initials tile, two lines about the person and a
            // logout button, which has no handler here.
            auto* content = new QWidget;
            auto* layout = new QVBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* head = new QHBoxLayout;
            head->addWidget(new InitialsTile(InitialsTile::Spec{QStringLiteral("Juma"), false, 44, 22, 20}));
            auto* who = new QVBoxLayout;
            who->addWidget(text(QStringLiteral("Juma Hassani"), TextStyle::BodyStrong, color::kNavy));
            who->addWidget(text(QStringLiteral("Admin · Mmiliki"), TextStyle::Caption, color::kDarkAmber));
            head->addLayout(who, 1);
            layout->addLayout(head);
            layout->addWidget(text(QStringLiteral("📞 +255 712 345 678"), TextStyle::Small));
            layout->addWidget(
                makeButton(QStringLiteral("Toka"), ButtonVariant::Outlined, QStringLiteral("logout")));
            PanelOverlayOptions options;
            options.placement = topRightPlacement(260, 16, 8, 12, 16, breakpoint::kPanel);
            auto task = showPanelOverlay(page, content, options);
            Q_UNUSED(task);
        });

    // The pickers and the draggable sheet get frames of 470 in height instead of 330. They are
    // slots 6 to 8, so the tall frames share the third row and do not leave gaps beside shorter
    // ones.
    DemoFrame date = demoFrame(QSize(380, 470), QStringLiteral("Date picker"));
    place(date.frame, QStringLiteral("showDatePicker (2020-01-01 … 2025-03-01)"), [page = date.page]() {
        // Fixed dates instead of today's keep the picture the same on any day. The selected date,
        // 14 February 2025, lies between the first and the last one.
        auto task = showDatePicker(
            page, DatePickerOptions{QDate(2020, 1, 1), QDate(2025, 3, 1), QDate(2025, 2, 14)});
        Q_UNUSED(task);
    });

    DemoFrame range = demoFrame(QSize(380, 470), QStringLiteral("Range picker"));
    place(range.frame, QStringLiteral("showDateRangePicker"), [page = range.page]() {
        DateRangePickerOptions options;
        options.first = QDate(2022, 1, 1);
        options.last = QDate(2025, 3, 1);
        // A range of seven days, 3 to 9 February with both ends counted, within the limits set
        // above.
        options.initial = DateRange{QDate(2025, 2, 3), QDate(2025, 2, 9)};
        auto task = showDateRangePicker(page, options);
        Q_UNUSED(task);
    });

    DemoFrame feed = demoFrame(QSize(380, 470), QStringLiteral("Draggable sheet"));
    place(feed.frame, QStringLiteral("draggable sheet (75 %, 40–95 %)"), [page = feed.page]() {
        auto* list = new QListWidget;
        for (int i = 1; i <= 12; ++i) {
            // The first arg() fills %1 and the second %2. For i = 4 the line ends in "12,000 TZS",
            // as the ",000" is part of the text.
            list->addItem(QStringLiteral("Shughuli %1  ·  Mauzo ya %2,000 TZS").arg(i).arg(i * 3));
        }
        SheetOptions options;
        // Twelve lines in the list give the sheet something to scroll while it is dragged between
        // its limits; the caption gives the same three numbers in per cent.
        options.draggable = SheetExtent{0.75, 0.4, 0.95};
        options.showHandle = true;
        auto task = showBottomSheet(page, list, options);
        Q_UNUSED(task);
    });

    // Refresh control next to the overlays (it floats a ring too).
    grid->addWidget(
        labelled(refresh(), QStringLiteral("RefreshControl pulled half way")), slot / 3, slot % 3);
    return card(grid);
}

// Runs the openers in the order in which overlays() stored them. They act on separate frames, so
// the overlays do not cover each other. Another call would run them all again.
void GalleryPage::openOverlays()
{
    for (const auto& open : m_openers) {
        open();
    }
}

QImage GalleryPage::render()
{
    // Applies style and fonts before anything is measured, which Qt otherwise leaves until the
    // widget is first shown. This lets a page that was never on screen be rendered.
    ensurePolished();
    if (layout()) {
        layout()->activate();
    }
    // heightForWidth() gives the height with the labels wrapped at this width, and -1 if the
    // layout does not depend on the width; the size hint then wins. With 5200 from the first and
    // 4800 from the second, the page becomes 5200 high and its end is not cut off.
    resize(m_options.width, std::max(heightForWidth(m_options.width), sizeHint().height()));
    // Paints the page with its child widgets, including overlays opened inside the frames.
    return grab().toImage();
}

} // namespace tendaro::ui
