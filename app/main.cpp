#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Application.setTitle(QStringLiteral("Kalamo"));
    TKalamoForm form;
    form.show();
    return app.exec();
}
