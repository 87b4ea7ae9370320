// The RTF reader on arbitrary bytes, and the writer on what it read: neither
// may crash, hang or take memory out of proportion to the input.

#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The fuzz build lets undefined behaviour carry on after its report; here it
// ends the run, so that it counts as a finding.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int count = *argc;
    static QGuiApplication app(count, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last byte picks the default code page: single-byte, UTF-8 or double-byte.
    static const int codePages[] = {1252, 65001, 932, 1250};
    const int codePage = size ? codePages[data[size - 1] % 4] : 1252;
    QTextDocument document;
    RtfReader::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), document,
        RtfReadOptions {codePage});
    const QByteArray rtf = RtfWriter::write(document, RtfWriteOptions {codePage == 65001 ? 1252 : codePage});
    QTextDocument again;
    RtfReader::read(rtf, again);
    return 0;
}
