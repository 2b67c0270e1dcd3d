#pragma once

#include <QLoggingCategory>

// nuvo.speech: the synthesizer, its voice and the sound device; what is spoken is not logged.
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
