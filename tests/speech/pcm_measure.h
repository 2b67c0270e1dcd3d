#pragma once

#include <QByteArray>

#include <cmath>

// What a piece of mono 16-bit PCM sounds like, measured: how long, how loud, how much of it is
// voiced rather than silence.
struct PcmMeasure
{
    double seconds = 0;
    double rms = 0;         // root mean square, 0 to 32767
    double voicedShare = 0; // share of 10 ms frames louder than a whisper
};

inline PcmMeasure MeasurePcm(const QByteArray &pcm, int sampleRate)
{
    PcmMeasure m;
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    if (count == 0 || sampleRate <= 0)
        return m;
    m.seconds = double(count) / sampleRate;
    const qsizetype frame = sampleRate / 100;
    double total = 0;
    qsizetype frames = 0;
    qsizetype voiced = 0;
    for (qsizetype start = 0; start + frame <= count; start += frame) {
        double energy = 0;
        for (qsizetype i = start; i < start + frame; ++i)
            energy += double(samples[i]) * samples[i];
        total += energy;
        ++frames;
        if (std::sqrt(energy / frame) > 300)
            ++voiced;
    }
    m.rms = std::sqrt(total / double(count));
    m.voicedShare = frames ? double(voiced) / frames : 0;
    return m;
}
