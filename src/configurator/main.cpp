#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("Vantor DALI Configurator"));
    placeholder.show();
    return app.exec();
}
