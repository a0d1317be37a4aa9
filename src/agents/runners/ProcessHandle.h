#pragma once

#include "agents/process/LineProcess.h"

#include <memory>

// Owns a runner's LineProcess. Its callbacks may be the ones that let it go, so it is deleted
// later, from the event loop, never inside its own callback.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using ProcessHandle = std::unique_ptr<LineProcess, DeleteLater>;
