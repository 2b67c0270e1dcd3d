#pragma once

#include "speech/speech_engine.h"

// espeak-ng rendering into our own buffers (its synchronous mode): it plays nothing itself, so
// the kiosk decides where the sound goes. The library keeps one state for the whole process:
// every engine shares it, one rendering at a time.
class EspeakEngine : public SpeechEngine
{
public:
    // Swedish: the kiosk's texts are Swedish unless a language file says otherwise.
    static constexpr const char *kDefaultVoice = "sv";

    bool open(const QString &voice) override;
    bool isOpen() const override { return m_open; }
    QString problem() const override { return m_problem; }
    int sampleRate() const override { return m_sampleRate; }
    bool render(const QString &text, const PieceSink &piece) override;

private:
    bool m_open = false;
    QString m_voice;
    QString m_problem;
    int m_sampleRate = 0;
};
