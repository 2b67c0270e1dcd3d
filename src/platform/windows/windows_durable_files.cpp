#include "platform/durable_files.h"

#include <QFile>
#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace platform {

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
    const int descriptor = file.handle();
    if (descriptor < 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

// The user's own profile folder already keeps other accounts out; the attributes say the rest.
bool restrictToOwner(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace platform
