#include "platform/prompter.h"
#include "workspace/form1.h"
#include "workspace/qtprompter.h"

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
