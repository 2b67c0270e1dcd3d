/*
 * Edits one data link file in a dialog. The constructor builds the form, reads the file's provider
 * string and splits it into five shown fields plus a remainder of properties the form does not
 * show. initString rebuilds the string from the current fields and that remainder. save and
 * testConnection both use it, so a test tries exactly what OK would write. OK saves, then closes
 * only when the write succeeds. OpenDataLinkEditor shows the dialog without waiting and lets it
 * delete itself when it closes.
 */
#include "ui/data_link_editor.h"

#include "core/messages.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/data_link_file.h"
#include "database/sql_connection.h"
#include "ui/form_translation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DataLinkEditor::DataLinkEditor(const QString &fileName, QWidget *parent)
    : QDialog(parent)
    , m_fileName(fileName)
{
    setObjectName(QStringLiteral("DataLinkEditor"));
    setWindowTitle(QStringLiteral("Datalänk - ") + QFileInfo(fileName).fileName());

    provider = new QComboBox(this);
    provider->setObjectName(QStringLiteral("provider"));
    // Editable, so a provider not in the list can be typed; the items only offer a choice.
    provider->setEditable(true);
    provider->addItems({QStringLiteral("SQLOLEDB.1"),
                        QStringLiteral("MSOLEDBSQL"),
                        QStringLiteral("MSDASQL.1"),
                        QStringLiteral("PostgreSQL"),
                        QStringLiteral("SQLite")});
    dataSource = new QLineEdit(this);
    dataSource->setObjectName(QStringLiteral("dataSource"));
    initialCatalog = new QLineEdit(this);
    initialCatalog->setObjectName(QStringLiteral("initialCatalog"));
    userId = new QLineEdit(this);
    userId->setObjectName(QStringLiteral("userId"));
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Provider:"), provider);
    form->addRow(QStringLiteral("Server eller fil:"), dataSource);
    form->addRow(QStringLiteral("Databas:"), initialCatalog);
    form->addRow(QStringLiteral("Användarnamn:"), userId);
    form->addRow(QStringLiteral("Lösenord:"), password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Avbryt"));
    QPushButton *test
            = buttons->addButton(QStringLiteral("Testa anslutning"), QDialogButtonBox::ActionRole);
    test->setObjectName(QStringLiteral("testButton"));
    connect(test, &QPushButton::clicked, this, &DataLinkEditor::testConnection);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    const DataLinkFields fields = ParseDataLinkFields(ReadDataLinkProvider(fileName));
    // An empty parsed provider leaves the first listed item showing instead of blanking the combo.
    if (!fields.provider.isEmpty())
        provider->setCurrentText(fields.provider);
    dataSource->setText(fields.dataSource);
    initialCatalog->setText(fields.initialCatalog);
    userId->setText(fields.userId);
    password->setText(fields.password);
    // Properties without a field are held here unchanged and passed back through initString on
    // every save and test.
    m_otherProperties = fields.otherProperties;
    TranslateForm(this);
}

QString DataLinkEditor::initString() const
{
    DataLinkFields fields;
    fields.provider = provider->currentText();
    // Server and database are trimmed of surrounding blanks; user and password are used exactly as
    // typed.
    fields.dataSource = dataSource->text().trimmed();
    fields.initialCatalog = initialCatalog->text().trimmed();
    fields.userId = userId->text();
    fields.password = password->text();
    fields.otherProperties = m_otherProperties;
    return ComposeDataLinkFields(fields);
}

bool DataLinkEditor::save()
{
    QString error;
    // On failure the dialog stays open, because the OK handler accepts only on true, and the error
    // box shows the write's error text after two carriage returns, the suite's line break.
    if (WriteDataLinkFile(m_fileName, initString(), &error)) {
        // Emitted only after a successful write, and before the OK handler accepts the dialog.
        emit saved(m_fileName);
        return true;
    }
    ShowError(Translate(QStringLiteral("Det gick inte att spara datalänken!"))
              + QStringLiteral("\r\r") + error);
    return false;
}

void DataLinkEditor::testConnection()
{
    // A local connection that exists only for this test and is destroyed when the method returns.
    SqlConnection connection(QStringLiteral("DataLinkTest"));
    connection.setConnectionString(QStringLiteral("Provider=") + initString());
    // Close and the success box run only when Open returns without throwing. Only SuiteError is
    // caught and shown.
    try {
        connection.Open();
        connection.Close();
        ShowInfo(QStringLiteral("Anslutningen fungerar."));
    } catch (const SuiteError &error) {
        ShowError(Translate(QStringLiteral("Det gick inte att ansluta till databasen!"))
                  + QStringLiteral("\r\r") + error.message());
    }
}

DataLinkEditor *OpenDataLinkEditor(const QString &fileName, QWidget *parent)
{
    auto *editor = new DataLinkEditor(fileName, parent);
    // The dialog deletes itself when closed, so the returned pointer must not be used after that.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    return editor;
}
