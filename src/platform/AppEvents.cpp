/*
 * Returns the one process-wide instance, made on the first call and never deleted.
 */
#include "platform/AppEvents.h"

AppEvents *AppEvents::shared()
{
    static AppEvents *instance = new AppEvents;
    return instance;
}
