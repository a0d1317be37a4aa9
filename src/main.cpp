#include "app/AppMain.h"

#include <cstring>

int main(int argc, char **argv)
{
    // Helper modes are dispatched here, before any GUI object exists, so they start fast.
    return runWindowedApplication(argc, argv);
}
