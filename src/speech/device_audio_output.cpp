/*
 * Plays PCM through a QAudioSink in push mode. write queues bytes in m_waiting, and feed hands the
 * sink as much as it has room for; a 10 ms timer keeps calling feed until the queue is empty.
 * chooseDevice runs at construction and whenever the list of outputs changes. It takes the first
 * device whose description matches the headset pattern, or else the default output, and a change
 * of device stops playback and drops the sink. begin must come before write: stop clears the queue
 * and the sink's buffer and forgets the sink's I/O device, and after that write does nothing.
 */
#include "speech/device_audio_output.h"

#include "speech/speech_log.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

namespace {

// The device's buffer is topped up this often; well inside its own length.
constexpr int kFeedMilliseconds = 10;

QAudioFormat monoPcm(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

DeviceAudioOutput::DeviceAudioOutput(const QRegularExpression &headsetPattern, QObject *parent)
    : AudioOutput(parent)
    , m_headsetPattern(headsetPattern)
    , m_devices(new QMediaDevices(this))
    , m_feeder(new QTimer(this))
{
    m_feeder->setInterval(kFeedMilliseconds);
    connect(m_feeder, &QTimer::timeout, this, &DeviceAudioOutput::feed);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        chooseDevice();
        emit availabilityChanged();
    });
    chooseDevice();
}

DeviceAudioOutput::~DeviceAudioOutput()
{
    stop();
}

QRegularExpression DeviceAudioOutput::defaultHeadsetPattern()
{
    return QRegularExpression(QStringLiteral("head(set|phone)|hörlur"),
                              QRegularExpression::CaseInsensitiveOption);
}

QString DeviceAudioOutput::problem() const
{
    return isAvailable() ? QString() : QStringLiteral("the audio system lists no output device");
}

void DeviceAudioOutput::chooseDevice()
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    QAudioDevice chosen = QMediaDevices::defaultAudioOutput();
    m_private = false;
    for (const QAudioDevice &device : outputs) {
        // An invalid pattern matches nothing. The default output is then kept and m_private stays
        // false.
        if (m_headsetPattern.isValid() && m_headsetPattern.match(device.description()).hasMatch()) {
            chosen = device;
            m_private = true;
            break;
        }
    }
    // Only a change of device id rebuilds anything. A list change that leaves the choice alone
    // keeps the current sound playing.
    if (chosen.id() != m_device.id()) {
        stop();
        m_sink.reset();
        m_device = chosen;
        qCInfo(lcSpeech).noquote()
                << "sound output:"
                << (m_device.isNull() ? QStringLiteral("none") : m_device.description())
                << (m_private ? "(headset)" : "");
    }
}

void DeviceAudioOutput::begin(int sampleRate)
{
    stop();
    if (m_device.isNull())
        return;
    // The sink's format is fixed when it is made. So it is kept across sounds at the same rate and
    // made anew only for a new device or a new rate.
    if (!m_sink || sampleRate != m_sampleRate) {
        m_sink = std::make_unique<QAudioSink>(m_device, monoPcm(sampleRate));
        m_sampleRate = sampleRate;
    }
    m_io = m_sink->start();
    if (!m_io)
        qCWarning(lcSpeech) << "the sound device did not start:" << m_sink->error();
}

void DeviceAudioOutput::write(const QByteArray &pcm)
{
    if (!m_io)
        return;
    m_waiting.append(pcm);
    feed();
    if (!m_waiting.isEmpty() && !m_feeder->isActive())
        m_feeder->start();
}

void DeviceAudioOutput::feed()
{
    if (!m_io || !m_sink) {
        m_feeder->stop();
        return;
    }
    // The write never exceeds the room the sink has now. With 4000 bytes waiting and 1500 free,
    // 1500 are sent and 2500 wait for the next tick.
    const qint64 room = qMin<qint64>(m_sink->bytesFree(), m_waiting.size());
    if (room > 0) {
        const qint64 written = m_io->write(m_waiting.constData(), room);
        if (written > 0)
            m_waiting.remove(0, written);
    }
    if (m_waiting.isEmpty())
        m_feeder->stop();
}

void DeviceAudioOutput::stop()
{
    m_feeder->stop();
    m_waiting.clear();
    if (m_sink)
        m_sink->reset();
    m_io = nullptr;
}
