// `AddServicePage`: the form "Ongeza Huduma" on which a new service (a
// product with the unit "SERVICE") is entered; closes itself after a save.
#pragma once

#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tendaro::ui {
class MoneyField;
}

namespace tendaro::inventory {

class PictureBox;
class SectionToggle;
class SelectorRow;

class AddServicePage : public QWidget
{
    Q_OBJECT
public:
    explicit AddServicePage(const ScreenContext& context, QWidget* parent = nullptr);

    // The price field's error: "Bei inahitajika" for an empty text, "Weka
    // namba sahihi" for one that is not a whole number; "" when it reads.
    static QString priceError(const QString& text);

    void save();
    QCoro::Task<> showKundiSheet();
    QCoro::Task<> pickPicture();

    const QString& category() const { return m_category; }
    void setCategory(const QString& category);

    QLineEdit* nameField() const { return m_name; }
    QLabel* nameError() const { return m_nameError; }
    SelectorRow* categoryRow() const { return m_categoryRow; }
    ui::MoneyField* priceField() const { return m_price; }
    QLabel* priceErrorLabel() const { return m_priceError; }
    SectionToggle* descriptionToggle() const { return m_descriptionToggle; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    PictureBox* pictureBox() const { return m_picture; }
    QPushButton* saveButton() const { return m_save; }

private:
    ScreenContext m_context;
    QString m_category;
    PictureBox* m_picture = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    SelectorRow* m_categoryRow = nullptr;
    ui::MoneyField* m_price = nullptr;
    QLabel* m_priceError = nullptr;
    SectionToggle* m_descriptionToggle = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tendaro::inventory
