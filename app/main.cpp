#include "platform/prompter.h"
#include "window/form1.h"
#include "window/qtprompter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Form1 form;
    QtPrompter prompter(&form);
    platform::setPrompter(&prompter);
    form.Form_Load();
    const int rc = app.exec();
    platform::setPrompter(nullptr);
    return rc;
}
