// pas2rtf IN [OUT]: converts a Pascal source to RTF exactly as the editor
// does when it opens one (the IDE's version 3 colours from the registry), and
// writes the RTF to OUT, or to standard output without OUT.

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "tools/output/ToolOutput.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

void writeOutput(const QString& path, const char* data, qint64 size)
{
    if (path.isEmpty())
        ToolOutput::toStandardOutput(QByteArrayView(data, size));
    else
        ToolOutput::toFile(path, QByteArrayView(data, size));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: pas2rtf IN [OUT]\n");
        return 2;
    }
    const QString input = QFile::decodeName(argv[1]);
    const QString output = argc == 3 ? QFile::decodeName(argv[2]) : QString();
    try {
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadFromFile(input);
        conversion.ConvertToRtf();
        writeOutput(output, static_cast<const char*>(conversion.Memory()), conversion.Size());
    } catch (const Exception& error) {
        std::fprintf(stderr, "pas2rtf: %s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
