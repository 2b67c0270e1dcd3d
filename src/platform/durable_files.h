#pragma once

#include <QString>

class QFileDevice;

// Files that must outlive a killed process or a lost power supply, and files that hold patients'
// data and are no one else's business.
namespace platform {

// Writes what the file holds in its buffers and has the system put it on the disk before it
// returns; false when either fails.
bool syncToDisk(QFileDevice &file);

// Leaves the file readable and writable by the kiosk's own account only; false when that cannot
// be set.
bool restrictToOwner(const QString &path);

} // namespace platform
