#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The texts of the peer notification network. Each travels as one unframed 8-bit text in the
// ANSI code page: no terminator, no length prefix, no line end.

inline constexpr quint16 kDefaultPeerPort = 6667;
// What the server lets in when the settings do not say: connections it keeps, and how long a
// peer may say nothing before its connection may make room for another.
inline constexpr int kDefaultMaxPeerConnections = 256;
inline constexpr int kDefaultPeerIdleSeconds = 5 * 60;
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
// A text for the staff to read, "¤PERSONALINFO:" + text + ":PERSONALINFO¤": a staff program that
// knows the tag shows the text; every other workstation ignores it, as it does any text it does
// not know.
QString StaffNotice(const QString &text);
// Sent after the two arrival texts when the arrival was registered while the database was away
// and is written to the booking once it is back: "¤OFFLINEANKOMST:" + patient number + "," + the
// booking's day in the short date format + "," + appointment-book number + ":OFFLINEANKOMST¤".
// A staff program that knows the tag shows the arrival as registered offline; every other
// workstation ignores it, as it does any text it does not know.
QString OfflineArrivalNotice(const QString &patientNumber, const QDate &date, int bookNumber);

// The port for both connecting and listening: the setting when above 1 (and a valid port),
// else 6667.
quint16 EffectivePeerPort(int setting);

// The server's limits from their settings: a missing row, or a value that would shut the
// network (below 2 connections: the server's own and one more), gives the default.
int EffectiveMaxPeerConnections(int setting);
int EffectivePeerIdleSeconds(int setting);
// How many of those connections one address may hold: the setting when above 0, else a quarter
// of the connections (at least 2), so that it takes four machines to fill the server.
int EffectiveMaxPeerConnectionsPerAddress(int setting, int maxConnections);

// Removes blanks and control characters from both ends, as received texts are compared.
QString TrimControls(const QString &text);

// On the server: the computer name a peer identifies itself with (the text after the tag's
// place), or nothing when the text is a message to relay.
std::optional<QString> PeerIdentification(const QString &text);

// On the server: whether a text is the order to take over the server role, or a piece of it.
// Only the server that gives up its role sends the order, on a connection of its own; relayed,
// one text from any machine would make every workstation take the role. A piece is held back
// too, as a reader that takes whatever is waiting as one text could join pieces into the order.
bool IsServerRoleOrder(const QString &text);
