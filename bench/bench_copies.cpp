// The cost of keeping copies of unsaved pages while the user types, in a
// real window offscreen.
//
// BM_TypingWithCopies: keys typed into a 1 MB page of real Pascal source,
// each followed by the event loop's turn (which is where a due copy gets
// written), for a few seconds each way in every iteration: in a window that
// keeps copies (written at most PageCopies::kDelayMs after a change, as the
// program does), and in one whose copies folder is refused, which keeps
// none. Counter "with/without copies" is the ratio of the time per key; a
// copy still due when the typing stops is written then and counted with it.
// BM_TypingWithCopiesEvery100ms does the same with a copy due 100 ms after
// a change, twenty times as often as the program writes them: the worst
// the cost can be made. "copy ms" is the time one copy of the page takes.

#include "bench/WindowBenchmarks.h"
#include "editor/KalamoFrm.h"
#include "editor/PageCopies.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/recovery/CopyStore.h"
#include "platform/richedit/TRichEdit.h"
#include "tests/unit/PascalSources.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// 1 MB of whole source files, in a fixed order.
const QByteArray& megabyte()
{
    static const QByteArray text = [] {
        QByteArray source;
        for (const QString& path : PascalSources::all()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                source += file.readAll();
            if (source.size() >= 1024 * 1024)
                break;
        }
        source.truncate(1024 * 1024);
        return source;
    }();
    return text;
}

struct Window {
    std::unique_ptr<TKalamoForm> form;
    TRichEdit* editor = nullptr;
};

// A window on the page, its caret in the middle; the copies folder as the
// environment names it when the window is made.
Window openPage(const QString& file, const QByteArray& stateFolder)
{
    qputenv("XDG_STATE_HOME", stateFolder);
    Window w;
    w.form = std::make_unique<TKalamoForm>();
    w.form->show();
    w.form->OpenFile(file);
    w.editor = qobject_cast<TRichEdit*>(w.form->PageControl1->ActivePage()->Controls(0));
    w.editor->setFocus();
    w.editor->setSelStart(w.editor->GetTextLen() / 2);
    QApplication::processEvents();
    return w;
}

// Types for `seconds`, each key followed by the event loop's turn; returns
// the time per key.
double typeFor(Window& w, double seconds)
{
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    long keys = 0;
    while (Clock::now() < until) {
        QTest::keyClick(w.editor, keys % 40 == 39 ? Qt::Key_Return : Qt::Key_A);
        QApplication::processEvents();
        ++keys;
    }
    // A copy still due is part of this typing, not of the next window's:
    // written now, the wait for it left out.
    if (w.form->pageCopies().writePending())
        w.form->WriteCopiesNow();
    return std::chrono::duration<double>(Clock::now() - start).count() / double(keys);
}

void typing(benchmark::State& state, int delayMs, double seconds)
{
    if (megabyte().size() < 1024 * 1024) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Big.pas"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(megabyte()) != megabyte().size()) {
        state.SkipWithError("cannot write the page's file");
        return;
    }
    out.close();
    const QString refused = dir.filePath(QStringLiteral("refused"));
    QFile(refused).open(QIODevice::WriteOnly);

    Window with = openPage(file, QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    with.form->pageCopies().setDelay(delayMs);
    // A file where the folder would be: that window keeps no copies.
    Window without = openPage(file, QFile::encodeName(refused + QStringLiteral("/state")));
    if (!with.form->pageCopies().store().usable() || without.form->pageCopies().store().usable()) {
        state.SkipWithError("the copies folders are not as meant");
        return;
    }

    double withCopies = 0, withoutCopies = 0;
    for (auto _ : state) {
        with.form->activateWindow();
        const double on = typeFor(with, seconds);
        without.form->activateWindow();
        const double off = typeFor(without, seconds);
        withCopies += on;
        withoutCopies += off;
        state.SetIterationTime(on);
    }
    state.counters["with copies us"] = withCopies / double(state.iterations()) * 1e6;
    state.counters["without us"] = withoutCopies / double(state.iterations()) * 1e6;
    state.counters["with/without copies"] = withCopies / withoutCopies;

    // One copy of the page, made and written.
    constexpr int copies = 10;
    const auto t0 = Clock::now();
    for (int i = 0; i < copies; ++i) {
        QTest::keyClick(with.editor, Qt::Key_B);
        with.form->WriteCopiesNow();
    }
    state.counters["copy ms"] = std::chrono::duration<double>(Clock::now() - t0).count() / copies * 1e3;
}

void BM_TypingWithCopies(benchmark::State& state)
{
    typing(state, PageCopies::kDelayMs, 3.0 * PageCopies::kDelayMs / 1000);
}

void BM_TypingWithCopiesEvery100ms(benchmark::State& state)
{
    typing(state, 100, 3.0);
}

} // namespace

BENCHMARK(BM_TypingWithCopies)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_TypingWithCopiesEvery100ms)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, bench::Colours::AsInstalled);
}
