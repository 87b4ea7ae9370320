#pragma once

#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CodePage;

// A hive kept in one of the registry's text formats, told apart by the first
// line:
//   - Wine's registry file (user.reg, "WINE REGISTRY Version 2"): keys
//     relative to the hive's root, their names escaped as strings are;
//   - a Windows registry export, "REGEDIT4" (in the ANSI code page, or UTF-8)
//     or "Windows Registry Editor Version 5.00" (UTF-16LE with its byte-order
//     mark as Windows writes it, or UTF-8): keys under their full root name
//     ("[HKEY_CURRENT_USER\Software\...]"), taken as they stand. Keys of
//     other roots than the current user's belong to no hive read here.
// Both have one section per key, headed by the key path in brackets and
// holding one value per line. Where a key has several sections, the first
// counts.
//
// The file is kept as it was read (an export in UTF-16 as UTF-8) and searched
// only when asked: finding a key is one pass over the line starts, and only
// the values of the key asked for are decoded, so a file of several megabytes
// costs little to consult. The section found last is remembered, since a
// reader asks for several values of one key in a row.
class RegistryFile : public RegistryBackend {
public:
    enum class Format { Wine, Regedit4, Regedit5, Unknown };

    // Larger files are not read: no registry file of a desktop comes near.
    static constexpr qint64 MaxFileBytes = 256 * 1024 * 1024;

    // Content of no known format reads as Wine's, whose first line this
    // reader does not need.
    explicit RegistryFile(QByteArray content);

    // The file at path, for settings that may be absent: a missing file is an
    // empty hive; a file that is no regular file, is larger than
    // MaxFileBytes, cannot be read or is in no known format is an empty hive
    // and a warning (qWarning) that names it and says why.
    static std::shared_ptr<RegistryFile> load(const QString& path);

    // The file at path, for settings that were asked for by name: fails with
    // an Exception that names the file and says why wherever load gives an
    // empty hive, the missing file included.
    static std::shared_ptr<RegistryFile> open(const QString& path);

    // The format of the content's first line.
    static Format formatOf(const QByteArray& content);

    Format format() const { return m_format; }

    bool hasKey(const QString& keyPath) const override;
    std::optional<RegistryValue> value(const QString& keyPath, const QString& name) const override;

private:
    struct Section {
        qsizetype begin = -1; // first byte after the header line
        qsizetype end = -1; // first byte of the next header line, or the end
        bool keyExists = false; // the section, or one of a subkey
    };

    const Section& findSection(const QString& keyPath) const;
    bool isExport() const { return m_format == Format::Regedit4 || m_format == Format::Regedit5; }

    Format m_format = Format::Unknown;
    QByteArray m_content;
    // The code page of a REGEDIT4 file's hex-coded strings.
    const CodePage* m_ansi = nullptr;
    mutable QString m_cachedKey;
    mutable Section m_cachedSection;
    mutable bool m_hasCachedSection = false;
};
