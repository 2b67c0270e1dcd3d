#include "speech/espeak_engine.h"

#include <espeak-ng/speak_lib.h>

#include <QMutex>
#include <QMutexLocker>

namespace {

// Pieces of about 40 ms: the first reaches the sound device soon after the text is given.
constexpr int kPieceMilliseconds = 40;
// A little slower than the library's 175 words a minute: read to someone who cannot reread.
constexpr int kWordsPerMinute = 160;

QMutex &libraryLock()
{
    static QMutex lock;
    return lock;
}

struct Library
{
    bool initialised = false;
    int sampleRate = 0;
    QString loadedVoice;
    QString problem;
};

Library &library()
{
    static Library state;
    return state;
}

struct Rendering
{
    const SpeechEngine::PieceSink *piece = nullptr;
    bool stopped = false;
};

int onSynth(short *samples, int count, espeak_EVENT *events)
{
    auto *rendering = events ? static_cast<Rendering *>(events->user_data) : nullptr;
    if (!rendering || !samples || count <= 0)
        return 0;
    const QByteArray pcm(reinterpret_cast<const char *>(samples), qsizetype(count) * 2);
    if (!(*rendering->piece)(pcm)) {
        rendering->stopped = true;
        return 1; // the library stops rendering this text
    }
    return 0;
}

bool initialiseLibrary(Library &state)
{
    if (state.initialised)
        return true;
    // The default data folder of the installed package; DONT_EXIT: a missing one is an error
    // we report, not the end of the process.
    const int rate = espeak_Initialize(
            AUDIO_OUTPUT_SYNCHRONOUS, kPieceMilliseconds, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        state.problem = QStringLiteral("espeak-ng could not start (is espeak-ng-data installed?)");
        return false;
    }
    espeak_SetSynthCallback(&onSynth);
    espeak_SetParameter(espeakRATE, kWordsPerMinute, 0);
    state.sampleRate = rate;
    state.initialised = true;
    return true;
}

bool loadVoice(Library &state, const QString &voice)
{
    if (state.loadedVoice == voice)
        return true;
    if (espeak_SetVoiceByName(voice.toUtf8().constData()) != EE_OK)
        return false;
    state.loadedVoice = voice;
    return true;
}

} // namespace

bool EspeakEngine::open(const QString &voice)
{
    QMutexLocker locker(&libraryLock());
    Library &state = library();
    m_open = false;
    if (!initialiseLibrary(state)) {
        m_problem = state.problem;
        return false;
    }
    if (!loadVoice(state, voice)) {
        m_problem = QStringLiteral("espeak-ng has no voice \"%1\"").arg(voice);
        return false;
    }
    m_voice = voice;
    m_sampleRate = state.sampleRate;
    m_problem.clear();
    m_open = true;
    return true;
}

bool EspeakEngine::render(const QString &text, const PieceSink &piece)
{
    if (!m_open)
        return false;
    QMutexLocker locker(&libraryLock());
    if (!loadVoice(library(), m_voice))
        return false;
    Rendering rendering{&piece};
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR result = espeak_Synth(utf8.constData(),
                                             size_t(utf8.size()) + 1,
                                             0,
                                             POS_CHARACTER,
                                             0,
                                             espeakCHARS_UTF8,
                                             nullptr,
                                             &rendering);
    return result == EE_OK || rendering.stopped;
}
