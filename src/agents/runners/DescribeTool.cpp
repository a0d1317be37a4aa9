/*
 * Reads a tool call's input JSON into a ToolDescription. Absolute paths under a fixed set of path
 * keys become the files. The detail is the first command text, otherwise the first file relative
 * to the directory, otherwise the first of several general keys.
 */
#include "agents/runners/DescribeTool.h"

#include <optional>

namespace {

// Returns the first key, in the given order, that holds a string; values of any other type are
// skipped.
std::optional<QString> firstText(
    const QJsonObject &input, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *key : keys) {
        const QJsonValue value = input.value(QStringView(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

} // namespace

ToolDescription describeTool(const QJsonObject &input, const QString &directory)
{
    ToolDescription result;
    for (const char16_t *key :
        {u"file_path", u"notebook_path", u"Path", u"TargetFile", u"AbsolutePath", u"path"}) {
        const QJsonValue value = input.value(QStringView(key));
        // Only paths that begin with '/' count; relative paths become neither files nor the
        // detail.
        if (value.isString() && value.toString().startsWith(u'/'))
            result.files.append(value.toString());
    }

    if (const auto command = firstText(input, {u"command", u"CommandLine", u"cmd"})) {
        result.detail = *command;
    } else if (!result.files.isEmpty()) {
        const QString &first = result.files.first();
        const QString prefix = directory + u'/';
        // Example: directory /p and file /p/src/a.cpp give src/a.cpp. The file /q/a.cpp stays
        // absolute, and an empty directory leaves every path unchanged.
        result.detail =
            !directory.isEmpty() && first.startsWith(prefix) ? first.mid(prefix.size()) : first;
    } else if (const auto other = firstText(input,
                   {u"pattern", u"query", u"url", u"Url", u"description", u"prompt", u"skill"})) {
        result.detail = *other;
    }
    return result;
}
