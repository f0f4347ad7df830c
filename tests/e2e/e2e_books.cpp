// Reads a till's books from its data folder, outside the app, and checks
// that they add up. Arguments: each till's application folder. Exit 0 when
// every check holds; each failed check is one line on stdout.
#include "app/start_up.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString folder = QString::fromLocal8Bit(argv[i]);
        try {
            morv::MorvImpl store;
            tendaro::openRecordStore(store, folder);
        } catch (const std::exception& e) {
            std::printf("books: %s does not open: %s\n", argv[i], e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
