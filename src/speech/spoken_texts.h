#pragma once

#include <QString>
#include <QStringList>

// What is said for what is shown. Every fixed piece is the shown text after Translate, so a
// language file changes the screen and the speech alike.

// Keyed digits read one by one ("1 9 4 5"), not as a number.
QString SpokenDigits(const QString &entry);
// "5 sekunder": the countdown's own words, without its dots.
QString SpokenSeconds(int seconds);
// A check-in answer as said through the loudspeaker: the patient's name is left out of the
// greeting ("Hejsan Greta!" is said "Hejsan!"), so nobody nearby hears who checks in. Other
// answers are said as shown.
QString WithoutPatientName(const QString &message);
// The booking list said item by item, each with its number on the keypad.
QStringList SpokenListItems(const QStringList &items);
// A text as shown on screen, made ready to be said: line breaks become pauses, runs of blanks
// one blank.
QString SpeakableText(const QString &shown);
