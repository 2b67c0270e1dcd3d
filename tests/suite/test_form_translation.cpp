/*
 * Tests TranslateForm on a plain window: a language file is written into a temporary directory in
 * the ANSI code page, loaded with LoadLanguageFile, and the result kept in the global
 * LanguageLoaded. Each test then builds widgets, translates them and checks width, texts and date
 * and time formats. cleanup restores the Windows style and clears LanguageLoaded after every test,
 * so no style or language carries over.
 */
#include "platform/codepages.h"
#include "suite/translation.h"
#include "suite/widgets/form_translation.h"
#include "suite/widgets/visual_styles.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

class TestFormTranslation : public QObject
{
    Q_OBJECT

private:
    // Shared by every test; lang.txt in it is truncated and rewritten on each load.
    QTemporaryDir m_dir;

    void loadLanguage(const char *utf8)
    {
        const QString path = m_dir.filePath(QStringLiteral("lang.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The UTF-8 source text is written in the ANSI code page, so characters such as å and ö
        // are stored as that code page gives them.
        file.write(platform::toAnsi(QString::fromUtf8(utf8)));
        file.close();
        // QVERIFY in a helper only returns from the helper; a failed load still marks the test
        // failed.
        LanguageLoaded = LoadLanguageFile(path);
        QVERIFY(LanguageLoaded);
    }

private slots:
    void cleanup()
    {
        VisualStyles::switchTo(VisualStyles::kWindows);
        LanguageLoaded = false;
    }

    void widthByStyle_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("withLanguage");
        QTest::addColumn<int>("extra");
        QTest::addRow("Windows") << "Windows" << false << 0;
        QTest::addRow("Windows with language") << "Windows" << true << 0;
        // Under the styled look the window grows by 10 pixels from 300, whether or not a language
        // is loaded.
        QTest::addRow("styled") << "Luna" << false << 10;
        QTest::addRow("styled with language") << "Luna" << true << 10;
    }
    void widthByStyle()
    {
        QFETCH(QString, style);
        QFETCH(bool, withLanguage);
        QFETCH(int, extra);
        QVERIFY(VisualStyles::switchTo(style));
        if (withLanguage)
            loadLanguage("Head\r\n");
        QWidget window;
        window.resize(300, 200);
        TranslateForm(&window);
        QCOMPARE(window.width(), 300 + extra);
    }

    void componentsAreTranslated()
    {
        // A first line, then "source;translation" pairs with CRLF endings.
        loadLanguage("Head\r\nAvbryt;Cancel\r\nVälj;Choose\r\nTips;Hint\r\nNamn;Name\r\nFönster;Window\r\n");
        QWidget window;
        window.setWindowTitle(QStringLiteral("Fönster"));
        auto *button = new QPushButton(QStringLiteral("Avbryt"), &window);
        button->setToolTip(QStringLiteral("Tips"));
        // A text of a single blank has no entry and stays as it is.
        auto *label = new QLabel(QStringLiteral(" "), &window);
        auto *edit = new QLineEdit(&window);
        edit->setPlaceholderText(QStringLiteral("Namn"));
        auto *texts = new QComboBox(&window);
        texts->addItems({QStringLiteral("Välj"), QStringLiteral("Avbryt")});
        auto *data = new QComboBox(&window);
        data->addItems({QStringLiteral("Välj"), QStringLiteral("Avbryt")});
        // A combo box tagged kTagDataList keeps its items untranslated.
        data->setProperty("tag", kTagDataList);
        auto *skipped = new QLabel(QStringLiteral("Avbryt"), &window);
        // A widget named "fontname" is left untranslated although its text has an entry.
        skipped->setObjectName(QStringLiteral("fontname"));
        auto *time = new QTimeEdit(&window);
        auto *date = new QDateEdit(&window);

        TranslateForm(&window);
        QCOMPARE(window.windowTitle(), QStringLiteral("Window"));
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QCOMPARE(button->toolTip(), QStringLiteral("Hint"));
        QCOMPARE(label->text(), QStringLiteral(" "));
        QCOMPARE(edit->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(texts->itemText(0), QStringLiteral("Choose"));
        QCOMPARE(texts->itemText(1), QStringLiteral("Cancel"));
        QCOMPARE(data->itemText(0), QStringLiteral("Välj"));
        QCOMPARE(skipped->text(), QStringLiteral("Avbryt"));
        // Time and date edits get fixed 24-hour and ISO-style display formats.
        QCOMPARE(time->displayFormat(), QStringLiteral("HH:mm"));
        QCOMPARE(date->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    }
};

QTEST_MAIN(TestFormTranslation)
#include "test_form_translation.moc"
