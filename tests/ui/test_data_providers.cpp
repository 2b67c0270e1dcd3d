/*
 * Tests the Data Link chooser TfrmDataProviders together with DataLinkEditor, the field parser and
 * composer, and ChooseDataProvider. init gives the suite a fresh temporary folder: it sets
 * VX_COMMON_FILES and VX_APPDATA to folders inside it, makes it the current folder, and creates a
 * MemoryRegistry and a MessageRecorder. It then calls InitSuitePaths and creates the Data Links
 * folder. Tests fill that folder with addFile and store the default with WriteSetting. They read
 * the dialog's questions and errors back from the recorder's boxes. cleanup drops the recorder and
 * registry and returns to the folder the test run started in.
 */
#include "support/memory_registry.h"

#include "core/messages.h"
#include "core/registry.h"
#include "database/connection_setup.h"
#include "database/data_link_file.h"
#include "ui/data_link_editor.h"
#include "ui/data_providers_dialog.h"
#include "ui/visual_styles.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The data provider chooser over a Data Links folder of the test's own.
class TestDataProviders : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyFolderNeedsAChoice();
    void styleWidensTheFixedDialog_data();
    void styleWidensTheFixedDialog();
    void defaultIsSelectedAndGreen();
    void chooseAsDefaultStoresTheBareName();
    void deleteAsksAndRemoves();
    void addCreatesAndOpensTheEditor();
    void editorWritesTheDataLinkFile();
    void fieldsRoundTrip_data();
    void fieldsRoundTrip();
    void chooserReturnsTheChoice();
    void cancelledChooserKeepsTheOldName();

private:
    // Writes a Data Link file whose default content names SQLite with Data Source=x. QVERIFY in a
    // helper returns only from the helper, so a failed write does not stop the calling test by
    // itself.
    void addFile(const QString &name, const QString &init = QStringLiteral("SQLite;Data Source=x"))
    {
        QVERIFY(WriteDataLinkFile(DataLinksPath() + name, init));
    }
    // Counts pixels that are clearly green: green above 90, red and blue each below 60.
    static int greenPixels(const QImage &image, const QRect &area);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<MemoryRegistry> m_registry;
    std::unique_ptr<MessageRecorder> m_boxes;
    // Taken when the test object is built, before init changes the current folder, so cleanup can
    // go back to it.
    QString m_startFolder = QDir::currentPath();
};

void TestDataProviders::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    // Both variables are set before InitSuitePaths runs, pointing at folders inside the temporary
    // root.
    qputenv("VX_COMMON_FILES", m_root->filePath(QStringLiteral("common")).toUtf8());
    qputenv("VX_APPDATA", m_root->filePath(QStringLiteral("appdata")).toUtf8());
    QDir::setCurrent(m_root->path());
    m_registry = std::make_unique<MemoryRegistry>();
    m_boxes = std::make_unique<MessageRecorder>();
    InitSuitePaths({QStringLiteral("zentra-nuvo")});
    // mkpath creates any missing parent folders as well.
    QDir().mkpath(DataLinksPath());
}

void TestDataProviders::cleanup()
{
    m_boxes.reset();
    m_registry.reset();
    QDir::setCurrent(m_startFolder);
}

int TestDataProviders::greenPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    // Both bounds are inclusive because QRect's bottom() and right() are the last row and column
    // inside the rectangle.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() > 90 && c.red() < 60 && c.blue() < 60 ? 1 : 0;
        }
    }
    return count;
}

void TestDataProviders::emptyFolderNeedsAChoice()
{
    // With no files listed, OK, Edit, Default and Delete each raise exactly one box asking for a
    // choice. OK does not accept the dialog.
    TfrmDataProviders dialog;
    dialog.FillList(dialog.DefaultName());
    QCOMPARE(dialog.prelBokList->count(), 0);
    for (QPushButton *needsChoice :
         {dialog.btnOK, dialog.btnEdit, dialog.btnDefault, dialog.btnDelete}) {
        m_boxes->clear();
        needsChoice->click();
        QCOMPARE(m_boxes->boxes().size(), 1);
        QCOMPARE(m_boxes->lastText(), QStringLiteral("Välj en DataProvider först!"));
    }
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The default size is 209 by 250.
    QCOMPARE(dialog.size(), QSize(209, 250));
}

// A style other than "Windows" asks for a window 10 pixels wider; the dialog's border stays fixed.
void TestDataProviders::styleWidensTheFixedDialog_data()
{
    // Windows keeps 209 by 250, while Luna gives 219 by 250: ten pixels wider, same height.
    QTest::addColumn<QString>("style");
    QTest::addColumn<QSize>("size");
    QTest::addRow("Windows") << "Windows" << QSize(209, 250);
    QTest::addRow("Luna") << "Luna" << QSize(219, 250);
}

void TestDataProviders::styleWidensTheFixedDialog()
{
    QFETCH(QString, style);
    QFETCH(QSize, size);
    // The style is in force when the dialog is built and switched back before show. The size
    // therefore depends on the style at construction.
    QVERIFY(VisualStyles::switchTo(style));
    TfrmDataProviders dialog;
    VisualStyles::switchTo(VisualStyles::kWindows);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), size);
    // Equal minimum and maximum mean the window cannot be resized.
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);
}

void TestDataProviders::defaultIsSelectedAndGreen()
{
    addFile(QStringLiteral("a.udl"));
    addFile(QStringLiteral("Orla.udl"));
    addFile(QStringLiteral("z.udl"));
    // notes.txt has Data Link content but not the .udl name, and it must not be listed: three
    // entries, not four.
    QFile::copy(DataLinksPath() + QStringLiteral("a.udl"),
                DataLinksPath() + QStringLiteral("notes.txt"));
    // The setting holds a path from another folder in different case, yet Orla.udl is selected. So
    // the match goes by the bare file name, ignoring case.
    WriteSetting(QStringLiteral("DataProvider"),
                 QStringLiteral("DefaultDataProvider"),
                 QStringLiteral("/somewhere/else/ORLA.UDL"));
    TfrmDataProviders dialog;
    dialog.FillList(dialog.DefaultName());
    QCOMPARE(dialog.prelBokList->count(), 3);
    QCOMPARE(dialog.SelectedName(), QStringLiteral("Orla.udl"));

    // Green on the default entry even when another one is selected.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.prelBokList->setCurrentRow(dialog.prelBokList->row(
            dialog.prelBokList->findItems(QStringLiteral("a.udl"), Qt::MatchExactly).first()));
    // The viewport is grabbed after a.udl became current, so the selection and the default lie on
    // different rows.
    const QImage image = dialog.prelBokList->viewport()->grab().toImage();
    for (int row = 0; row < dialog.prelBokList->count(); ++row) {
        QListWidgetItem *item = dialog.prelBokList->item(row);
        const QRect area = dialog.prelBokList->visualItemRect(item);
        // Each row is 17 pixels tall.
        QCOMPARE(area.height(), 17);
        const bool isDefault = item->text() == QLatin1String("Orla.udl");
        QVERIFY2((greenPixels(image, area) > 0) == isDefault, qPrintable(item->text()));
        // The selected row's right edge is gray (192, 192, 192), and every other row's is white.
        if (item->text() == QLatin1String("a.udl"))
            QCOMPARE(image.pixelColor(area.right() - 1, area.center().y()), QColor(192, 192, 192));
        else
            QCOMPARE(image.pixelColor(area.right() - 1, area.center().y()), QColor(Qt::white));
    }
}

void TestDataProviders::chooseAsDefaultStoresTheBareName()
{
    addFile(QStringLiteral("a.udl"));
    addFile(QStringLiteral("b.udl"));
    TfrmDataProviders dialog;
    dialog.FillList(QStringLiteral("b.udl"));
    // With b.udl selected, Default stores the bare name and raises no box.
    dialog.btnDefault->click();
    QCOMPARE(ReadSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider")),
             QStringLiteral("b.udl"));
    QCOMPARE(dialog.DefaultName(), QStringLiteral("b.udl"));
    QVERIFY(m_boxes->boxes().isEmpty());
    // The connection set-up resolves the bare name inside the Data Links folder.
    InitSuitePaths({QStringLiteral("zentra-nuvo")});
    QCOMPARE(DataProviderFile(), DataLinksPath() + QStringLiteral("b.udl"));
}

void TestDataProviders::deleteAsksAndRemoves()
{
    addFile(QStringLiteral("a.udl"));
    addFile(QStringLiteral("b.udl"));
    WriteSetting(QStringLiteral("DataProvider"),
                 QStringLiteral("DefaultDataProvider"),
                 QStringLiteral("b.udl"));
    TfrmDataProviders dialog;
    dialog.FillList(QStringLiteral("b.udl"));
    // The first No keeps the file. The later Yes deletes it and leaves one entry, with nothing
    // selected.
    m_boxes->setNextAnswer(mrNo);
    dialog.btnDelete->click();
    QCOMPARE(m_boxes->lastText(), QStringLiteral("Radera DataProvider-filen b.udl"));
    QCOMPARE(m_boxes->boxes().last().kind, MessageKind::Confirmation);
    QVERIFY(QFile::exists(DataLinksPath() + QStringLiteral("b.udl")));
    m_boxes->setNextAnswer(mrYes);
    dialog.btnDelete->click();
    QVERIFY(!QFile::exists(DataLinksPath() + QStringLiteral("b.udl")));
    QCOMPARE(dialog.prelBokList->count(), 1);
    QVERIFY(dialog.SelectedName().isEmpty());
    // The setting still names the deleted file; no entry is the default any more.
    QCOMPARE(dialog.DefaultName(), QStringLiteral("b.udl"));
}

void TestDataProviders::addCreatesAndOpensTheEditor()
{
    TfrmDataProviders dialog;
    QString asked;
    // A zero-time single shot runs inside the input dialog's modal loop, which is the only way to
    // answer it from the test.
    QTimer::singleShot(0, &dialog, [&] {
        auto *input = dialog.findChild<QInputDialog *>();
        QVERIFY(input);
        asked = input->labelText();
        // The name contains a non-ASCII letter; the file keeps that name with .udl added.
        input->setTextValue(QStringLiteral("Vårdcentralen"));
        input->accept();
    });
    dialog.btnAdd->click();
    QCOMPARE(asked, QStringLiteral("DataProviderns namn:"));
    QVERIFY(QFile::exists(DataLinksPath() + QStringLiteral("Vårdcentralen.udl")));
    QCOMPARE(dialog.SelectedName(), QStringLiteral("Vårdcentralen.udl"));
    auto *editor = dialog.findChild<DataLinkEditor *>();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->fileName(), DataLinksPath() + QStringLiteral("Vårdcentralen.udl"));
    editor->close();
}

void TestDataProviders::editorWritesTheDataLinkFile()
{
    addFile(QStringLiteral("orla.udl"),
            QStringLiteral("SQLOLEDB.1;Persist Security Info=False;Integrated "
                           "Security=SSPI;Initial Catalog=Orla;"
                           "Data Source=SRV01;Application Name=Nuvo"));
    DataLinkEditor editor(DataLinksPath() + QStringLiteral("orla.udl"));
    QCOMPARE(editor.provider->currentText(), QStringLiteral("SQLOLEDB.1"));
    QCOMPARE(editor.dataSource->text(), QStringLiteral("SRV01"));
    QCOMPARE(editor.initialCatalog->text(), QStringLiteral("Orla"));
    // A backslash in the server name and a semicolon in the password test quoting and escaping on
    // save.
    editor.dataSource->setText(QStringLiteral("SRV02\\SQLEXPRESS"));
    editor.userId->setText(QStringLiteral("kiosk"));
    editor.password->setText(QStringLiteral("a;b"));
    QVERIFY(editor.save());
    // The semicolon forces the password into quotes, and Persist Security Info becomes True.
    // Integrated Security and Application Name come after the edited fields.
    QCOMPARE(ReadDataLinkProvider(DataLinksPath() + QStringLiteral("orla.udl")),
             QStringLiteral("SQLOLEDB.1;Password=\"a;b\";Persist Security Info=True;User "
                            "ID=kiosk;Initial Catalog=Orla;"
                            "Data Source=SRV02\\SQLEXPRESS;Integrated Security=SSPI;Application "
                            "Name=Nuvo"));

    // A file that cannot be opened by the database layer gets a clear error, not a crash.
    editor.provider->setCurrentText(QStringLiteral("SQLite"));
    // A SQLite path that does not exist must produce an Error box mentioning "does not exist".
    editor.dataSource->setText(m_root->filePath(QStringLiteral("missing.sqlite")));
    editor.testConnection();
    QCOMPARE(m_boxes->boxes().last().kind, MessageKind::Error);
    QVERIFY(m_boxes->lastText().contains(QLatin1String("does not exist")));
}

void TestDataProviders::fieldsRoundTrip_data()
{
    // Most rows come back unchanged. The quoted provider row gains Persist Security Info=True
    // ahead of User ID, and an empty string stays empty.
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("composed");
    QTest::addRow("login and server")
            << QStringLiteral("SQLOLEDB.1;Password=p;Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=Orla;Data Source=SRV01")
            << QStringLiteral("SQLOLEDB.1;Password=p;Persist Security Info=True;User ID=sa;"
                              "Initial Catalog=Orla;Data Source=SRV01");
    QTest::addRow("SQLite file") << QStringLiteral("SQLite;Data Source=/data/a b.sqlite")
                                 << QStringLiteral("SQLite;Data Source=/data/a b.sqlite");
    QTest::addRow("ODBC string kept")
            << QStringLiteral("MSDASQL.1;Extended Properties=\"DSN=x;UID=y\"")
            << QStringLiteral("MSDASQL.1;Extended Properties=\"DSN=x;UID=y\"");
    QTest::addRow("provider in quotes")
            << QStringLiteral("\"SQLite;Data Source=a\";User ID=u")
            << QStringLiteral("\"SQLite;Data Source=a\";Persist Security Info=True;User ID=u");
    QTest::addRow("empty") << QString() << QString();
}

void TestDataProviders::fieldsRoundTrip()
{
    QFETCH(QString, init);
    QFETCH(QString, composed);
    QCOMPARE(ComposeDataLinkFields(ParseDataLinkFields(init)), composed);
}

void TestDataProviders::chooserReturnsTheChoice()
{
    addFile(QStringLiteral("a.udl"));
    addFile(QStringLiteral("b.udl"));
    // An old connection string is set here; after a successful choice it must be empty.
    SetSuiteConnectionString(QStringLiteral("Provider=SQLite;Data Source=old"));
    // The timer fires once ChooseDataProvider's modal dialog is active, and picks b.udl on it.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfrmDataProviders *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->FillList(QStringLiteral("b.udl"));
        dialog->btnOK->click();
    });
    QCOMPARE(ChooseDataProvider(QStringLiteral("DefaultDataProvider")), QStringLiteral("b.udl"));
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
    QVERIFY(SuiteConnectionString().isEmpty());
}

void TestDataProviders::cancelledChooserKeepsTheOldName()
{
    addFile(QStringLiteral("a.udl"));
    // gone.udl has no file. Cancelling must return the stored name unchanged rather than an
    // existing entry.
    WriteSetting(QStringLiteral("DataProvider"),
                 QStringLiteral("DefaultDataProvider"),
                 QStringLiteral("gone.udl"));
    InitSuitePaths({QStringLiteral("zentra-nuvo")});
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfrmDataProviders *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->btnCancel->click();
    });
    QCOMPARE(ChooseDataProvider(QStringLiteral("DefaultDataProvider")), QStringLiteral("gone.udl"));
}

QTEST_MAIN(TestDataProviders)
#include "test_data_providers.moc"
