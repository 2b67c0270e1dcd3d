/*
 * Joins a SpeechEngine to an AudioOutput through a RenderWorker that runs on a separate thread.
 * Each queued text is posted to the worker along with the current group number. The worker emits
 * every piece and then a rendered signal, and these reach the Speaker on its own thread through
 * queued connections. Each interrupt bumps a shared atomic group counter, so pieces and ends from
 * an older group are dropped on both sides and the engine is told to stop at its next piece.
 * m_pending counts texts not yet rendered, and finished is emitted when it falls to zero.
 */
#include "speech/speaker.h"

#include "speech/audio_output.h"
#include "speech/speech_engine.h"
#include "speech/speech_log.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cmath>
#include <numbers>

namespace {

// Renders on its own thread; tells the speaker each piece and the end of each text.
class RenderWorker : public QObject
{
    Q_OBJECT
public:
    RenderWorker(SpeechEngine *engine, std::shared_ptr<std::atomic<quint64>> group)
        : m_engine(engine)
        , m_group(std::move(group))
    {}

    void render(quint64 group, const QString &text)
    {
        // A text queued before an interrupt is skipped without rendering. rendered is still
        // emitted for it, and onRendered ignores it because its group is old.
        if (group == m_group->load()) {
            // Returning false from the piece callback is how the engine is told to stop. The group
            // is checked on each piece because an interrupt can come in the middle of a text.
            const bool ok = m_engine->render(text, [this, group](const QByteArray &pcm) {
                if (group != m_group->load())
                    return false;
                emit piece(group, pcm);
                return true;
            });
            if (!ok)
                qCWarning(lcSpeech)
                        << "the synthesizer failed on a text of" << text.size() << "characters";
        }
        emit rendered(group);
    }

signals:
    void piece(quint64 group, const QByteArray &pcm);
    void rendered(quint64 group);

private:
    SpeechEngine *m_engine;
    std::shared_ptr<std::atomic<quint64>> m_group;
};

constexpr int kFallbackSampleRate = 22050;
// The end of a rendering that stopped is waited for this long at most when the kiosk closes.
constexpr int kStopWaitMilliseconds = 3000;

} // namespace

Speaker::Speaker(std::unique_ptr<SpeechEngine> engine, AudioOutput *output, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
    , m_output(output)
    , m_thread(new QThread)
    , m_group(std::make_shared<std::atomic<quint64>>(0))
{
    // The worker shares the group counter but does not own the engine. It is deleted with
    // deleteLater once the thread finishes.
    auto *worker = new RenderWorker(m_engine.get(), m_group);
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &RenderWorker::piece, this, &Speaker::onPiece);
    connect(worker, &RenderWorker::rendered, this, &Speaker::onRendered);
    m_worker = worker;
    m_thread->setObjectName(QStringLiteral("speech"));
    m_thread->start();
}

Speaker::~Speaker()
{
    // The group is bumped first so that a rendering in progress stops at its next piece and the
    // thread can finish within the wait.
    ++*m_group;
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(kStopWaitMilliseconds))) {
        // A rendering that does not stop keeps its engine: leaked rather than freed under it.
        qCWarning(lcSpeech) << "the synthesizer did not stop; left running";
        (void)m_engine.release();
        return;
    }
    delete m_thread;
}

void Speaker::setOutput(AudioOutput *output)
{
    interrupt();
    m_output = output;
}

bool Speaker::open(const QString &voice)
{
    if (m_engine->open(voice)) {
        qCInfo(lcSpeech).noquote() << "voice" << voice << "at" << m_engine->sampleRate() << "Hz";
        return true;
    }
    qCWarning(lcSpeech).noquote() << "no speech:" << m_engine->problem();
    return false;
}

bool Speaker::speechWorks() const
{
    return m_engine->isOpen();
}

bool Speaker::soundWorks() const
{
    return m_output && m_output->isAvailable();
}

QString Speaker::problem() const
{
    if (!speechWorks())
        return m_engine->problem();
    if (!soundWorks())
        return m_output ? m_output->problem() : QStringLiteral("no sound output");
    return {};
}

int Speaker::sampleRate() const
{
    return m_engine->isOpen() ? m_engine->sampleRate() : kFallbackSampleRate;
}

void Speaker::interrupt()
{
    ++*m_group;
    m_pending = 0;
    m_begun = false;
    m_soundStarted = false;
    if (m_output)
        m_output->stop();
}

void Speaker::say(const QStringList &texts)
{
    interrupt();
    for (const QString &text : texts)
        queue(text);
}

void Speaker::sayAfter(const QString &text)
{
    queue(text);
}

void Speaker::warn(const QString &text)
{
    interrupt();
    if (soundWorks()) {
        // The tone begins a sound of its own. onPiece then appends the text's pieces to it instead
        // of beginning another.
        m_output->begin(sampleRate());
        m_begun = true;
        m_output->write(tone(sampleRate()));
        m_soundStarted = true;
        emit soundStarted();
    }
    queue(text);
}

void Speaker::stop()
{
    interrupt();
}

void Speaker::queue(const QString &text)
{
    // Blank texts and texts that could not be heard are never queued. They do not raise m_pending
    // or emit textQueued.
    if (text.trimmed().isEmpty() || !speechWorks() || !soundWorks())
        return;
    ++m_pending;
    emit textQueued(text);
    const quint64 group = m_group->load();
    QMetaObject::invokeMethod(
            m_worker,
            [worker = static_cast<RenderWorker *>(m_worker), group, text] {
                worker->render(group, text);
            },
            Qt::QueuedConnection);
}

void Speaker::onPiece(quint64 group, const QByteArray &pcm)
{
    if (group != m_group->load() || !m_output)
        return;
    // The first piece after an interrupt begins a new sound on the output. Later pieces of the
    // same group append to it.
    if (!m_begun) {
        m_output->begin(sampleRate());
        m_begun = true;
    }
    m_output->write(pcm);
    if (!m_soundStarted) {
        m_soundStarted = true;
        emit soundStarted();
    }
}

void Speaker::onRendered(quint64 group)
{
    if (group != m_group->load() || m_pending == 0)
        return;
    if (--m_pending == 0)
        emit finished();
}

QByteArray Speaker::tone(int sampleRate)
{
    // 150 ms at 880 Hz, faded in and out so it does not click: heard, not startling.
    constexpr double kSeconds = 0.15;
    constexpr double kFrequency = 880;
    constexpr double kAmplitude = 0.3 * 32767;
    const int samples = int(kSeconds * sampleRate);
    // The fade lasts 10 ms. At 22050 Hz the tone is 3307 samples, with 220 fading in and 220
    // fading out.
    const int fade = sampleRate / 100;
    QByteArray pcm(samples * 2, '\0');
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < samples; ++i) {
        // The envelope rises from 0 over the first fade samples, holds at 1, and reaches 0 again
        // at the last sample.
        const double envelope = std::min({1.0, double(i) / fade, double(samples - 1 - i) / fade});
        out[i] = qint16(kAmplitude * envelope
                        * std::sin(2 * std::numbers::pi * kFrequency * i / sampleRate));
    }
    return pcm;
}

#include "speaker.moc"
