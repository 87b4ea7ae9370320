// dfmconv totext IN OUT | dfmconv tobinary IN OUT
//
// totext reads a form file with its resource header, or a bare component
// stream starting with "TPF0"; tobinary writes a form file with the header.
// OUT is written only when the whole conversion succeeded.

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: dfmconv totext IN OUT\n       dfmconv tobinary IN OUT\n", stderr);
    return 2;
}

QByteArray readInput(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1").arg(path));
    return file.readAll();
}

void writeOutput(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot create file %1").arg(path));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    const QByteArray command = argv[1];
    if (command != "totext" && command != "tobinary")
        return usage();
    const QString in = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    try {
        const QByteArray input = readInput(in);
        QByteArray output;
        if (command == "totext")
            output = input.startsWith("TPF0") ? ObjectBinaryToText(input) : ObjectResourceToText(input);
        else
            output = ObjectTextToResource(input);
        writeOutput(out, output);
    } catch (const Exception& e) {
        std::fprintf(stderr, "dfmconv: %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}
