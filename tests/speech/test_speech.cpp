/*
 * Tests the speech layer by rendering text through an EspeakEngine-driven Speaker into a
 * FileAudioSink over an in-memory buffer, then measuring the captured PCM with MeasurePcm for
 * length, loudness and voiced share. SpeakerIntoBuffer builds the buffer, sink and speaker in that
 * order, and each test opens a voice before saying anything and then waits for the finished
 * signal. A WAV test reads a header back from a temporary file. Data-driven tests cover the pure
 * text helpers, the mapping of keypad keys to actions, and KeyHold's timing of a held key against
 * a clock the test sets.
 */
#include "pcm_measure.h"

#include "speech/espeak_engine.h"
#include "speech/file_audio_sink.h"
#include "speech/keypad_keys.h"
#include "speech/speaker.h"
#include "speech/spoken_texts.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// The long text of the render test, and the one the interrupt test cuts short.
const QString kIdleInstructions = QStringLiteral(
        "Välkommen till Tandvårdskliniken! Knappa in ditt personnummer och tryck på Ok.");
// Kept as shown on screen, with a line break and a trailing blank, so rendering is tested on raw
// greeting text.
const QString kGreeting = QStringLiteral(
        "Hejsan!\nDu har tid hos Dr Test kl 10:00. Sitt ner det blir snart din tur. ");

// A speaker whose sound goes into a buffer.
struct SpeakerIntoBuffer
{
    SpeakerIntoBuffer()
    {
        // The buffer must be open for writing before the sink writes into it.
        buffer.open(QIODevice::WriteOnly);
        sink = std::make_unique<FileAudioSink>(&buffer, FileAudioSink::Format::RawPcm);
        // The speaker gets only a raw pointer to the sink, so the sink must outlive it.
        speaker = std::make_unique<Speaker>(std::make_unique<EspeakEngine>(), sink.get());
    }
    // Everything asked was rendered, within a bound.
    bool waitUntilSaid()
    {
        // The spy exists before isSpeaking() is checked. If nothing is being spoken the result is
        // true at once; otherwise up to 20 s of event loop run until finished is emitted.
        QSignalSpy finished(speaker.get(), &Speaker::finished);
        return !speaker->isSpeaking() || finished.wait(20000);
    }
    QByteArray sound(qsizetype index) const
    {
        // Each recorded sound gives its offset and byte length within the one shared buffer; index
        // must be below sounds().size().
        const FileAudioSink::Sound s = sink->sounds().at(index);
        return buffer.data().mid(s.offset, s.bytes);
    }

    // Members are destroyed in reverse order, so the speaker goes first, then the sink, then the
    // buffer it writes to.
    QBuffer buffer;
    std::unique_ptr<FileAudioSink> sink;
    std::unique_ptr<Speaker> speaker;
};

} // namespace

class TestSpeech : public QObject
{
    Q_OBJECT
private slots:
    void realVoiceRendersSpeech_data();
    void realVoiceRendersSpeech();
    void aNewTextInterruptsTheOneSpoken();
    void warningIsAToneThenWords();
    void missingVoiceIsReported();
    void wavFileHasItsLength();
    void spokenTexts_data();
    void spokenTexts();
    void greetingWithoutName_data();
    void greetingWithoutName();
    void keypadKeys_data();
    void keypadKeys();
    void heldKey_data();
    void heldKey();
};

// The instructions and a greeting through the Swedish voice: as long as a person takes to say
// them, and voiced, not silence.
void TestSpeech::realVoiceRendersSpeech_data()
{
    QTest::addColumn<QString>("text");
    // Bounds on the rendered length in seconds, inclusive at both ends.
    QTest::addColumn<double>("minSeconds");
    QTest::addColumn<double>("maxSeconds");
    QTest::addRow("idle instructions") << kIdleInstructions << 3.0 << 12.0;
    QTest::addRow("greeting") << kGreeting << 2.5 << 10.0;
    // Even a single digit must render as at least 0.2 s of sound.
    QTest::addRow("one digit") << QStringLiteral("5") << 0.2 << 1.5;
}

void TestSpeech::realVoiceRendersSpeech()
{
    QFETCH(QString, text);
    QFETCH(double, minSeconds);
    QFETCH(double, maxSeconds);
    SpeakerIntoBuffer s;
    // On failure the speaker's problem text is printed.
    QVERIFY2(s.speaker->open(QStringLiteral("sv")), qPrintable(s.speaker->problem()));
    s.speaker->say(text);
    QVERIFY(s.waitUntilSaid());
    // One say() is expected to yield exactly one recorded sound.
    QCOMPARE(s.sink->sounds().size(), 1);
    // The sample rate comes from the sink's record of the sound rather than being assumed.
    const PcmMeasure m = MeasurePcm(s.sound(0), s.sink->sounds().at(0).sampleRate);
    QVERIFY2(m.seconds >= minSeconds && m.seconds <= maxSeconds,
             qPrintable(QString::number(m.seconds)));
    // RMS above 1000 on the 0 to 32767 scale, and more than 40% of 10 ms frames above RMS 300 as
    // MeasurePcm counts them.
    QVERIFY2(m.rms > 1000, qPrintable(QString::number(m.rms)));
    QVERIFY2(m.voicedShare > 0.4, qPrintable(QString::number(m.voicedShare)));
}

// A key pressed while the instructions are read: the instructions stop where they were and the
// key's word is said at once. The key comes as the first sound of the instructions arrives, so
// the check holds however far the synthesizer has rendered ahead.
void TestSpeech::aNewTextInterruptsTheOneSpoken()
{
    // A first, uninterrupted render of the whole instructions gives the reference byte count.
    SpeakerIntoBuffer whole;
    QVERIFY(whole.speaker->open(QStringLiteral("sv")));
    whole.speaker->say(kIdleInstructions);
    QVERIFY(whole.waitUntilSaid());
    const qint64 wholeBytes = whole.sink->sounds().at(0).bytes;

    SpeakerIntoBuffer s;
    QVERIFY(s.speaker->open(QStringLiteral("sv")));
    // -1 marks that the key has not yet come. The lambda acts only on the first soundStarted,
    // because saying the key's word starts another sound that would otherwise trigger it again.
    qint64 heardBeforeKey = -1;
    connect(s.speaker.get(), &Speaker::soundStarted, this, [&] {
        if (heardBeforeKey >= 0)
            return;
        // Bytes of the instructions recorded at the moment their first sound starts.
        heardBeforeKey = s.sink->sounds().at(0).bytes;
        s.speaker->say(QStringLiteral("Ångra"));
    });
    s.speaker->say(kIdleInstructions);
    // Polls events for up to 5 s until the lambda has run.
    QTRY_VERIFY_WITH_TIMEOUT(heardBeforeKey >= 0, 5000);
    QVERIFY(s.waitUntilSaid());
    QCoreApplication::processEvents(); // pieces of the old text still on their way are dropped
    // One truncated sound for the instructions and one for the key's word.
    QCOMPARE(s.sink->sounds().size(), 2);
    // The first sound has not grown since the key, so nothing of the old text was appended after
    // the interruption.
    QCOMPARE(s.sink->sounds().at(0).bytes, heardBeforeKey);
    // Less than half of the full render, as a sign the cut came early.
    QVERIFY2(heardBeforeKey < wholeBytes / 2,
             qPrintable(QStringLiteral("%1 of %2").arg(heardBeforeKey).arg(wholeBytes)));
    const PcmMeasure word = MeasurePcm(s.sound(1), s.sink->sounds().at(1).sampleRate);
    QVERIFY(word.seconds > 0.2 && word.seconds < 2);
    QVERIFY(word.rms > 1000);
}

// Five seconds before the screen is cleared: a tone, then the seconds in words, as one sound.
void TestSpeech::warningIsAToneThenWords()
{
    SpeakerIntoBuffer s;
    QVERIFY(s.speaker->open(QStringLiteral("sv")));
    // SpokenSeconds(5) gives "5 sekunder", as the data of spokenTexts checks.
    s.speaker->warn(SpokenSeconds(5));
    QVERIFY(s.waitUntilSaid());
    QCOMPARE(s.sink->sounds().size(), 1);
    const int rate = s.sink->sounds().at(0).sampleRate;
    // The tone is built at the sound's own rate, so its bytes can be compared exactly with the
    // start of the sound.
    const QByteArray tone = Speaker::tone(rate);
    const QByteArray sound = s.sound(0);
    QVERIFY(sound.startsWith(tone));
    const PcmMeasure toneOnly = MeasurePcm(tone, rate);
    QVERIFY(toneOnly.seconds > 0.1 && toneOnly.rms > 3000);
    // Everything after the tone's bytes is measured on its own as the words.
    const PcmMeasure words = MeasurePcm(sound.mid(tone.size()), rate);
    QVERIFY2(words.seconds > 0.5 && words.rms > 1000, qPrintable(QString::number(words.seconds)));
}

// A voice that is not installed: said so, and nothing is rendered or played.
void TestSpeech::missingVoiceIsReported()
{
    SpeakerIntoBuffer s;
    // Opening a voice that is not installed fails, and problem() must name that voice.
    QVERIFY(!s.speaker->open(QStringLiteral("xx-no-such-voice")));
    QVERIFY(!s.speaker->speechWorks());
    QVERIFY2(s.speaker->problem().contains(QStringLiteral("xx-no-such-voice")),
             qPrintable(s.speaker->problem()));
    // Saying after a failed open neither starts speech nor writes any PCM.
    s.speaker->say(kGreeting);
    QVERIFY(!s.speaker->isSpeaking());
    QCOMPARE(s.sink->pcmBytes(), 0);
}

// The sound file staff can play afterwards: a WAV header that states what follows it.
void TestSpeech::wavFileHasItsLength()
{
    // The directory and the file in it are removed when the test returns.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("said.wav")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    {
        FileAudioSink sink(&file, FileAudioSink::Format::Wav);
        Speaker speaker(std::make_unique<EspeakEngine>(), &sink);
        QVERIFY(speaker.open(QStringLiteral("sv")));
        QSignalSpy finished(&speaker, &Speaker::finished);
        speaker.say(QStringLiteral("Tack"));
        QVERIFY(finished.wait(10000));
        sink.finish();
    }
    // Written and read through the same handle, so it is rewound to read from the start.
    file.seek(0);
    const QByteArray wav = file.readAll();
    QVERIFY(wav.startsWith("RIFF"));
    // Bytes 8 to 15 of a WAV file hold the form type and the first chunk id.
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // In the 44-byte canonical WAV header, the little-endian data chunk size sits at offset 40; it
    // must equal every byte after the header.
    const quint32 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    QCOMPARE(qsizetype(dataBytes), wav.size() - 44);
    // "Tack" must produce more than 4000 bytes of samples.
    QVERIFY(dataBytes > 4000);
}

void TestSpeech::spokenTexts_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("expected");
    // Digits are said one by one with blanks between; an empty string stays empty.
    QTest::addRow("digits one by one")
            << SpokenDigits(QStringLiteral("1945")) << QStringLiteral("1 9 4 5");
    QTest::addRow("no digits") << SpokenDigits(QString()) << QString();
    QTest::addRow("seconds") << SpokenSeconds(5) << QStringLiteral("5 sekunder");
    // One second takes the singular "sekund".
    QTest::addRow("one second") << SpokenSeconds(1) << QStringLiteral("1 sekund");
    // Each line break becomes a sentence pause: "Hejsan!" keeps its own mark, "Dr Test" gains a
    // full stop, the blank line and the double blank collapse, and the last line gets no stop.
    QTest::addRow("lines become pauses")
            << SpeakableText(QStringLiteral("Hejsan!\nDu har tid  hos Dr Test\n\nDenna text"))
            << QStringLiteral("Hejsan! Du har tid hos Dr Test. Denna text");
    // Items are numbered from 1 with ": "; the join with '|' only lets the list be compared as one
    // string.
    QTest::addRow("list items numbered")
            << SpokenListItems(
                       {QStringLiteral("Måndagen kl: 08:30"), QStringLiteral("Tisdagen kl: 09:00")})
                       .join(QLatin1Char('|'))
            << QStringLiteral("1: Måndagen kl: 08:30|2: Tisdagen kl: 09:00");
}

void TestSpeech::spokenTexts()
{
    QFETCH(QString, said);
    QFETCH(QString, expected);
    QCOMPARE(said, expected);
}

// Only the name between "Hejsan" and "!" is dropped, even a name of two words. Line endings,
// whether \n or \r, stay as they were, and texts without a named greeting pass unchanged.
void TestSpeech::greetingWithoutName_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saidAloud");
    QTest::addRow("on time") << QStringLiteral("Hejsan Greta!\nDu har tid hos Dr Test kl 10:00. ")
                             << QStringLiteral("Hejsan!\nDu har tid hos Dr Test kl 10:00. ");
    QTest::addRow("a name with a blank") << QStringLiteral("Hejsan Anna Lena!\nDu är lite sen. ")
                                         << QStringLiteral("Hejsan!\nDu är lite sen. ");
    QTest::addRow("not a patient, nothing to leave out")
            << QStringLiteral("Hejsan!\nDu är antagligen inte patient här")
            << QStringLiteral("Hejsan!\nDu är antagligen inte patient här");
    QTest::addRow("no greeting") << QStringLiteral("Din inmatning var felaktig.\nTryck på Ångra")
                                 << QStringLiteral("Din inmatning var felaktig.\nTryck på Ångra");
    QTest::addRow("the name alone") << QStringLiteral("Hejsan Greta!") << QStringLiteral("Hejsan!");
    QTest::addRow("lines ended as the answer is made")
            << QStringLiteral("Hejsan Greta!\rDu har tid hos Dr Test kl 10:00.\r")
            << QStringLiteral("Hejsan!\rDu har tid hos Dr Test kl 10:00.\r");
}

void TestSpeech::greetingWithoutName()
{
    QFETCH(QString, shown);
    QFETCH(QString, saidAloud);
    QCOMPARE(WithoutPatientName(shown), saidAloud);
}

void TestSpeech::keypadKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("digit");
    // Keypad keys carry KeypadModifier; without Num Lock the keypad 5 arrives as Key_Clear and 0
    // as Key_Insert, and both still map to digits.
    const int kp = Qt::KeypadModifier;
    QTest::addRow("5") << int(Qt::Key_5) << kp << int(KeypadAction::Digit) << QStringLiteral("5");
    QTest::addRow("5 without Num Lock")
            << int(Qt::Key_Clear) << kp << int(KeypadAction::Digit) << QStringLiteral("5");
    QTest::addRow("0 without Num Lock")
            << int(Qt::Key_Insert) << kp << int(KeypadAction::Digit) << QStringLiteral("0");
    QTest::addRow("Enter") << int(Qt::Key_Enter) << kp << int(KeypadAction::Ok) << QString();
    QTest::addRow("Backspace") << int(Qt::Key_Backspace) << kp << int(KeypadAction::Undo)
                               << QString();
    QTest::addRow("Delete") << int(Qt::Key_Delete) << kp << int(KeypadAction::Undo) << QString();
    QTest::addRow("+") << int(Qt::Key_Plus) << kp << int(KeypadAction::MoreTime) << QString();
    QTest::addRow("*") << int(Qt::Key_Asterisk) << kp << int(KeypadAction::SpeechKey) << QString();
    QTest::addRow("/") << int(Qt::Key_Slash) << kp << int(KeypadAction::StopSpeech) << QString();
    QTest::addRow("-") << int(Qt::Key_Minus) << kp << int(KeypadAction::HighContrast) << QString();
    // The same key without the keypad modifier maps to no action.
    QTest::addRow("5 of the main keyboard")
            << int(Qt::Key_5) << 0 << int(KeypadAction::None) << QString();
    QTest::addRow("F1 is staff's") << int(Qt::Key_F1) << kp << int(KeypadAction::None) << QString();
}

void TestSpeech::keypadKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, action);
    QFETCH(QString, digit);
    const KeypadKey k = KeypadKeyOf(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(int(k.action), action);
    // Keys without a digit are expected to give a null digit, compared here as a null QString.
    QCOMPARE(k.digit.isNull() ? QString() : QString(k.digit), digit);
}

// Presses and releases with the time each comes at: a repeat carries the hold on, a real
// release or another key ends it, and a hold is answered once.
void TestSpeech::heldKey_data()
{
    // "ur" is a release flagged as auto-repeat, as the window system sends it before each repeat.
    QTest::addColumn<QString>("events");  // p=press r=repeat u=release o=other key, @ms
    QTest::addColumn<QString>("answers"); // the events answered, by index
    // Held from 0, the repeat at 2000 (index 4) reaches the 2000 ms hold and is answered; the one
    // at 2030 is not answered again.
    QTest::addRow("held two seconds")
            << QStringLiteral("p@0 r@500 r@1000 r@1500 r@2000 r@2030") << QStringLiteral("4");
    // The release at 900 ends the hold; from the new press at 1000, the repeat at 2100 is only
    // 1100 ms on, so nothing is answered.
    QTest::addRow("released early")
            << QStringLiteral("p@0 r@500 u@900 p@1000 r@1500 r@2100") << QString();
    // Auto-repeat releases do not end the hold, so the repeat at 2000 (index 4) is answered.
    QTest::addRow("window system's release before each repeat")
            << QStringLiteral("p@0 ur@500 r@500 ur@2000 r@2000") << QStringLiteral("4");
    // Key '8' at 1500 ends the hold on '5', so the repeat at 2100 is not answered.
    QTest::addRow("another key breaks it")
            << QStringLiteral("p@0 r@1000 o@1500 r@2100") << QString();
    // Answered at 2000 (index 1) and not again at 4500.
    QTest::addRow("held on: answered once")
            << QStringLiteral("p@0 r@2000 r@2100 r@4500") << QStringLiteral("1");
    // Released at 2100 and pressed anew at 3000; the repeat at 5000, 2000 ms later, is answered at
    // index 4.
    QTest::addRow("pressed again later")
            << QStringLiteral("p@0 r@2000 u@2100 p@3000 r@5000") << QStringLiteral("1 4");
}

void TestSpeech::heldKey()
{
    QFETCH(QString, events);
    QFETCH(QString, answers);
    qint64 now = 0;
    // Key '5' must be held 2000 ms; the clock reads now, so the test sets each event's time.
    KeyHold hold('5', 2000, [&now] { return now; });
    QStringList answered;
    const QStringList list = events.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString kind = list[i].section(QLatin1Char('@'), 0, 0);
        // The clock is moved to the event's time before the event is handed over.
        now = list[i].section(QLatin1Char('@'), 1).toLongLong();
        bool done = false;
        if (kind == QLatin1String("p"))
            done = hold.pressed('5', false);
        else if (kind == QLatin1String("r"))
            done = hold.pressed('5', true);
        else if (kind == QLatin1String("u"))
            hold.released('5', false);
        else if (kind == QLatin1String("ur"))
            hold.released('5', true);
        else if (kind == QLatin1String("o"))
            done = hold.pressed('8', false);
        // Only presses can be answered; releases leave done false.
        if (done)
            answered << QString::number(i);
    }
    QCOMPARE(answered.join(QLatin1Char(' ')), answers);
}

QTEST_GUILESS_MAIN(TestSpeech)
#include "test_speech.moc"
