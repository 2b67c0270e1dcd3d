#pragma once

#include <QString>

// Which workstation this is: the computer itself, or the client computer in front of the
// patient when the kiosk runs in a remote desktop session.
bool IsRemoteSession();
QString GetLocalComputerName();
QString GetWorkstationName();
