/*
 * Answers a help or version request, else hands over to TessmarMain.
 */
#include "app/programinfo.h"
#include "app/tessmarmain.h"

int main(int argc, char *argv[])
{
    if (AnswerProgramInfo(argc, argv, u"tessmar"))
        return 0;
    return TessmarMain(argc, argv);
}
