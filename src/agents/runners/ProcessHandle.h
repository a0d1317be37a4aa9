#pragma once

#include "agents/process/LineProcess.h"
#include "agents/process/ShellEnvironment.h"
#include "platform/Result.h"

#include <QPointer>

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

// Finds an agent tool on the login shell's PATH and starts it; its lines go to
// `runner->handle(line)` and its end to `runner->processEnded(process, status, tail)` while the
// runner lives. The error is the sentence the user sees: `missing`, or the start failure.
template <typename Runner>
Result<ProcessHandle> startToolProcess(Runner *runner,
    const QString &tool,
    const QString &missing,
    const QStringList &arguments,
    const QString &directory)
{
    const std::optional<QString> path = ShellEnvironment::find(tool);
    if (!path)
        return Error(missing);
    ProcessHandle process(new LineProcess(*path, arguments, directory));
    QPointer<Runner> self(runner);
    process->onLine = [self](const QString &line) {
        if (self)
            self->handle(line);
    };
    LineProcess *raw = process.get();
    process->onExit = [self, raw](int status, const QString &tail) {
        if (self)
            self->processEnded(raw, status, tail);
    };
    const Result<void> started = process->run();
    if (!started)
        return Error(QStringLiteral("起動できませんでした：") + started.error());
    return ProcessHandle(std::move(process));
}
