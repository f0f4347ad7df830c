// tendaro-gallery: every component and overlay of the UI kit on one page.
//   tendaro-gallery                 opens the gallery window
//   tendaro-gallery --render FILE   writes the page as a PNG and exits
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "widgets/gallery/gallery_page.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScrollArea>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tendaro-gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption render(QStringLiteral("render"),
        QStringLiteral("Write the page to a PNG file and exit."), QStringLiteral("file"));
    QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Page width in logical pixels."),
        QStringLiteral("pixels"), QStringLiteral("1280"));
    parser.addOption(render);
    parser.addOption(width);
    // Ends the process itself for --help or an unknown option, so nothing below runs in those
    // cases.
    parser.process(app);

    const tendaro::ui::FontLoadReport fonts = tendaro::ui::loadBundledFonts();
    // Missing fonts are only reported on stderr; the run goes on without them.
    if (!fonts.missing.isEmpty()) {
        std::fprintf(stderr, "missing fonts: %s\n", qPrintable(fonts.missing.join(QStringLiteral(", "))));
    }
    tendaro::ui::installRootTheme(app);

    tendaro::ui::GalleryOptions options;
    // toInt() yields 0 for text that is not a number, so both "abc" and 500 give a page 900 wide,
    // while 1600 stays 1600.
    options.width = std::max(900, parser.value(width).toInt());
    if (parser.isSet(render)) {
        // A still picture: overlays open, time stands still, no animation.
        tendaro::ui::ScopedInstantAnimations instant(true);
        tendaro::ManualClock clock;
        tendaro::ScopedClock scope(clock);
        options.still = true;
        // Declared after the animation and clock guards, so it is destroyed before them and lives
        // wholly under instant animations and the manual clock.
        tendaro::ui::GalleryPage page(options);
        page.show();
        QApplication::processEvents();
        const QImage image = page.render();
        if (!image.save(parser.value(render))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(render)));
            return 1;
        }
        return 0;
    }

    QScrollArea window;
    window.setWindowTitle(QStringLiteral("Tendaro UI kit"));
    window.setWidgetResizable(false);
    auto* page = new tendaro::ui::GalleryPage(options);
    // The scroll area is not resizable and leaves the page at its own size, so that size is set
    // here. heightForWidth() is -1 when the layout has no such rule, and then the size hint
    // decides.
    page->resize(options.width, std::max(page->heightForWidth(options.width), page->sizeHint().height()));
    // The scroll area takes ownership of the page.
    window.setWidget(page);
    window.resize(options.width + 24, 900);
    window.show();
    page->openOverlays();
    return QApplication::exec();
}
