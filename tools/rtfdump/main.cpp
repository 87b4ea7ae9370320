// rtfdump: what the editor reads from a file.
//   rtfdump FILE                 the text, as UTF-8
//   rtfdump --runs FILE          the formatted runs, one per line
//   rtfdump --rewrite OUT FILE   the document written back out as RTF

#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/TextCodec.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: rtfdump FILE | rtfdump --runs FILE | rtfdump --rewrite OUT FILE\n", stderr);
    return 2;
}

QString describe(const QTextCharFormat& f)
{
    QStringList parts;
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty())
        parts << QStringLiteral("font=%1").arg(families.first());
    if (f.hasProperty(QTextFormat::FontPointSize))
        parts << QStringLiteral("size=%1").arg(f.fontPointSize());
    if (f.fontWeight() >= QFont::Bold)
        parts << QStringLiteral("bold");
    if (f.fontItalic())
        parts << QStringLiteral("italic");
    if (f.fontUnderline())
        parts << QStringLiteral("underline");
    if (f.fontStrikeOut())
        parts << QStringLiteral("strike");
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        parts << QStringLiteral("color=%1").arg(f.foreground().color().name());
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        parts << QStringLiteral("background=%1").arg(f.background().color().name());
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        parts << QStringLiteral("super");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        parts << QStringLiteral("sub");
    if (f.isImageFormat())
        parts << QStringLiteral("image=%1x%2").arg(f.toImageFormat().width()).arg(f.toImageFormat().height());
    return parts.join(QLatin1Char(' '));
}

QString escaped(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ObjectReplacementCharacter)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void printRuns(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat bf = block.blockFormat();
        std::printf("block align=%d left=%g right=%g indent=%g%s\n", int(bf.alignment()), bf.leftMargin(),
            bf.rightMargin(), bf.textIndent(), QTextCursor(block).currentTable() ? " in-table" : "");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            std::printf("  [%s] %s\n", qPrintable(describe(fragment.charFormat())),
                escaped(fragment.text()).toUtf8().constData());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    enum class Mode { Text, Runs, Rewrite } mode = Mode::Text;
    QString input, output;
    if (args.size() == 1 && !args[0].startsWith(QLatin1String("--"))) {
        input = args[0];
    } else if (args.size() == 2 && args[0] == QLatin1String("--runs")) {
        mode = Mode::Runs;
        input = args[1];
    } else if (args.size() == 3 && args[0] == QLatin1String("--rewrite")) {
        mode = Mode::Rewrite;
        output = args[1];
        input = args[2];
    } else {
        return usage();
    }
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "rtfdump: cannot open %s\n", qPrintable(input));
        return 1;
    }
    const QByteArray data = file.readAll();
    QTextDocument document;
    if (RtfReader::isRtf(data)) {
        RtfReader::read(data, document, RtfReadOptions {systemAnsiCodePage()});
    } else {
        document.setPlainText(decodeText(data, systemAnsiCodePage()).text);
    }
    switch (mode) {
    case Mode::Text: {
        const QByteArray text = documentPlainText(document).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputc('\n', stdout);
        break;
    }
    case Mode::Runs:
        printRuns(document);
        break;
    case Mode::Rewrite: {
        QFile out(output);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "rtfdump: cannot create %s\n", qPrintable(output));
            return 1;
        }
        const QByteArray rtf = RtfWriter::write(document, RtfWriteOptions {systemAnsiCodePage()});
        if (out.write(rtf) != rtf.size()) {
            std::fprintf(stderr, "rtfdump: cannot write %s\n", qPrintable(output));
            return 1;
        }
        break;
    }
    }
    return 0;
}
