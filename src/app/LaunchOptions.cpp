/*
 * Reads option pairs from the argument list and applies them to a workspace in the order given.
 * "--project" selects the project whose path equals the value. "--chat" opens a chat session in
 * the selected project and sends the value, with an optional agent kind from "--agent".
 */
#include "app/LaunchOptions.h"

#include "agents/session/ChatSession.h"
#include "agents/session/ChatStore.h"
#include "workspace/ProjectStore.h"
#include "workspace/Workspace.h"

namespace LaunchOptions {

namespace {

    // The value after the first occurrence of the name; nothing when it is last or absent.
    std::optional<QString> lookUp(const QStringList &arguments, const QString &name)
    {
        // Only the first occurrence counts, so with two "--chat" options both chats get the first
        // "--agent" value.
        const qsizetype at = arguments.indexOf(name);
        if (at < 0 || at + 1 >= arguments.size())
            return std::nullopt;
        return arguments[at + 1];
    }

    void newChat(Workspace &workspace, const QString &text, const QStringList &arguments)
    {
        const std::optional<Project> project = workspace.selectedProject();
        // Without a selected project the chat is dropped silently.
        if (!project)
            return;
        std::optional<AgentKind> agent;
        if (const std::optional<QString> name = lookUp(arguments, QStringLiteral("--agent")))
            agent = Agents::kindFromRaw(*name);
        workspace.addSession(Session::Kind::Chat, project->id, std::nullopt, std::nullopt, agent);
        // The project is read again after adding the session, and the last session in its list is
        // taken as the new chat.
        const std::optional<Project> again = workspace.selectedProject();
        if (!again || again->sessions.isEmpty())
            return;
        ChatSession *chat =
            ChatStore::shared()->session(again->sessions.last(), again->path, again->id);
        chat->send(text);
    }

} // namespace

void apply(Workspace &workspace, const QStringList &arguments)
{
    // Every neighbouring pair is tested, starting at the executable path, and options act in
    // order. "--project X --chat hi" sends to X, while the reverse order sends to whichever
    // project was selected before.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString &key = arguments[i];
        const QString &value = arguments[i + 1];
        if (key == u"--chat") {
            newChat(workspace, value, arguments);
        } else if (key == u"--project") {
            for (const Project &project : ProjectStore::shared()->projects()) {
                if (project.path == value) {
                    workspace.setSelectedProjectID(project.id);
                    break;
                }
            }
        }
    }
}

} // namespace LaunchOptions
