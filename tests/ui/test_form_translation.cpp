/*
 * Checks TranslateForm in two ways. First, under a style other than Windows it widens a window by
 * 10 pixels whatever its sizing, and a fixed window stays fixed at the new size. Second, with a
 * language loaded it replaces texts, tooltips, placeholders and combo items found in the language
 * file's pairs. It leaves a combo tagged as a data list, a widget named "fontname" and a blank
 * label alone, and it sets time and date display formats. loadLanguage writes the text through
 * platform::toAnsi into a temporary file, then loads it into LanguageLoaded. cleanup restores the
 * Windows style and clears the flag, so each test starts untranslated.
 */
#include "core/translation.h"
#include "platform/codepages.h"
#include "ui/form_translation.h"
#include "ui/visual_styles.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

// How a window limits its own width before it is translated.
enum class Sizing { Free, Fixed, AtItsMaximum };

class TestFormTranslation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    void loadLanguage(const char *utf8)
    {
        // The same file is reused on each call; Truncate makes each load replace the previous
        // contents.
        const QString path = m_dir.filePath(QStringLiteral("lang.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(platform::toAnsi(QString::fromUtf8(utf8)));
        file.close();
        // The pairs follow the first line, written as source;translation and separated by CRLF.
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
        QTest::addColumn<Sizing>("sizing");
        QTest::addColumn<int>("extra");
        // The extra width is 10 under Luna and 0 under Windows, with or without a language and
        // under every sizing.
        QTest::addRow("Windows") << "Windows" << false << Sizing::Free << 0;
        QTest::addRow("Windows with language") << "Windows" << true << Sizing::Free << 0;
        QTest::addRow("Windows, fixed size") << "Windows" << false << Sizing::Fixed << 0;
        QTest::addRow("styled") << "Luna" << false << Sizing::Free << 10;
        QTest::addRow("styled with language") << "Luna" << true << Sizing::Free << 10;
        QTest::addRow("styled, fixed size") << "Luna" << false << Sizing::Fixed << 10;
        QTest::addRow("styled, fixed size with language") << "Luna" << true << Sizing::Fixed << 10;
        QTest::addRow("styled, at its maximum width")
                << "Luna" << false << Sizing::AtItsMaximum << 10;
    }
    void widthByStyle()
    {
        QFETCH(QString, style);
        QFETCH(bool, withLanguage);
        QFETCH(Sizing, sizing);
        QFETCH(int, extra);
        QVERIFY(VisualStyles::switchTo(style));
        if (withLanguage)
            loadLanguage("Head\r\n");
        QWidget window;
        if (sizing == Sizing::Fixed)
            window.setFixedSize(300, 200);
        else
            window.resize(300, 200);
        // The maximum equals the starting width, yet the expected result is 310. So under Luna the
        // maximum must be raised as well.
        if (sizing == Sizing::AtItsMaximum)
            window.setMaximumWidth(300);
        TranslateForm(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(300 + extra, 200));
        // A fixed-size window cannot be dragged wider or narrower afterwards either.
        if (sizing == Sizing::Fixed) {
            QCOMPARE(window.minimumSize(), window.size());
            QCOMPARE(window.maximumSize(), window.size());
        }
    }

    void componentsAreTranslated()
    {
        loadLanguage("Head\r\nAvbryt;Cancel\r\nVälj;Choose\r\nTips;Hint\r\nNamn;Name\r\nFönster;"
                     "Window\r\n");
        QWidget window;
        window.setWindowTitle(QStringLiteral("Fönster"));
        auto *button = new QPushButton(QStringLiteral("Avbryt"), &window);
        button->setToolTip(QStringLiteral("Tips"));
        // A label holding just a space is expected to keep it.
        auto *label = new QLabel(QStringLiteral(" "), &window);
        auto *edit = new QLineEdit(&window);
        edit->setPlaceholderText(QStringLiteral("Namn"));
        auto *texts = new QComboBox(&window);
        texts->addItems({QStringLiteral("Välj"), QStringLiteral("Avbryt")});
        auto *data = new QComboBox(&window);
        data->addItems({QStringLiteral("Välj"), QStringLiteral("Avbryt")});
        // The data-list tag keeps these items untranslated, while the untagged combo above is
        // translated.
        data->setProperty("tag", kTagDataList);
        auto *skipped = new QLabel(QStringLiteral("Avbryt"), &window);
        // A widget named fontname keeps its text although "Avbryt" has a translation.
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
        // The formats are expected even though the language file says nothing about them.
        QCOMPARE(time->displayFormat(), QStringLiteral("HH:mm"));
        QCOMPARE(date->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    }
};

QTEST_MAIN(TestFormTranslation)
#include "test_form_translation.moc"
