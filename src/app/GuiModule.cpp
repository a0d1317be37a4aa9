#include "app/AppMain.h"

#include <QtGlobal>

// The entry point the executable looks up after loading this module.
extern "C" Q_DECL_EXPORT int vorezaraRunWindowedApplication(int argc, char **argv)
{
    return runWindowedApplication(argc, argv);
}
