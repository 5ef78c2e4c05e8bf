#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("Vantor DALI Monitor"));
    placeholder.show();
    return app.exec();
}
