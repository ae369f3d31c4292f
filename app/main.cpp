#include "platform/prompter.h"
#include "workspace/qtprompter.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QtPrompter prompter;
    platform::setPrompter(&prompter);
    // Placeholder until the main window lands.
    QLabel label(QStringLiteral("Tavrinshel: the main window is not built yet."));
    label.setWindowTitle(QStringLiteral("Tavrinshel"));
    label.setMinimumSize(480, 120);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return app.exec();
}
