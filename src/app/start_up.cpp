/*
 * Prepares the application's folder and record store for a start. One function names the folder,
 * one closes it to other accounts, one opens the store's boxes in a fixed order and one tests
 * whether the data folder accepts a write. They share no state: the caller passes the folder and
 * the file system to each. Trouble in the access and write checks is logged, while an error from
 * opening the store goes on to the caller.
 */
#include "start_up.h"

#include "models/account.h"
#include "models/customer.h"
#include "models/product.h"
#include "models/record_adapters.h"
#include "models/sale.h"
#include "platform/app_info.h"
#include "store/file_system.h"
#include "store/morv.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>

namespace tendaro {

QString applicationFolder()
{
#ifdef _WIN32
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    // Only builds the path, company folder then product folder; nothing is created on disk here.
    return QDir(base).filePath(
        QString::fromUtf8(app_info::kCompanyName) + u'/' + QString::fromUtf8(app_info::kProductName));
}

const std::vector<StartupBox>& startupBoxes()
{
    // The order here is the order of opening and of the progress calls. The type text must match a
    // branch in openByType: any other text, "dynamic" among them, opens the box as morv::Value.
    static const std::vector<StartupBox> boxes{
        {"products", "Product"},
        {"sales", "SaleEntry"},
        {"expenses", "Expense"},
        {"customers", "Customer"},
        {"suppliers", "Supplier"},
        {"notes", "AppNote"},
        {"auth", "dynamic"},
        {"sellers", "AppUser"},
        {"profile", "dynamic"},
        {"pos", "dynamic"},
        {"pending_ops", "String"},
        {"stock_losses", "String"},
    };
    return boxes;
}

namespace {

void openByType(morv::MorvImpl& store, const StartupBox& b)
{
    // A string_view makes the comparisons below go by content; comparing plain character pointers
    // would compare addresses.
    const std::string_view t = b.valueType;
    if (t == "Product") {
        store.openBox<Product>(b.name);
    } else if (t == "SaleEntry") {
        store.openBox<SaleEntry>(b.name);
    } else if (t == "Expense") {
        store.openBox<Expense>(b.name);
    } else if (t == "Customer") {
        store.openBox<Customer>(b.name);
    } else if (t == "Supplier") {
        store.openBox<Supplier>(b.name);
    } else if (t == "AppNote") {
        store.openBox<AppNote>(b.name);
    } else if (t == "AppUser") {
        store.openBox<AppUser>(b.name);
    } else if (t == "String") {
        store.openBox<std::string>(b.name);
    } else {
        store.openBox<morv::Value>(b.name);
    }
}

} // namespace

void openRecordStore(morv::MorvImpl& store, const QString& appFolder,
    const std::function<void(std::string_view)>& onOpened, std::shared_ptr<morv::FileSystem> fileSystem)
{
    morv::MorvOptions options;
    options.fileSystem = std::move(fileSystem);
    store.init(std::filesystem::path(QDir(appFolder).filePath(QStringLiteral("data")).toStdString()),
        std::move(options));
    // Adapters are registered after init and before the first typed box is opened; keep this order
    // when adding a record type.
    registerRecordAdapters(store);
    for (const auto& b : startupBoxes()) {
        openByType(store, b);
        // Reported after each box is open, so a full run makes 12 calls. If opening throws, the
        // loop ends there and that box is not reported.
        if (onOpened) {
            onOpened(b.name);
        }
    }
}

void keepApplicationFolderPrivate(const QString& appFolder, morv::FileSystem& fileSystem)
{
    if (appFolder.isEmpty()) {
        return;
    }
    const std::filesystem::path root(appFolder.toStdString());
    int closed = 0;
    // Each path has its own try, so one entry that cannot be changed is logged and the rest are
    // still handled. Only paths for which keepToOwner returns true are counted.
    const auto keep = [&fileSystem, &closed](const std::filesystem::path& path) {
        try {
            closed += fileSystem.keepToOwner(path) ? 1 : 0;
        } catch (const std::exception& e) {
            qWarning().noquote() << "Start-up: others' access to" << QString::fromStdString(path.string())
                                 << "stays:" << e.what();
        }
    };
    try {
        fileSystem.createDirectories(root);
    } catch (const std::exception& e) {
        // The store's opening says it in words the owner reads.
        qWarning().noquote() << "Start-up: the application folder cannot be made:" << e.what();
        return;
    }
    // Handled separately, because the directory iterator yields what is inside the folder and not
    // the folder itself.
    keep(root);
    std::error_code error;
    // Links are not followed: what they point at is not this folder's.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error)) {
            keep(it->path());
        }
        // Forgets a failed link test, so one odd entry does not end the walk. An error from the
        // increment comes after this line and does end it, which the message below reports.
        error.clear();
    }
    if (error) {
        qWarning().noquote() << "Start-up: the application folder cannot be read whole:"
                             << QString::fromStdString(error.message());
    }
    if (closed > 0) {
        // What they held (PIN hashes, settings with secrets) may have been read.
        qWarning().noquote()
            << "Start-up:" << closed
            << "folders and files of the application folder were open to other accounts; closed";
    }
}

bool dataFolderTakesWrites(const QString& appFolder, morv::FileSystem& fileSystem)
{
    const std::filesystem::path probe = std::filesystem::path(
        QDir(appFolder).filePath(QStringLiteral("data/space-probe.tmp")).toStdString());
    // A page: a disk with less free than this cannot take a sale either.
    static const std::array<std::uint8_t, 4096> kPage{};
    try {
        std::unique_ptr<morv::File> file = fileSystem.open(probe, morv::OpenMode::CreateTruncate);
        file->writeAt(0, kPage);
        // A full disk may show only when cached data is really written out, so the probe is synced
        // before it counts as a success.
        file->sync();
        file->close();
        // The handle is released before the removal, since Windows may refuse to delete a file
        // that is still open. A removal that throws also makes the answer false.
        file.reset();
        fileSystem.remove(probe);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Start-up: the data folder takes no writes:" << e.what();
    }
    // The file object was local to the first try and is already destroyed here, so a half-written
    // probe can be removed. A failure now changes nothing: the answer is false already.
    try {
        fileSystem.remove(probe);
    } catch (const std::exception&) {
        // Left behind; the next start writes over it.
    }
    return false;
}

} // namespace tendaro
