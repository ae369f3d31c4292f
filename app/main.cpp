#include "library/backgroundthreads.h"
#include "platform/prompter.h"
#include "window/form1.h"
#include "window/qtprompter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    int rc = 0;
    {
        QApplication app(argc, argv);
        Form1 form;
        QtPrompter prompter(&form);
        platform::setPrompter(&prompter);
        form.Form_Load();
        rc = app.exec();
        platform::setPrompter(nullptr);
        // The window's own ends (close, Exit) end the process at once. Any other end of the event
        // loop waits here for every worker, while the window and the libraries are still whole. A
        // statement the server never answered would touch the database registry as it is freed:
        // the process then names it on standard error and ends without freeing anything.
        BackgroundThreads::endOrWait(rc);
    }
    return rc;
}
