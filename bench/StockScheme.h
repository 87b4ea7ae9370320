#pragma once

// Shared by the benchmarks that open Pascal sources: the colours they are
// coloured with, so that every figure is taken with the same RTF, and the
// clock they are timed with.

#include "platform/registry/MemoryRegistry.h"

#include <QString>

#include <chrono>
#include <memory>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Delphi 3's stock colours: comments navy in italics, reserved words bold,
// numbers and strings navy, everything else black (colours as 0x00BBGGRR).
// Every element styled or coloured means every token carries its codes, the
// heaviest RTF the highlighter writes.
inline void installStockScheme()
{
    auto registry = std::make_shared<MemoryRegistry>();
    const QString key = QStringLiteral("Software\\Borland\\Delphi\\3.0\\HighLight");
    const struct {
        const char* name;
        const char* value;
    } scheme[] = {
        {"Assembler", "0,0,,0,0,0,0"},
        {"Comment", "8388608,16777215,I,0,0,0,0"},
        {"Identifier", "0,16777215,,0,0,0,0"},
        {"Reserved_Word", "0,16777215,B,0,0,0,0"},
        {"Number", "8388608,16777215,,0,0,0,0"},
        {"Whitespace", "0,16777215,,0,0,0,0"},
        {"String", "8388608,16777215,,0,0,0,0"},
        {"Symbol", "0,16777215,,0,0,0,0"},
        {"Plain_Text", "0,16777215,,0,0,0,0"},
    };
    for (const auto& entry : scheme)
        registry->setString(key, QString::fromLatin1(entry.name), QString::fromLatin1(entry.value));
    setCurrentUserRegistry(registry);
}

} // namespace bench
