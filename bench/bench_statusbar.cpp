// The status bar's share of the editor's work, in a real window offscreen.
//
// BM_CaretMove: the status bar following a caret move on a page of 1 MB of
// real Pascal source (line, column and position found and their panels
// written), at the end of the page and, in the same iterations, at its
// start. Counter "end/start" is the ratio of the two times; a scan of the
// document from its start per move would make it grow with the page.
// BM_IdlePass: one idle pass (the hint taken from under the pointer, then
// AppIdle reading the key toggles and writing their panels) with 20 pages
// open, and in the same iterations with one page. Counter
// "20 pages/1 page" is their ratio. Offscreen the toggles are the
// program's own; on an X display (QT_QPA_PLATFORM=xcb) the pass includes
// asking the server for the keyboard's indicators and the pointer.

#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/richedit/TRichEdit.h"
#include "tests/unit/PascalSources.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// 1 MB of whole source files, in a fixed order.
const QString& megabyte()
{
    static const QString text = [] {
        QByteArray source;
        for (const QString& path : PascalSources::all()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                source += file.readAll();
            if (source.size() >= 1024 * 1024)
                break;
        }
        source.truncate(1024 * 1024);
        return QString::fromLatin1(source);
    }();
    return text;
}

TRichEdit* activeEditor(TKalamoForm& form)
{
    return qobject_cast<TRichEdit*>(form.PageControl1->ActivePage()->Controls(0));
}

// Moves the caret between two places near `around`, as arrow keys would,
// and returns the time the status bar took to follow: the form's handler
// of the editor's selection change, timed apart from the editor's own work.
double moveCaret(TKalamoForm& form, TRichEdit* editor, int around, int moves)
{
    QTextCursor cursor = editor->textCursor();
    double spent = 0;
    for (int i = 0; i < moves; ++i) {
        cursor.setPosition(around + (i % 2 == 0 ? 40 : 0));
        editor->setTextCursor(cursor);
        const auto t0 = Clock::now();
        form.NewRichEditSelectionChange(editor);
        spent += seconds(t0, Clock::now());
    }
    return spent;
}

void BM_CaretMove(benchmark::State& state)
{
    if (megabyte().size() < 1024 * 1024) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    TKalamoForm form;
    form.show();
    form.mmNewClick(nullptr);
    TRichEdit* editor = activeEditor(form);
    editor->setPlainText(megabyte());
    // The handler is called by the benchmark alone.
    editor->OnSelectionChange = nullptr;
    const int end = editor->GetTextLen() - 100;
    // The caret shown once at each place lays the document out that far.
    moveCaret(form, editor, end, 2);
    moveCaret(form, editor, 100, 2);
    QApplication::processEvents();

    constexpr int moves = 1000;
    double atStart = 0, atEnd = 0;
    for (auto _ : state) {
        atStart += moveCaret(form, editor, 100, moves);
        const double endTime = moveCaret(form, editor, end, moves);
        atEnd += endTime;
        state.SetIterationTime(endTime / moves);
    }
    state.counters["start us"] = atStart / double(state.iterations()) / moves * 1e6;
    state.counters["end us"] = atEnd / double(state.iterations()) / moves * 1e6;
    state.counters["end/start"] = atEnd / atStart;
}

void BM_IdlePass(benchmark::State& state)
{
    auto openPages = [](TKalamoForm& form, int count) {
        form.show();
        for (int i = 0; i < count; ++i) {
            form.mmNewClick(nullptr);
            activeEditor(form)->setPlainText(
                QStringLiteral("unit Unit%1;\n\ninterface\n\nimplementation\n\nend.\n").arg(i));
        }
        QApplication::processEvents();
    };
    TKalamoForm many;
    openPages(many, 20);
    TKalamoForm one;
    openPages(one, 1);

    // The pointer rests on the measured window's editor, so the hint is
    // looked up through its parents, as it is while the user types.
    constexpr int passes = 1000;
    auto idle = [](TKalamoForm& form, TKalamoForm& other) {
        other.hide();
        form.show();
        QApplication::processEvents();
        QWidget* editor = activeEditor(form)->viewport();
        QCursor::setPos(editor->mapToGlobal(editor->rect().center()));
        Application.setOnIdle([&form](QObject* sender, bool& done) { form.AppIdle(sender, done); });
        // Each idle follows a wake of the event loop, after which the key
        // toggles are read afresh.
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const auto t0 = Clock::now();
        for (int i = 0; i < passes; ++i) {
            emit dispatcher->awake();
            Application.Idle();
        }
        return seconds(t0, Clock::now());
    };
    double withMany = 0, withOne = 0;
    for (auto _ : state) {
        const double manyTime = idle(many, one);
        withMany += manyTime;
        withOne += idle(one, many);
        state.SetIterationTime(manyTime / passes);
    }
    state.counters["20 pages us"] = withMany / double(state.iterations()) / passes * 1e6;
    state.counters["1 page us"] = withOne / double(state.iterations()) / passes * 1e6;
    state.counters["20 pages/1 page"] = withMany / withOne;
}

} // namespace

BENCHMARK(BM_CaretMove)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_IdlePass)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application.setTitle(QStringLiteral("Kalamo"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
