#include "app/tessmarmain.h"

int main(int argc, char *argv[])
{
    return TessmarMain(argc, argv);
}
