// From a key of the hardware keypad to the first sample of speech handed to the sound output,
// through the kiosk's window as it runs (event filter, keypad, speaker thread, espeak-ng),
// against espeak-ng's own command-line synthesis of the same text (a process, as a script would
// call it); the synthesizer called directly on the window's thread, the least any path takes, as
// a footnote.
#include "common/bench_util.h"

#include "controls/rich_text_view.h"
#include "kiosk/accessible_kiosk.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/main_window.h"
#include "speech/audio_output.h"
#include "speech/espeak_engine.h"
#include "speech/speaker.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

constexpr int kRuns = 31;
constexpr double kGoalMs = 150;

// A sound output that notes when the first sample of a sound reaches it.
class TimingOutput : public AudioOutput
{
public:
    bool isAvailable() const override { return true; }
    QString problem() const override { return {}; }
    QString deviceName() const override { return QStringLiteral("timing"); }
    bool isPrivate() const override { return false; }
    void begin(int) override {}
    void write(const QByteArray &) override
    {
        if (!firstSample)
            firstSample = clock.nsecsElapsed() / 1e6;
    }
    void stop() override {}

    QElapsedTimer clock;
    std::optional<double> firstSample;
};

bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The kiosk's path: the key event into the window, the first sample out. `firstSaid` gets the
// first text that went to the synthesizer, for the baselines to say the same.
double kioskKeyToFirstSample(
        TForm1 &form, TimingOutput &output, int key, const QString &text, QString *firstSaid)
{
    form.keypad->setEntry(QString());
    output.firstSample.reset();
    Speaker *speaker = form.accessible->speaker();
    QString first;
    const QMetaObject::Connection queued
            = QObject::connect(speaker, &Speaker::textQueued, speaker, [&](const QString &said) {
                  if (first.isEmpty())
                      first = said;
              });
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeypadModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeypadModifier, text);
    static quint64 timestamp = 0;
    press.setTimestamp(++timestamp);
    release.setTimestamp(timestamp);
    output.clock.start();
    QApplication::sendEvent(form.entryDisplay, &press);
    QApplication::sendEvent(form.entryDisplay, &release);
    if (!waitFor([&] { return output.firstSample.has_value(); }, 5000))
        qFatal("no speech within 5 s of the key");
    const double ms = *output.firstSample;
    QObject::disconnect(queued);
    speaker->stop();
    waitFor([&] { return !speaker->isSpeaking(); }, 200);
    *firstSaid = first;
    return ms;
}

// espeak-ng's command line writing WAV to its standard output: the first sample after the
// 44-byte header.
double commandLineFirstSample(const QString &text)
{
    QProcess process;
    QByteArray read;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("espeak-ng"),
                  {QStringLiteral("-v"), QStringLiteral("sv"), QStringLiteral("--stdout"), text});
    while (read.size() < 46 && process.waitForReadyRead(5000))
        read += process.readAllStandardOutput();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (read.size() < 46)
        qFatal("espeak-ng gave no sound");
    process.kill();
    process.waitForFinished(2000);
    return ms;
}

// The synthesizer alone, on this thread, its voice loaded: until its first piece.
double libraryFirstSample(EspeakEngine &engine, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    double ms = -1;
    engine.render(text, [&](const QByteArray &) {
        ms = clock.nsecsElapsed() / 1e6;
        return false;
    });
    return ms;
}

void printLine(const char *what, double ours, double baseline, const char *goal, bool met)
{
    std::printf("%-44s ours %10.3f ms   baseline %10.3f ms   ratio %.2fx   (goal: %s)  %s\n",
                what,
                ours,
                baseline,
                ours / baseline,
                goal,
                met ? "met" : "NOT MET");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false"));

    TForm1 form;
    form.setGeometry(0, 0, 1280, 1024);
    form.show();
    form.activateWindow();
    waitFor([&] { return form.isActiveWindow(); }, 2000);
    form.entryDisplay->setFocus();
    const QString instructions = QStringLiteral(
            "Välkommen till Vårdcentralen Norrby. Anmäl din ankomst här. Knappa in ditt "
            "personnummer och tryck Ok.");
    form.wwDBRichEdit1->setPlainText(QString());
    form.wwDBRichEdit2->setPlainText(instructions);
    TimingOutput output;
    form.accessible->useOutput(&output);
    if (!form.accessible->speaker()->open(QStringLiteral("sv")))
        qFatal("no Swedish voice: %s", qPrintable(form.accessible->speaker()->problem()));
    form.accessible->turnSpeechOn(AccessibleKiosk::Activation::Setting);
    EspeakEngine bare;
    bare.open(QStringLiteral("sv"));

    struct Case
    {
        const char *name;
        int key;
        QString keyText;
    };
    const QList<Case> cases = {
            {"digit key 5", Qt::Key_5, QStringLiteral("5")},
            {"speech key, the idle instructions", Qt::Key_Asterisk, QStringLiteral("*")},
    };
    for (const Case &c : cases) {
        QList<double> ours, cli, library;
        QString said;
        for (int i = 0; i < kRuns; ++i) {
            ours << kioskKeyToFirstSample(form, output, c.key, c.keyText, &said);
            cli << commandLineFirstSample(said);
            library << libraryFirstSample(bare, said);
        }
        const double o = percentile(ours, 0.5), b = percentile(cli, 0.5),
                     l = percentile(library, 0.5);
        std::printf("%s (\"%s\"): key to first sample, median of %d; 95th percentile ours %.3f "
                    "ms\n",
                    c.name,
                    qPrintable(said.left(40)),
                    kRuns,
                    percentile(ours, 0.95));
        const QByteArray vsCli = QByteArray(c.name) + " vs espeak-ng --stdout";
        printLine(vsCli.constData(), o, b, "under 150 ms", o < kGoalMs);
        // Not a path the kiosk can take: the window would wait for the synthesizer.
        std::printf("  footnote: the library called on the window's thread %.3f ms; the key's "
                    "handling and the speech thread's hand-overs add %.3f ms\n",
                    l,
                    o - l);
    }
    return 0;
}
