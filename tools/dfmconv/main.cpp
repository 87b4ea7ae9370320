// dfmconv: form files between their binary and text forms.
//
//   dfmconv totext IN [OUT]      the text form of IN, to OUT or standard output
//   dfmconv tobinary IN [OUT]    IN as a binary form file, to OUT or standard output
//   dfmconv totext|tobinary [--verbose] --in-place FILE...
//
// A file already in the wanted form is passed on as it is, so that git can
// use `dfmconv totext` as the text conversion of every version of a form,
// whichever form a commit holds; anything that is not a form fails with its
// message. Nothing is written unless the whole conversion succeeded.

#include "platform/Exception.h"
#include "tools/dfmconv/FormFileConversion.h"
#include "tools/dfmconv/InPlaceConversion.h"
#include "tools/input/ToolInput.h"
#include "tools/output/ToolOutput.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

int usage()
{
    std::fputs("usage: dfmconv totext IN [OUT]\n"
               "       dfmconv tobinary IN [OUT]\n"
               "       dfmconv totext|tobinary [--verbose] --in-place FILE...\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const QByteArray command = argv[1];
    if (command != "totext" && command != "tobinary")
        return usage();
    const Direction direction = command == "totext" ? Direction::ToText : Direction::ToBinary;

    bool inPlace = false;
    bool verbose = false;
    int first = 2;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const QByteArray option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "--in-place")
            inPlace = true;
        else if (option == "--verbose")
            verbose = true;
        else
            return usage();
    }
    QStringList paths;
    for (int i = first; i < argc; ++i)
        paths.append(QFile::decodeName(argv[i]));

    if (inPlace)
        return paths.isEmpty() ? usage() : convertInPlace(direction, paths, verbose) ? 0 : 1;
    if (verbose || paths.isEmpty() || paths.size() > 2)
        return usage();
    try {
        const QByteArray output = convertForm(direction, ToolInput::fromFile(paths[0])).output;
        if (paths.size() == 1)
            ToolOutput::toStandardOutput(output);
        else
            ToolOutput::toFile(paths[1], output);
    } catch (const Exception& e) {
        reportOnFile(paths[0], e.message());
        return 1;
    } catch (const std::bad_alloc&) {
        reportOnFile(paths[0], QStringLiteral("Out of memory"));
        return 1;
    }
    return 0;
}
