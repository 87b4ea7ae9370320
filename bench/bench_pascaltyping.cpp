// Typing on a 1 MB Pascal page (pasresolver.pp of the Free Pascal tree),
// each against a baseline in the same run.
//
// BM_KeystrokeOnPascalPage/0 (middle) and /1 (end): a key typed and taken
// back with Backspace, each until the page has repainted and its colouring
// has come to rest, against the same keys on a plain-text page of the same
// text. Counters: "pascal us" and "text us" per key, "pascal/text" the
// ratio.
//
// BM_BraceAtTheTop: on 1 MB of the sample's code lines without comments or
// strings, "{" typed just after the first character, which makes
// every line after it a comment, then taken back. "at key ms" is the key
// until the screen is repainted in its new colours; "longest slice ms" the
// longest stretch the colouring of the rest kept the event loop from
// running, "slices" how many it took; "rest ms" from the key until every
// line is coloured. The baseline is the same keys on the plain-text page:
// "at key/text" compares the time until the repaint.

#include "bench/StockScheme.h"
#include "bench/WindowBenchmarks.h"
#include "editor/KalamoFrm.h"
#include "editor/PascalLineFormatter.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/ScriptedAnswerer.h"
#include "platform/richedit/TRichEdit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace {

using bench::Clock;
using bench::installStockScheme;
using bench::seconds;

const QString samplePath = QStringLiteral("/usr/share/fpcsrc/3.2.2/packages/fcl-passrc/src/pasresolver.pp");

// Counts the paints of a widget.
class Paints : public QObject {
public:
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The sample's lines that hold no comment bracket and no quote, laid end to
// end up to 1 MB: real code in which a brace typed at the top stays open to
// the end, the most a keystroke can recolour.
QByteArray codeWithoutComments()
{
    QFile file(samplePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.contains('{') || line.contains('}') || line.contains("(*") || line.contains("*)")
            || line.contains('\''))
            continue;
        lines += line + '\n';
    }
    if (lines.isEmpty())
        return QByteArray();
    QByteArray code;
    while (code.size() < 1000000)
        code += lines;
    return code.left(code.lastIndexOf('\n', 1000000) + 1);
}

struct Window {
    ScriptedAnswerer answerer;
    ScopedDialogAnswerer installed {&answerer};
    TKalamoForm form;
    QTemporaryDir dir;
    Window()
    {
        form.show();
        QApplication::processEvents();
    }

    // A copy of the sample (or of other bytes) opened under a name of that
    // extension (a copy: a file already open only brings its page
    // forward); null when the sources are not there.
    TRichEdit* open(const QString& extension, const QByteArray& bytes = QByteArray())
    {
        const QString path = dir.filePath(QStringLiteral("source.") + extension);
        if (bytes.isEmpty() ? !QFile::exists(samplePath) || !QFile::copy(samplePath, path)
                            : !writeFile(path, bytes))
            return nullptr;
        form.OpenFile(path);
        auto* editor = qobject_cast<TRichEdit*>(form.PageControl1->ActivePage()->Controls(0));
        editor->setFocus();
        QApplication::processEvents();
        return editor;
    }
};

PascalLineFormatter* formatterOf(TRichEdit* editor)
{
    return dynamic_cast<PascalLineFormatter*>(editor->lineFormatter());
}

// A key until the editor has repainted; on a Pascal page also until its
// colouring is done, when `rest` is given it gets that time.
double key(TRichEdit* editor, Qt::Key key, const QString& text = QString(), double* rest = nullptr)
{
    Paints paints(editor->viewport());
    PascalLineFormatter* formatter = formatterOf(editor);
    const auto start = Clock::now();
    if (text.isEmpty())
        QTest::keyClick(editor, key);
    else
        QTest::keyClicks(editor, text);
    while (paints.count == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto painted = Clock::now();
    while (formatter && formatter->rescanPending())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (rest)
        *rest = seconds(start, Clock::now());
    return seconds(start, formatter ? Clock::now() : painted);
}

void BM_KeystrokeOnPascalPage(benchmark::State& state)
{
    QApplication::setCursorFlashTime(0);
    Window window;
    TRichEdit* pascal = window.open(QStringLiteral("pas"));
    TRichEdit* text = window.open(QStringLiteral("txt"));
    if (!pascal || !text || !formatterOf(pascal) || formatterOf(text)) {
        state.SkipWithError("the Free Pascal sources are not installed, or do not open as they should");
        return;
    }
    const bool atEnd = state.range(0) == 1;
    const auto place = [atEnd](TRichEdit* editor) {
        editor->setSelStart(
            atEnd ? editor->GetTextLen() : editor->LineIndex(editor->LineFromChar(editor->GetTextLen() / 2)));
        editor->ensureCursorVisible();
        QApplication::processEvents();
    };
    // Each page is measured while it is the one shown: switching pages
    // repaints the whole window.
    window.form.PageControl1->setActivePage(window.form.PageControl1->Pages(0));
    place(pascal);
    double onPascal = 0, onText = 0;
    int keys = 0;
    for (auto _ : state) {
        const double p = key(pascal, Qt::Key_X, QStringLiteral("x")) + key(pascal, Qt::Key_Backspace);
        onPascal += p;
        keys += 2;
        state.SetIterationTime(p);
    }
    window.form.PageControl1->setActivePage(window.form.PageControl1->Pages(1));
    place(text);
    for (int i = 0; i < keys; i += 2)
        onText += key(text, Qt::Key_X, QStringLiteral("x")) + key(text, Qt::Key_Backspace);
    state.counters["pascal us"] = 1e6 * onPascal / keys;
    state.counters["text us"] = 1e6 * onText / keys;
    state.counters["pascal/text"] = onPascal / onText;
}

void BM_BraceAtTheTop(benchmark::State& state)
{
    QApplication::setCursorFlashTime(0);
    Window window;
    const QByteArray code = codeWithoutComments();
    TRichEdit* pascal = code.isEmpty() ? nullptr : window.open(QStringLiteral("pas"), code);
    TRichEdit* text = code.isEmpty() ? nullptr : window.open(QStringLiteral("txt"), code);
    PascalLineFormatter* formatter = pascal ? formatterOf(pascal) : nullptr;
    if (!formatter || !text) {
        state.SkipWithError("the Free Pascal sources are not installed, or do not open as they should");
        return;
    }
    double atKey = 0, rest = 0, onText = 0;
    std::chrono::nanoseconds longest {0};
    int slices = 0;
    for (auto _ : state) {
        window.form.PageControl1->setActivePage(window.form.PageControl1->Pages(0));
        pascal->setSelStart(1);
        QApplication::processEvents();
        formatter->resetRescanTimes();
        double opened = 0, closed = 0;
        // Until the repaint only, then until every line is coloured.
        Paints paints(pascal->viewport());
        const auto start = Clock::now();
        QTest::keyClicks(pascal, QStringLiteral("{"));
        while (paints.count == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double k = seconds(start, Clock::now());
        while (formatter->rescanPending())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        opened = seconds(start, Clock::now());
        key(pascal, Qt::Key_Backspace, QString(), &closed);
        longest = std::max(longest, formatter->rescanTimes().longestSlice);
        slices += formatter->rescanTimes().slices;

        window.form.PageControl1->setActivePage(window.form.PageControl1->Pages(1));
        text->setSelStart(1);
        QApplication::processEvents();
        const double t = key(text, Qt::Key_BraceLeft, QStringLiteral("{"));
        key(text, Qt::Key_Backspace);
        atKey += k;
        rest += opened;
        onText += t;
        state.SetIterationTime(k);
    }
    const double n = double(state.iterations());
    state.counters["at key ms"] = 1000 * atKey / n;
    state.counters["text at key ms"] = 1000 * onText / n;
    state.counters["at key/text"] = atKey / onText;
    state.counters["rest ms"] = 1000 * rest / n;
    state.counters["longest slice ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["slices"] = double(slices) / n;
}

} // namespace

BENCHMARK(BM_KeystrokeOnPascalPage)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("atEnd")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(40);
BENCHMARK(BM_BraceAtTheTop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, bench::Colours::Stock);
}
