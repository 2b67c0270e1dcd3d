#pragma once

// What the update client's files share: the transfer's constants and the file helpers. Only the
// update client's own .cpp files include it.

#include "platform/codepages.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

namespace UpdateProgramParts {

inline constexpr int kBlock = 8;
// Bytes held back while a file arrives: the last cipher block, ":RETNEWCLIENT¤" and all but
// the last byte of "#DATAEND#" are never mistaken for file contents.
inline constexpr qsizetype kHeldBack = 32;
// A signature file is a few dozen bytes; anything much larger is no signature.
inline constexpr qint64 kMaxSignatureFileBytes = 4096;
// The results a transfer ends with once a signature is in memory, once a file is whole under its
// staging name, and when it could not be written there.
inline constexpr int kSignatureReceived = -2;
inline constexpr int kFileReceived = -3;
inline constexpr int kFileNotStaged = -4;

inline QByteArray ansi(const QString &text)
{
    return platform::toAnsi(text);
}

// One rename: whoever starts the file sees the old one or the new one, never neither.
inline bool replaceWith(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

inline void makeExecutable(const QString &path)
{
    QFile::setPermissions(path,
                          QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                  | QFileDevice::ExeOther);
}

} // namespace UpdateProgramParts
