/*
 * Reads and writes string values in the current-user or local-machine registry through the Win32
 * registry calls, reached through the one instance that system() returns. Each call opens its key,
 * does its work and closes the key again, so no handle outlives a call; a failed write is turned
 * into the system's message text.
 */
#include "platform/registry_store.h"

#include <windows.h>

namespace platform {
namespace {

HKEY rootOf(RegistryHive hive)
{
    // Any hive other than LocalMachine maps to the current user.
    return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

QString systemMessage(LSTATUS status)
{
    wchar_t *buffer = nullptr;
    // FormatMessageW allocates the buffer itself; on failure it returns 0 and the text comes out
    // empty.
    const DWORD length
            = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr,
                               DWORD(status),
                               0,
                               reinterpret_cast<wchar_t *>(&buffer),
                               0,
                               nullptr);
    // trimmed() drops any surrounding whitespace, such as a trailing line break.
    const QString text = QString::fromWCharArray(buffer, int(length)).trimmed();
    ::LocalFree(buffer);
    return text;
}

// The Windows registry itself: key paths and names are compared without case by the system.
class WindowsRegistryStore : public RegistryStore
{
public:
    bool readValue(RegistryHive hive,
                   const QString &keyPath,
                   const QString &name,
                   QString *value) override
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(rootOf(hive), qUtf16Printable(keyPath), 0, KEY_QUERY_VALUE, &key)
            != ERROR_SUCCESS)
            return false;
        DWORD type = 0;
        DWORD bytes = 0;
        // The first query passes no buffer and only learns the type and the size in bytes.
        LSTATUS status
                = ::RegQueryValueExW(key, qUtf16Printable(name), nullptr, &type, nullptr, &bytes);
        // Only plain and expandable strings are accepted; an expandable one comes back as stored,
        // unexpanded.
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            ::RegCloseKey(key);
            return false;
        }
        // One character more than asked: a stored string need not end in a terminator.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        status = ::RegQueryValueExW(key,
                                    qUtf16Printable(name),
                                    nullptr,
                                    &type,
                                    reinterpret_cast<BYTE *>(text.data()),
                                    &bytes);
        ::RegCloseKey(key);
        // If the value grew between the two queries, this call fails and the read reports false.
        if (status != ERROR_SUCCESS)
            return false;
        // bytes now holds what was written; the string is cut to it and trailing terminators are
        // stripped, so 6 bytes holding ab and a terminator give ab.
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        // A null value makes this a check that a readable string exists.
        if (value)
            *value = QString::fromStdWString(text);
        return true;
    }

    bool writeValue(RegistryHive hive,
                    const QString &keyPath,
                    const QString &name,
                    const QString &value,
                    QString *errorText) override
    {
        HKEY key = nullptr;
        // Opens the key, creating it and any missing keys above it, with access only for setting
        // values.
        LSTATUS status = ::RegCreateKeyExW(rootOf(hive),
                                           qUtf16Printable(keyPath),
                                           0,
                                           nullptr,
                                           REG_OPTION_NON_VOLATILE,
                                           KEY_SET_VALUE,
                                           nullptr,
                                           &key,
                                           nullptr);
        if (status == ERROR_SUCCESS) {
            const std::wstring text = value.toStdWString();
            // The size counts the terminator: ab is stored as 6 bytes.
            status = ::RegSetValueExW(key,
                                      qUtf16Printable(name),
                                      0,
                                      REG_SZ,
                                      reinterpret_cast<const BYTE *>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
        if (status != ERROR_SUCCESS && errorText)
            *errorText = systemMessage(status);
        return status == ERROR_SUCCESS;
    }
};

} // namespace

RegistryStore &RegistryStore::system()
{
    // A function-local static, built on first use and shared by every caller.
    static WindowsRegistryStore store;
    return store;
}

} // namespace platform
