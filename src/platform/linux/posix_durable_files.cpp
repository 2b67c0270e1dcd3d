/*
 * Pushes a Qt file's data through to disk with fsync and makes a file owner-only, mode 0600, with
 * chmod.
 */
#include "platform/durable_files.h"

#include <QFile>
#include <QFileDevice>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
    const int descriptor = file.handle();
    return descriptor >= 0 && ::fsync(descriptor) == 0;
}

bool restrictToOwner(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) == 0;
}

} // namespace platform
