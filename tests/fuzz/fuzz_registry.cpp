// Registry files of any content, in any of the formats read (Wine's registry
// file, REGEDIT4 and version 5 exports, UTF-16 or not). The first line of the
// input names the key to look up; the rest is the file. Every lookup must end
// without a fault, a key with a value must exist, and a string value read
// through the reader must be a string.

#include "platform/Exception.h"
#include "platform/registry/RegistryFile.h"
#include "platform/registry/TRegIniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString key
        = QString::fromLatin1(newline < 0 ? QByteArray() : input.left(qMin<qsizetype>(newline, 256)));
    auto registry = std::make_shared<RegistryFile>(newline < 0 ? input : input.mid(newline + 1));

    static const char* const names[] = {"", "v", "Comment", "Plain_Text", "String", "Execution_Point"};
    const TRegIniFile reader(key, registry);
    for (const char* name : names) {
        const auto value = registry->value(key, QString::fromLatin1(name));
        if (value && !registry->hasKey(key))
            std::abort();
        try {
            const QString text
                = reader.ReadString(QString(), QString::fromLatin1(name), QStringLiteral("\x01"));
            if (value && (!value->isString() || !value->text.startsWith(text)))
                std::abort();
            if (!value && text != QStringLiteral("\x01"))
                std::abort();
        } catch (const Exception&) {
            if (!value || value->isString())
                std::abort();
        }
    }
    // The key's parent and a subkey go through the header search differently.
    registry->hasKey(key.section(QLatin1Char('\\'), 0, -2));
    registry->hasKey(key + QStringLiteral("\\x"));
    return 0;
}
