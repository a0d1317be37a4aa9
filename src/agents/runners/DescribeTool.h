#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The one-line detail of an agent's tool call and the absolute paths it names, read from the
// call's input. Shared by the runners, the approval decisions and the transcripts.
struct ToolDescription
{
    QString detail;
    QStringList files;

    bool operator==(const ToolDescription &) const = default;
};

ToolDescription describeTool(const QJsonObject &input, const QString &directory);
