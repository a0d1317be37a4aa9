#pragma once

#include "agents/model/AgentEvent.h"
#include "agents/model/AgentKind.h"

#include <QString>

#include <functional>
#include <optional>

// The options one runner is created with; it keeps its copy for its whole life.
struct AgentOptions
{
    AgentMode mode = AgentMode::Manual;
    std::optional<QString> model;
    std::optional<QString> effort;
    bool fork = false;   // branch a resumed conversation instead of continuing it
    bool chrome = false; // let the agent drive the browser

    bool operator==(const AgentOptions &) const = default;
};

// What a chat session drives: the Claude, Codex and Antigravity runners. Every call and every
// event happens on the GUI thread; onEvent may run re-entrantly inside stop().
class AgentRunner
{
public:
    virtual ~AgentRunner() = default;

    std::function<void(const AgentEvent &)> onEvent;

    // Starts one turn with an already trimmed, non-empty prompt.
    virtual void send(const QString &text) = 0;
    // Ends the current turn now; an open turn ends with "止めました".
    virtual void stop() = 0;
    // Gives up the idle process, keeping the conversation for the next send.
    virtual void suspend() = 0;

protected:
    void deliver(const AgentEvent &event)
    {
        if (onEvent)
            onEvent(event);
    }
};
