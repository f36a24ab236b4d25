#include "app/adminrerun.h"
#include "app/tessmarmain.h"

int main(int argc, char *argv[])
{
    if (!RerunAsAdminIfNeeded(argc, argv))
        return 1;
    return TessmarMain(argc, argv);
}
