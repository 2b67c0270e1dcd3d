/*
 * Checks how the kiosk turns stored clinic texts and settings into its screen: formatted
 * characters at the end of an RTF text give each area's font, FIELDCOUNTERS rows give colours and
 * key looks, and ZENTRATEXTER rows give each clinic's texts. Each test starts from emptied SQLite
 * tables and a fresh TForm1 opened on them, with clinic 3 current and the Windows look, inserts
 * rows through setting() and text(), then calls LoadScreenTexts(). ReadMarkerFonts and
 * ApplyKeyLook are also tested directly, without the form.
 */
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/messages.h"
#include "core/translation.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "kiosk/screen_texts.h"
#include "richtext/rtf_reader.h"
#include "ui/visual_styles.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

namespace {

// Reads an RTF file from the test data's rtf directory; the bytes go to readRtf as they are.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(NUVO_TEST_DATA_DIR "/rtf/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray rtfWithBody(const char *body)
{
    // A minimal RTF document with Arial as font 0 and red as colour 1, so a body can use \fs and
    // \cf without tables of its own.
    return QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                      "{\\colortbl ;\\red255\\green0\\blue0;}\\pard ")
           + body + "}";
}

QString describe(const CharacterLook &look)
{
    // Formats a look as the data tables write it, size then optional bold then a lower-case colour
    // name, for instance "20pt #ff0000" or "48pt bold"; an invalid colour adds nothing.
    return QStringLiteral("%1pt%2%3")
            .arg(look.font.pointSizeF())
            .arg(look.font.bold() ? QStringLiteral(" bold") : QString())
            .arg(look.color.isValid() ? QLatin1Char(' ') + look.color.name() : QString());
}

constexpr qint32 colour(int red, int green, int blue)
{
    // The settings column holds signed integers, so the packed colour is stored as qint32.
    return qint32(rgbColorValue(red, green, blue));
}

} // namespace

class TestScreenTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void markerFonts_data();
    void markerFonts();
    void shortTextFallsBackToTouchSizes_data();
    void shortTextFallsBackToTouchSizes();
    void keyLookOrdinals_data();
    void keyLookOrdinals();
    void keyLookColours_data();
    void keyLookColours();

    void windowsLookDressesEveryArea();
    void styledLookShowsPlainKeysWithMarkerFonts();
    void clinicRowOrTheFirst_data();
    void clinicRowOrTheFirst();
    void missingRowsDrawTheDefaultLook();
    void reloadShowsAChangeWithoutRestart();

private:
    void setting(const QString &section, const QString &key, qint32 value);
    void text(int type, int clinic, const QByteArray &rtf);

    // SQLite databases named for this suite; init() empties their tables before each test.
    TestDatabases m_databases{QStringLiteral("screen_texts")};
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<MessageRecorder> m_boxes;
};

void TestScreenTexts::initTestCase()
{
    LanguageLoaded = false;
}

void TestScreenTexts::init()
{
    // Every test starts from empty tables, so rows inserted by an earlier test never reach
    // LoadScreenTexts.
    m_databases.clearTables(TestBackend::SQLite);
    m_boxes = std::make_unique<MessageRecorder>();
    m_form = std::make_unique<TForm1>();
    m_form->Database2->setConnectionString(m_databases.connectionString(TestBackend::SQLite));
    m_form->Database2->Open();
    // Clinic 3 is current, which is why the settings sections below end in 3 and texts are
    // inserted for clinic 3.
    SetCurrentKlinikNr(QStringLiteral("3"));
    VisualStyles::switchTo(VisualStyles::kWindows);
    // A coarse panel, on which every size of the clinic's example is readable: the clinic's
    // choices stand exactly. The floor itself is tested on the drawn pixels.
    m_form->screenTexts->setReadabilityRule([] {
        ReadabilityRule rule;
        rule.dotsPerInch = 60;
        return rule;
    });
}

void TestScreenTexts::cleanup()
{
    // The form, created after the recorder, is destroyed before it; the clinic and look return to
    // what init() sets.
    m_form.reset();
    m_boxes.reset();
    SetCurrentKlinikNr(QString());
    VisualStyles::switchTo(VisualStyles::kWindows);
}

void TestScreenTexts::setting(const QString &section, const QString &key, qint32 value)
{
    // Settings live in FIELDCOUNTERS: the section in TABLENAME, the key in FIELDNAME, the value in
    // COUNTER.
    m_databases.exec(TestBackend::SQLite,
                     QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                    "VALUES (:t, :f, :c)"),
                     {{QStringLiteral("t"), section},
                      {QStringLiteral("f"), key},
                      {QStringLiteral("c"), value}});
}

void TestScreenTexts::text(int type, int clinic, const QByteArray &rtf)
{
    // Each text is stored active ('T') for one clinic, its RTF bytes widened as Latin-1.
    m_databases.exec(
            TestBackend::SQLite,
            QStringLiteral("INSERT INTO ZENTRATEXTER (TEXTTYP, AKTIV, KLINIKNR, RICHEDITTEXT) "
                           "VALUES (:t, 'T', :k, :r)"),
            {{QStringLiteral("t"), type},
             {QStringLiteral("k"), clinic},
             {QStringLiteral("r"), QString::fromLatin1(rtf)}});
}

void TestScreenTexts::markerFonts_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QString>("look");
    QTest::addRow("message box") << int(MarkerElement::MessageBox) << "20pt #ff0000";
    QTest::addRow("entry display") << int(MarkerElement::Entry) << "48pt bold";
    QTest::addRow("clock bar") << int(MarkerElement::Clock) << "14pt";
    QTest::addRow("Ok") << int(MarkerElement::OkKey) << "28pt";
    QTest::addRow("Ångra") << int(MarkerElement::UndoKey) << "24pt";
    QTest::addRow("digits") << int(MarkerElement::DigitKeys) << "36pt";
    QTest::addRow("list") << int(MarkerElement::PrelBokList) << "18pt";
}

// The clinic's example: from the end 20-pt red, 48-pt bold, 14, 28, 24, 36 and 18 points.
void TestScreenTexts::markerFonts()
{
    QFETCH(int, element);
    QFETCH(QString, look);
    QTextDocument document;
    readRtf(document, fixture("markers.rtf"));
    const MarkerFonts markers = ReadMarkerFonts(document, QFont(QStringLiteral("Arial"), 10));
    // The element ordinal indexes the MarkerFonts array directly, so each table value is a
    // MarkerElement cast to int.
    QCOMPARE(describe(markers[size_t(element)]), look);
}

void TestScreenTexts::shortTextFallsBackToTouchSizes_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("list");
    // With no characters there are no markers, so each element gets its touch-screen size: the
    // entry 48pt bold, the list 18pt.
    QTest::addRow("empty text") << rtfWithBody("") << "48pt bold"
                                << "18pt";
    // \fs counts half-points, so \fs20 is 10pt; with three characters the entry, second from the
    // end, takes 10pt while the list, seventh, falls back.
    QTest::addRow("three characters: markers four to seven missing")
            << rtfWithBody("\\fs20 abc") << "10pt"
            << "18pt";
    QTest::addRow("six characters: only the seventh is missing")
            << rtfWithBody("\\fs20 abcdef") << "10pt"
            << "18pt";
    QTest::addRow("plain text: no character is formatted, so none is a marker")
            << QByteArray("Knappa in ditt personnummer och tryck Ok.") << "48pt bold"
            << "18pt";
    // \fs20000 would be 10000pt; the test expects 200pt for both elements, so the size is bounded
    // yet still replaces the touch sizes.
    QTest::addRow("absurd size is kept on screen") << rtfWithBody("\\fs20000 abcdefg") << "200pt"
                                                   << "200pt";
}
void TestScreenTexts::shortTextFallsBackToTouchSizes()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, entry);
    QFETCH(QString, list);
    QTextDocument document;
    readRtf(document, rtf);
    const MarkerFonts markers = ReadMarkerFonts(document, QFont(QStringLiteral("Arial"), 10));
    QCOMPARE(describe(markers[size_t(MarkerElement::Entry)]), entry);
    QCOMPARE(describe(markers[size_t(MarkerElement::PrelBokList)]), list);
}

void TestScreenTexts::keyLookOrdinals_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("textStyle");
    QTest::addColumn<int>("frameStyle");
    QTest::addColumn<int>("wantShape");
    QTest::addColumn<int>("wantText");
    QTest::addColumn<int>("wantFrame");
    QTest::addRow("SHAPE 1 oval") << 1 << 0 << 1 << int(btnOval) << int(txNone) << int(fmGradient);
    QTest::addRow("SHAPE 2 rectangle, TEXTSTYLE 3 shadowed, FRAMESTYLE 0 no frame")
            << 2 << 3 << 0 << int(btnRectangle) << int(txShadowed) << int(fmNone);
    QTest::addRow("SHAPE 0 capsule, TEXTSTYLE 2 raised")
            << 0 << 2 << 1 << int(btnCapsule) << int(txRaised) << int(fmGradient);
    // Only the low byte is read: 257, 259 and 256 act as 1, 3 and 0, giving oval, shadowed and no
    // frame.
    QTest::addRow("the low byte counts: 256 + 1")
            << 257 << 259 << 256 << int(btnOval) << int(txShadowed) << int(fmNone);
    // Both -1 for a missing row and ordinals past the last one give rectangle, lowered text and
    // gradient frame.
    QTest::addRow("missing rows give the new button's look")
            << -1 << -1 << -1 << int(btnRectangle) << int(txLowered) << int(fmGradient);
    QTest::addRow("beyond the ordinals: the new button's look")
            << 3 << 4 << 2 << int(btnRectangle) << int(txLowered) << int(fmGradient);
}
void TestScreenTexts::keyLookOrdinals()
{
    QFETCH(int, shape);
    QFETCH(int, textStyle);
    QFETCH(int, frameStyle);
    QFETCH(int, wantShape);
    QFETCH(int, wantText);
    QFETCH(int, wantFrame);
    TDsFancyButton key(QStringLiteral("1"));
    // Start from a look unlike the defaults, as a reload after a change would.
    key.effects()->setShape(btnCapsule);
    key.effects()->setTextStyle(txNone);
    key.effects()->setFrameStyle(fmNone);
    KeyLookSettings look;
    look.shape = shape;
    look.textStyle = textStyle;
    look.frameStyle = frameStyle;
    ApplyKeyLook(key, look);
    QCOMPARE(int(key.effects()->shape()), wantShape);
    QCOMPARE(int(key.effects()->textStyle()), wantText);
    QCOMPARE(int(key.effects()->frameStyle()), wantFrame);
}

void TestScreenTexts::keyLookColours_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("face");
    QTest::addColumn<int>("wantRadius");
    QTest::addColumn<int>("wantWidth");
    QTest::addRow("direct colour")
            << colour(10, 20, 30) << 20 << 5 << rgbColorValue(10, 20, 30) << 20 << 5;
    QTest::addRow("system colour") << qint32(clHighlight) << 0 << 14 << clHighlight << 0 << 14;
    QTest::addRow("missing rows: the new button's look") << -1 << -1 << -1 << clBtnFace << 6 << 4;
    // An unrecognised system colour falls back to clBtnFace, and radius 500 and width 1 come back
    // as 145 and 3 rather than as stored.
    QTest::addRow("unknown system colour")
            << qint32(0xFF0000FE) << 500 << 1 << clBtnFace << 145 << 3;
}
void TestScreenTexts::keyLookColours()
{
    QFETCH(int, stored);
    QFETCH(int, radius);
    QFETCH(int, width);
    QFETCH(quint32, face);
    QFETCH(int, wantRadius);
    QFETCH(int, wantWidth);
    TDsFancyButton key(QStringLiteral("1"));
    // Starting from clRed makes the fallback rows show that the face is actually reset.
    key.effects()->setFaceColor(clRed);
    KeyLookSettings look;
    look.faceColor = stored;
    look.cornerRadius = radius;
    look.frameWidth = width;
    ApplyKeyLook(key, look);
    QCOMPARE(key.effects()->faceColor(), face);
    QCOMPARE(key.effects()->cornerRadius(), wantRadius);
    QCOMPARE(key.effects()->frameWidth(), wantWidth);
}

void TestScreenTexts::windowsLookDressesEveryArea()
{
    // Type 2 is the left text shown in wwDBRichEdit2; markers.rtf also supplies each area's font.
    text(2, 3, fixture("markers.rtf"));
    // BKCOLOR3 colours the keypad area and booking screen, BKCOLOR4 the entry's base and BKCOLOR5
    // the clock, as the checks below expect.
    setting(QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("BKCOLOR3"), colour(1, 2, 3));
    setting(QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("BKCOLOR4"), colour(4, 5, 6));
    setting(QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("BKCOLOR5"), colour(7, 8, 9));
    // ZENTRABUTTONSETTINGS3 applies to all keys, ZENTRABUTTONOKSETTINGS3 to Ok and
    // ZENTRABUTTONCANCELSETTINGS3 to Ångra, as the checks on fancy[0], fancy[11] and fancy[9]
    // show.
    setting(QStringLiteral("ZENTRABUTTONSETTINGS3"), QStringLiteral("BKCOLOR6"), colour(200, 0, 0));
    setting(QStringLiteral("ZENTRABUTTONSETTINGS3"), QStringLiteral("SHAPE"), 1);
    setting(QStringLiteral("ZENTRABUTTONOKSETTINGS3"),
            QStringLiteral("BKCOLOR1"),
            colour(0, 150, 0));
    setting(QStringLiteral("ZENTRABUTTONOKSETTINGS3"), QStringLiteral("TEXTSTYLE"), 3);
    setting(QStringLiteral("ZENTRABUTTONCANCELSETTINGS3"), QStringLiteral("FRAMESTYLE"), 0);
    TForm1 &form = *m_form;
    form.LoadScreenTexts();

    const auto &fancy = form.keypad->fancyKeys();
    // Under the Windows look the custom-painted keys are shown and the plain ones hidden.
    QVERIFY(fancy[0]->isVisibleTo(&form));
    QVERIFY(!form.keypad->plainKeys()[0]->isVisibleTo(&form));
    QCOMPARE(form.keypadArea->palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(form.bookingScreen->palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(form.entryDisplay->palette().color(QPalette::Base), QColor(4, 5, 6));
    QCOMPARE(form.panKlocka->palette().color(QPalette::Window), QColor(7, 8, 9));
    QCOMPARE(form.messageBox->font().pointSizeF(), 20.0);
    QCOMPARE(form.messageBox->palette().color(QPalette::Text), QColor(255, 0, 0));
    QCOMPARE(form.entryDisplay->font().pointSizeF(), 48.0);
    QVERIFY(form.entryDisplay->font().bold());
    QCOMPARE(form.panKlocka->font().pointSizeF(), 14.0);
    QCOMPARE(form.prelBokList->font().pointSizeF(), 18.0);

    // Index 0 is the key 1, 9 is Ångra and 11 is Ok, matching the 36, 24 and 28 pt markers.
    TDsFancyButton *one = fancy[0], *undo = fancy[9], *ok = fancy[11];
    QCOMPARE(one->font().pointSizeF(), 36.0);
    QCOMPARE(one->effects()->faceColor(), rgbColorValue(200, 0, 0));
    QCOMPARE(one->effects()->shape(), btnOval);
    QCOMPARE(undo->font().pointSizeF(), 24.0);
    QCOMPARE(undo->effects()->frameStyle(), fmNone);
    QCOMPARE(ok->font().pointSizeF(), 28.0);
    QCOMPARE(ok->effects()->faceColor(), rgbColorValue(0, 150, 0));
    QCOMPARE(ok->effects()->textStyle(), txShadowed);
    // "Välj bokning" copies "Ok" but keeps its own size.
    QCOMPARE(form.DsFancyButton1->effects()->faceColor(), rgbColorValue(0, 150, 0));
    QCOMPARE(form.DsFancyButton1->effects()->textStyle(), txShadowed);
    QCOMPARE(form.DsFancyButton1->font().family(), ok->font().family());
    QVERIFY(form.DsFancyButton1->font().pointSizeF() != 28.0);
    // Loading leaves the left text's cursor at its start, and no message box was raised while
    // loading.
    QCOMPARE(form.wwDBRichEdit2->textCursor().position(), 0);
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestScreenTexts::styledLookShowsPlainKeysWithMarkerFonts()
{
    text(2, 3, fixture("markers.rtf"));
    setting(QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("BKCOLOR1"), colour(9, 9, 9));
    setting(QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("BKCOLOR3"), colour(1, 2, 3));
    setting(QStringLiteral("ZENTRABUTTONSETTINGS3"), QStringLiteral("SHAPE"), 1);
    // Any look other than Windows swaps in the plain keys; switchTo returning true confirms the
    // look exists.
    QVERIFY(VisualStyles::switchTo(QStringLiteral("Amethyst Kamri")));
    TForm1 &form = *m_form;
    form.LoadScreenTexts();

    QVERIFY(!form.keypad->fancyKeys()[0]->isVisibleTo(&form));
    const auto &plain = form.keypad->plainKeys();
    QVERIFY(plain[0]->isVisibleTo(&form));
    QCOMPARE(plain[0]->font().pointSizeF(), 36.0);
    QCOMPARE(plain[9]->font().pointSizeF(), 24.0);
    QCOMPARE(plain[11]->font().pointSizeF(), 28.0);
    // The style's colours, except the two text backgrounds.
    QCOMPARE(form.keypadArea->palette().color(QPalette::Window), resolveColor(clBtnFace));
    QCOMPARE(form.panKlocka->palette().color(QPalette::Window), resolveColor(clBtnFace));
    QCOMPARE(form.entryDisplay->palette().color(QPalette::Base), resolveColor(clWindow));
    QCOMPARE(form.wwDBRichEdit1->backgroundColor(), QColor(9, 9, 9));
    QCOMPARE(form.messageBox->font().pointSizeF(), 20.0);
    QCOMPARE(form.entryDisplay->font().pointSizeF(), 48.0);
    QCOMPARE(form.panKlocka->font().pointSizeF(), 14.0);
    QCOMPARE(form.prelBokList->font().pointSizeF(), 18.0);
    // No key look is read: the hidden custom-painted keys keep theirs.
    QCOMPARE(form.keypad->fancyKeys()[0]->effects()->shape(), btnRectangle);
}

void TestScreenTexts::clinicRowOrTheFirst_data()
{
    QTest::addColumn<QString>("clinic");
    QTest::addColumn<QString>("header");
    QTest::addRow("the clinic's own") << "3"
                                      << "Tre";
    // With no row for clinic 7, or with no clinic at all, the first row, clinic 1's, is shown
    // instead.
    QTest::addRow("no row for the clinic: the first") << "7"
                                                      << "Ett";
    QTest::addRow("no clinic: the first") << ""
                                          << "Ett";
}
void TestScreenTexts::clinicRowOrTheFirst()
{
    QFETCH(QString, clinic);
    QFETCH(QString, header);
    text(1, 1, rtfWithBody("Ett"));
    text(1, 3, rtfWithBody("Tre"));
    SetCurrentKlinikNr(clinic);
    m_form->LoadScreenTexts();
    QCOMPARE(m_form->wwDBRichEdit1->toPlainText(), header);
}

// Nothing stored at all: the areas keep the look's colours, the keys a new button's look, and
// the entry and message box a size for a touch screen.
void TestScreenTexts::missingRowsDrawTheDefaultLook()
{
    TForm1 &form = *m_form;
    form.LoadScreenTexts();
    // A default-constructed button is the reference for the new button's look, so the test does
    // not hard-code its colours.
    const TDsFancyButton reference;
    TDsFancyButton *one = form.keypad->fancyKeys()[0];
    QCOMPARE(one->effects()->faceColor(), reference.effects()->faceColor());
    QCOMPARE(one->effects()->cornerRadius(), reference.effects()->cornerRadius());
    QCOMPARE(form.keypadArea->palette().color(QPalette::Window),
             VisualStyles::activePalette().color(QPalette::Window));
    QCOMPARE(form.entryDisplay->font().pointSizeF(), 48.0);
    QCOMPARE(form.messageBox->font().pointSizeF(), 20.0);
    QVERIFY(form.wwDBRichEdit2->toPlainText().isEmpty());
}

void TestScreenTexts::reloadShowsAChangeWithoutRestart()
{
    text(2, 3, rtfWithBody("Gammal"));
    setting(QStringLiteral("ZENTRABUTTONSETTINGS3"), QStringLiteral("BKCOLOR6"), colour(1, 1, 1));
    m_form->LoadScreenTexts();
    // Both updates change every row; after the second load the new text and key colour show, so
    // LoadScreenTexts rereads the tables instead of keeping its first result.
    m_databases.exec(TestBackend::SQLite,
                     QStringLiteral("UPDATE ZENTRATEXTER SET RICHEDITTEXT = 'Ny'"));
    m_databases.exec(TestBackend::SQLite, QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 255"));
    m_form->LoadScreenTexts();
    QCOMPARE(m_form->wwDBRichEdit2->toPlainText(), QStringLiteral("Ny"));
    // The stored 255 is expected to read back as rgbColorValue(255, 0, 0).
    QCOMPARE(m_form->keypad->fancyKeys()[0]->effects()->faceColor(), rgbColorValue(255, 0, 0));
}

QTEST_MAIN(TestScreenTexts)
#include "test_screen_texts.moc"
