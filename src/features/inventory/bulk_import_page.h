// "Pakia CSV": many products at once from a CSV file. The owner fetches the
// template, fills it in a spreadsheet, picks the file, looks over every row
// with its problems and confirms; each valid row becomes a new product with
// its opening stock, all in one ledger operation. The file is read and
// checked in a worker thread behind a progress ring; the screen keeps
// nothing between visits.
#pragma once

#include "features/common/screen_context.h"
#include "features/inventory/product_csv.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tendaro::inventory {

class ImportRowsModel;

class BulkImportPage : public QWidget
{
    Q_OBJECT
public:
    enum class Body { loading, initial, preview };

    static QString routeName() { return QStringLiteral("/bulk-import"); }
    static QString title() { return QStringLiteral("Pakia CSV"); }

    explicit BulkImportPage(const ScreenContext& context, QWidget* parent = nullptr);
    ~BulkImportPage() override;

    Body body() const;
    const QList<ParsedRow>& rows() const { return m_outcome.rows; }
    const std::optional<QString>& error() const { return m_outcome.error; }
    const QString& fileName() const { return m_fileName; }
    qsizetype validCount() const { return m_validCount; }
    QListView* previewList() const { return m_list; }

    // The template through the share service; a failure is an error toast.
    QCoro::Task<> downloadTemplate();
    // Asks for one ".csv" file and reads it in a worker; a cancelled dialog
    // leaves the initial view.
    QCoro::Task<> pickAndParseFile();
    // Shows the outcome of reading the file `path` (the second half of
    // pickAndParseFile, for a path chosen elsewhere).
    QCoro::Task<> parseFile(QString path);
    // Asks for confirmation and adds the valid rows; closes the page after.
    QCoro::Task<> confirmImport();

signals:
    // A file read ended (rows, an error, or dropped for an empty result).
    void readFinished();

private:
    QWidget* buildInitial();
    QWidget* buildLoading();
    QWidget* buildPreview();
    void showState();
    void updateProgress();

    ScreenContext m_context;
    ImportOutcome m_outcome;
    QString m_fileName;
    bool m_loading = false;
    qsizetype m_validCount = 0;
    std::shared_ptr<std::atomic<int>> m_progress;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_initial = nullptr;
    QWidget* m_loadingBody = nullptr;
    QWidget* m_preview = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_progressText = nullptr;
    QTimer* m_progressTimer = nullptr;
    QLabel* m_fileLabel = nullptr;
    QLabel* m_allChip = nullptr;
    QLabel* m_validChip = nullptr;
    QLabel* m_invalidChip = nullptr;
    QListView* m_list = nullptr;
    ImportRowsModel* m_model = nullptr;
    QPushButton* m_importButton = nullptr;
};

// Opens the CSV import over `context` by its route name.
void openBulkImport(QWidget* context);

} // namespace tendaro::inventory
