// pas2rtf [--scheme FILE | --no-scheme] IN [OUT]: converts a Pascal source
// to RTF exactly as the editor does when it opens one (the IDE's version 3
// colours, from where the editor finds them), and writes the RTF to OUT, or
// to standard output without OUT. --scheme takes the colours from that
// registry file alone; --no-scheme uses none, every element black.

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/text/FilePath.h"
#include "tools/input/ToolInput.h"
#include "tools/output/ToolOutput.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

namespace {

const char Usage[] = "usage: pas2rtf [--scheme FILE | --no-scheme] IN [OUT]\n";

struct Arguments {
    enum class Scheme { Editor, File, None };
    Scheme scheme = Scheme::Editor;
    QString schemeFile;
    QStringList files;
};

// Options come first; "--" ends them, for a source whose name starts so.
std::optional<Arguments> parseArguments(int argc, char** argv)
{
    Arguments arguments;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument.substr(0, 2) != "--")
            break;
        if (arguments.scheme != Arguments::Scheme::Editor)
            return std::nullopt;
        if (argument == "--no-scheme") {
            arguments.scheme = Arguments::Scheme::None;
        } else if (argument == "--scheme" && i + 1 < argc) {
            arguments.scheme = Arguments::Scheme::File;
            arguments.schemeFile = pathFromBytes(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    for (; i < argc; ++i)
        arguments.files.append(QFile::decodeName(argv[i]));
    if (arguments.files.isEmpty() || arguments.files.size() > 2)
        return std::nullopt;
    return arguments;
}

void chooseScheme(const Arguments& arguments)
{
    switch (arguments.scheme) {
    case Arguments::Scheme::Editor:
        break;
    case Arguments::Scheme::File:
        setCurrentUserRegistry(RegistryFile::open(arguments.schemeFile));
        break;
    case Arguments::Scheme::None:
        setCurrentUserRegistry(std::make_shared<MemoryRegistry>());
        break;
    }
}

// Reads the source and converts it; the conversion copies the source into
// storage of its own first, so the copy read here is needed no longer.
void convert(TPasConversion& conversion, const QString& input)
{
    QByteArray source = ToolInput::fromFile(input);
    conversion.SetPointer(source.data(), source.size());
    try {
        conversion.ConvertToRtf();
    } catch (const Exception& error) {
        // Its faults ("Invalid string", "Out of memory") say nothing of
        // which file they are in.
        throw Exception(QStringLiteral("%1: %2").arg(input, error.message()));
    }
}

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
    const std::optional<Arguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "%s", Usage);
        return 2;
    }
    const QString input = arguments->files.at(0);
    const QString output = arguments->files.value(1);
    const auto fail = [](const QString& message) {
        std::fprintf(stderr, "pas2rtf: %s\n", message.toLocal8Bit().constData());
        return 1;
    };
    try {
        chooseScheme(*arguments);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        convert(conversion, input);
        writeOutput(output, static_cast<const char*>(conversion.Memory()), conversion.Size());
    } catch (const Exception& error) {
        return fail(error.message());
    } catch (const std::bad_alloc&) {
        return fail(input + QStringLiteral(": Out of memory"));
    }
    return 0;
}
