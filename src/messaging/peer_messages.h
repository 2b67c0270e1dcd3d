#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The texts of the peer notification network. Each travels as one unframed 8-bit text in the
// ANSI code page: no terminator, no length prefix, no line end.

inline constexpr quint16 kDefaultPeerPort = 6667;
// From this update-server version on, the update server relays notifications and the peer
// network is not used.
inline constexpr int kFirstRelayingServerVersion = 4500;

inline const QString kClientComputerNameTag = QStringLiteral("CLIENTCOMPUTERNAME=");
inline const QString kReturnComputerName = QStringLiteral("RETURNCOMPUTERNAME!");
inline const QString kBecomeServer = QStringLiteral("BECOMESERVER!");
inline const QString kRepaintAll = QStringLiteral("REPAINTALL");

// What the kiosk sends on every successful connect.
QString PeerGreeting(const QString &workstationName);
// The kiosk's answer to RETURNCOMPUTERNAME!.
QString ComputerNameAnswer(const QString &workstationName);

// "UPDATE:" + the day in the short date format + "," + appointment-book number: tells the
// appointment books that this book changed on this day.
QString UpdateNotice(const QDate &date, int bookNumber);
// Tells the appointment books that the patient is now in the waiting room.
QString PatientIVantrumNotice(const QString &patientNumber);

// The port for both connecting and listening: the setting when above 1 (and a valid port),
// else 6667.
quint16 EffectivePeerPort(int setting);

// Removes blanks and control characters from both ends, as received texts are compared.
QString TrimControls(const QString &text);

// On the server: the computer name a peer identifies itself with (the text after the tag's
// place), or nothing when the text is a message to relay.
std::optional<QString> PeerIdentification(const QString &text);
