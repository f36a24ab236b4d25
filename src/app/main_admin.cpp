/*
 * After any help or version answer, TessmarMain runs only if RerunAsAdminIfNeeded answers true;
 * otherwise the exit status is 1.
 */
#include "app/adminrerun.h"
#include "app/programinfo.h"
#include "app/tessmarmain.h"

int main(int argc, char *argv[])
{
    // Help and version need no administrator.
    if (AnswerProgramInfo(argc, argv, u"tessmar-admin"))
        return 0;
    if (!RerunAsAdminIfNeeded(argc, argv))
        return 1;
    return TessmarMain(argc, argv);
}
