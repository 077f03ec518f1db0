// The plug-in scanner's entry point: arguments arrive as UTF-8 already on this system.

#include "scanner/Scanner.h"

int main(int argumentCount, char** arguments)
{
    return quillvane::scannerMain(argumentCount, arguments);
}
