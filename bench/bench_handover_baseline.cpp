// The yardstick of the hand-over benchmark: a program on QCoreApplication,
// without any GUI, that starts and ends.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
