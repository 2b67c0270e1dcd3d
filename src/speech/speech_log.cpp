/*
 * Defines the nuvo.speech logging category that the header declares.
 */
#include "speech/speech_log.h"

Q_LOGGING_CATEGORY(lcSpeech, "nuvo.speech")
