#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Value types as the registry numbers them.
enum RegistryType : quint32 {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

struct RegistryValue {
    quint32 type = REG_NONE;
    // The text of a value stored in string form (REG_SZ, REG_EXPAND_SZ, and
    // REG_MULTI_SZ with its items joined by NUL characters).
    QString text;
    // The raw bytes of a value stored in binary form (hex lists, dwords).
    QByteArray data;

    bool isString() const { return type == REG_SZ || type == REG_EXPAND_SZ; }
};

// A read-only view of one hive. Key paths are relative to the hive's root,
// their parts separated by single backslashes; key paths and value names
// compare without regard to letter case. The empty name is the key's
// default value.
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;

    // Whether the key exists: it has values of its own, is known empty, or
    // has subkeys. The root always exists.
    virtual bool hasKey(const QString& keyPath) const = 0;

    // The value, or nothing when the key or the value does not exist.
    virtual std::optional<RegistryValue> value(const QString& keyPath, const QString& name) const = 0;
};

// The current user's hive: the one installed with setCurrentUserRegistry,
// else, key by key, the first of these that holds the key, each read afresh
// on every call:
//   1. the Wine prefix's user registry file (wineUserRegistryPath), where an
//      IDE installed under Wine keeps its settings;
//   2. Kalamo's own settings file (kalamoSettingsPath), in Wine's format or
//      a Windows registry export;
//   3. the default highlight scheme shipped with Kalamo (shippedSettings).
// A key is taken whole from the file that holds it, never value by value
// from several. A file that is missing is an empty hive; one that cannot be
// used is an empty hive and a warning (see RegistryFile::load).
std::shared_ptr<const RegistryBackend> currentUserRegistry();

// Replaces the current user's hive for the whole process (tests, tools);
// null goes back to the files above.
void setCurrentUserRegistry(std::shared_ptr<const RegistryBackend> backend);

// $WINEPREFIX/user.reg, else ~/.wine/user.reg.
QString wineUserRegistryPath();
// $XDG_CONFIG_HOME/kalamo/highlight.reg, else ~/.config/kalamo/highlight.reg.
QString kalamoSettingsPath();
// Kalamo's settings folder, which holds that file and the window's last
// place: $XDG_CONFIG_HOME/kalamo, else ~/.config/kalamo.
QString kalamoSettingsFolder();
// The highlight scheme Pascal sources get where no other is set, from
// data/highlight.reg: the copy installed beside the program
// (installedSettingsPath), else the one compiled in (a build tree).
std::shared_ptr<const RegistryBackend> shippedSettings();
// The copy installed for the running program: installedSettingsPath(its own
// file).
QString installedSettingsPath();
// PREFIX/share/kalamo/highlight.reg for a program installed in PREFIX/bin/
// (the tools) or PREFIX/libexec/kalamo/ (the editor), with the folders the
// build was configured to install into; <folder>/../share/kalamo/
// highlight.reg for a program anywhere else.
QString installedSettingsPath(const QString& program);

// Key path without leading or trailing separators, so that "\A\B\" and "A\B"
// name the same key.
QString normalizedKeyPath(const QString& keyPath);
