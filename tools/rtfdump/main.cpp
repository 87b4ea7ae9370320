// rtfdump: what the editor reads from a file.
//   rtfdump FILE                 the text, as UTF-8
//   rtfdump --runs FILE          the formatted runs, one per line
//   rtfdump --rewrite OUT FILE   the document written back out as RTF

#include "platform/Exception.h"
#include "platform/rtf/RtfKeptContent.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/TextCodec.h"
#include "tools/input/ToolInput.h"
#include "tools/output/ToolOutput.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

#include <cstdio>
#include <new>

namespace {

int usage()
{
    std::fputs("usage: rtfdump FILE | rtfdump --runs FILE | rtfdump --rewrite OUT FILE\n", stderr);
    return 2;
}

QString escaped(const QString& text);

// The hidden text a run or a paragraph carries, as one quoted text.
QString hiddenOf(const QTextFormat& f)
{
    QString text;
    for (const rtfkept::HiddenRun& run : rtfkept::hiddenText(f).runs)
        text += run.text;
    return QStringLiteral("hidden=\"%1\"").arg(escaped(text));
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
    if (f.isImageFormat()) {
        parts << QStringLiteral("image=%1x%2").arg(f.toImageFormat().width()).arg(f.toImageFormat().height());
        if (rtfkept::isKeptPicture(f.toImageFormat().name()))
            parts << QStringLiteral("kept");
    }
    if (f.isAnchor())
        parts << QStringLiteral("link=%1").arg(f.anchorHref());
    if (rtfkept::hiddenId(f))
        parts << hiddenOf(f);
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
        else if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == QChar::ObjectReplacementCharacter)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QByteArray runs(const QTextDocument& document)
{
    QByteArray out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat bf = block.blockFormat();
        out += QString::asprintf("block align=%d left=%g right=%g indent=%g%s", int(bf.alignment()),
            bf.leftMargin(), bf.rightMargin(), bf.textIndent(),
            QTextCursor(block).currentTable() ? " in-table" : "")
                   .toUtf8();
        if (rtfkept::hiddenId(bf))
            out += ' ' + hiddenOf(bf).toUtf8();
        out += '\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            out += "  [" + describe(fragment.charFormat()).toUtf8() + "] " + escaped(fragment.text()).toUtf8()
                + '\n';
        }
    }
    return out;
}

// While it picks a default platform, Qt looks for a Wayland socket in the
// runtime folder, even when the platform is named, and says on standard
// error what it thinks of that folder (unset, wrong mode). This tool draws
// nothing and uses no such folder, so those notices are dropped while the
// application starts; everything else goes through.
QtMessageHandler g_startupHandler = nullptr;

void dropRuntimeFolderNotices(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    if (g_startupHandler)
        g_startupHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_startupHandler = qInstallMessageHandler(dropRuntimeFolderNotices);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(g_startupHandler);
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
    try {
        QTextDocument document;
        {
            // Not held beside the document's output.
            const QByteArray data = ToolInput::fromFile(input);
            if (RtfReader::isRtf(data))
                RtfReader::read(data, document, RtfReadOptions {systemAnsiCodePage()});
            else
                document.setPlainText(decodeText(data, systemAnsiCodePage()).text);
        }
        switch (mode) {
        case Mode::Text:
            ToolOutput::toStandardOutput(documentPlainText(document).toUtf8() + '\n');
            break;
        case Mode::Runs:
            ToolOutput::toStandardOutput(runs(document));
            break;
        case Mode::Rewrite:
            ToolOutput::toFile(output, RtfWriter::write(document, RtfWriteOptions {systemAnsiCodePage()}));
            break;
        }
    } catch (const Exception& error) {
        std::fprintf(stderr, "rtfdump: %s\n", error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // A document is several times the size of its file: a file well
        // within the bound may still not fit.
        std::fprintf(stderr, "rtfdump: %s: Out of memory\n", QFile::encodeName(input).constData());
        return 1;
    }
    return 0;
}
