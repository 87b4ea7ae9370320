// Replace All through the replace dialog's button on a shown main window,
// over documents with one occurrence per line: 10,000 lines and 100,000
// lines in the same iteration, the first the baseline of the second; on
// the rich view of a new page (/0) and on the code view of a text page (/1).
//
// Counters: "100k/10k" is the ratio of the two passes' times, the fastest
// of each over the iterations (10 for linear growth; the bar is 12), "us/line
// 10k" and "us/line 100k" the time per replacement, and "paints 10k" and
// "paints 100k" the most paint events the editor got in any pass, counted
// from the start of the pass until the events it left behind had all been
// handled (1 wanted).

#include "editor/KalamoFrm.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/TFindDialog.h"
#include "platform/richedit/TRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTest>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QString document(int lines)
{
    QString text;
    text.reserve(lines * 32);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("  Label%1.Caption := Name;\n").arg(i);
    return text;
}

struct Pass {
    double seconds = 0;
    int paints = 0;
    bool complete = false;
};

Pass replaceAll(TKalamoForm& form, int lines, bool codeView)
{
    form.mmNewClick(&form);
    auto* editor = qobject_cast<TRichEdit*>(form.PageControl1->ActivePage()->Controls(0));
    editor->setCodeView(codeView);
    editor->setPlainText(document(lines));
    editor->setSelStart(0);
    // The load lays the text out a piece at a time while the event loop
    // runs; the pass is not to pay for the rest of it.
    editor->document()->documentLayout()->documentSize();
    QTest::qWait(50);

    PaintCounter counter(editor->viewport());
    form.ReplaceDialog1->FindText = QStringLiteral("Caption");
    form.ReplaceDialog1->ReplaceText = QStringLiteral("Text");
    const auto start = std::chrono::steady_clock::now();
    form.ReplaceDialog1->pressReplaceAll();
    const auto end = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    Pass pass;
    pass.seconds = std::chrono::duration<double>(end - start).count();
    pass.paints = counter.paints;
    const QString text = editor->toPlainText();
    pass.complete = !text.contains(QLatin1String("Caption")) && text.count(QLatin1String(".Text")) == lines;
    delete form.PageControl1->ActivePage();
    return pass;
}

// Argument 0: the rich view (a new page); 1: the code view (a text or
// Pascal page's).
void BM_ReplaceAllOnePerLine(benchmark::State& state)
{
    const bool codeView = state.range(0) != 0;
    // The caret's blinking repaints the editor too; it is not the pass's.
    QApplication::setCursorFlashTime(0);
    TKalamoForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    // The fastest of each size is the one least disturbed by whatever else
    // the machine was doing.
    double small = 1e30;
    double large = 1e30;
    int smallPaints = 0;
    int largePaints = 0;
    // Fonts and glyphs are looked up once, before anything is timed.
    replaceAll(form, 1'000, codeView);
    for (auto _ : state) {
        const Pass a = replaceAll(form, 10'000, codeView);
        const Pass b = replaceAll(form, 100'000, codeView);
        if (!a.complete || !b.complete) {
            state.SkipWithError("Replace All left occurrences behind");
            return;
        }
        small = std::min(small, a.seconds);
        large = std::min(large, b.seconds);
        smallPaints = std::max(smallPaints, a.paints);
        largePaints = std::max(largePaints, b.paints);
        state.SetIterationTime(a.seconds + b.seconds);
    }
    state.counters["100k/10k"] = large / small;
    state.counters["us/line 10k"] = small * 1e6 / 10'000;
    state.counters["us/line 100k"] = large * 1e6 / 100'000;
    state.counters["paints 10k"] = smallPaints;
    state.counters["paints 100k"] = largePaints;
}

BENCHMARK(BM_ReplaceAllOnePerLine)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    // A window of its own that no running editor or start can meet.
    char runtime[] = "/tmp/kalamo-bench-XXXXXX";
    if (!mkdtemp(runtime))
        return 1;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::remove_all(runtime);
    return 0;
}
