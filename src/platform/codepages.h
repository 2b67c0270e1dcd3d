#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The 8-bit code pages of the suite: every wire and file text is in the ANSI code page,
// the receipt printer gets the OEM code page. Windows-1252 and IBM850 unless
// VX_ANSI_CODEPAGE / VX_OEM_CODEPAGE name others.
namespace platform {

QByteArray ansiCodePageName();
QByteArray oemCodePageName();

QByteArray toAnsi(QStringView text);
QString fromAnsi(QByteArrayView bytes);
QByteArray toOem(QStringView text);
QString fromOem(QByteArrayView bytes);

// The ANSI-to-OEM conversion a printer driver does on bytes already in the ANSI code page.
QByteArray ansiToOem(QByteArrayView ansiBytes);

} // namespace platform
