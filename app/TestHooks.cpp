#include "app/TestHooks.h"

#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/application/TStatusBar.h"
#include "platform/desktop/DesktopWindow.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace {

QString oneLine(QString text)
{
    return text.replace('\t', ' ').replace('\n', QStringLiteral("\\n"));
}

QByteArray describe(TKalamoForm* form)
{
    QString out;
    out += QStringLiteral("window\t%1\t%2\t%3\n")
               .arg(form->winId())
               .arg(form->isMinimized() ? 1 : 0)
               .arg(form->isVisible() ? 1 : 0);
    QWidget* focus = QApplication::focusWidget();
    out += QStringLiteral("focus\t%1\n")
               .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QString());
    QWidget* modal = QApplication::activeModalWidget();
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text = box->text();
    out += QStringLiteral("modal\t%1\t%2\n").arg(modal ? modal->winId() : 0).arg(oneLine(text));
    out += QStringLiteral("status");
    for (int i = 0; i < form->StatusBar->PanelCount(); ++i)
        out += QLatin1Char('\t') + oneLine(form->StatusBar->PanelText(i));
    out += QLatin1Char('\n');
    for (int i = 0; i < form->PageControl1->PageCount(); ++i) {
        TTabSheet* page = form->PageControl1->Pages(i);
        out += QStringLiteral("page\t%1\t%2\n").arg(oneLine(page->Caption()), oneLine(page->Hint()));
    }
    return out.toUtf8();
}

} // namespace

void installTestHooks(TKalamoForm* form)
{
    if (qgetenv("KALAMO_TEST_HOOKS") != "1")
        return;
    const UINT describeMessage = RegisterWindowMessageA("Kalamo test: describe");
    if (describeMessage == 0)
        return;
    QPointer<TKalamoForm> window(form);
    DesktopWindow::setFilter(
        [window, describeMessage](DesktopWindow&, const TMessage& message) -> std::optional<LRESULT> {
            if (message.Msg != describeMessage || !window)
                return std::nullopt;
            std::vector<char> name(kMaxAtomName + 1);
            GlobalGetAtomNameA(
                static_cast<ATOM>(message.WParam & 0xffff), name.data(), static_cast<int>(name.size()));
            QFile file(QFile::decodeName(name.data()));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 0;
            file.write(describe(window));
            return 1;
        });
}
