/*
 * Maps MarkdownMode to and from lowercase words; each of the three modes round-trips, and any
 * other string gives no value.
 */
#pragma once

#include <QString>

#include <optional>

// How a file tab shows a Markdown or HTML file.
enum class MarkdownMode { Edit, Split, Preview };

inline QString rawValue(MarkdownMode mode)
{
    switch (mode) {
    case MarkdownMode::Edit:
        return QStringLiteral("edit");
    case MarkdownMode::Split:
        return QStringLiteral("split");
    case MarkdownMode::Preview:
        return QStringLiteral("preview");
    }
    return QString();
}

// Comparison is exact and case-sensitive, so "Edit" yields nullopt.
inline std::optional<MarkdownMode> markdownModeFromRaw(const QString &raw)
{
    if (raw == u"edit")
        return MarkdownMode::Edit;
    if (raw == u"split")
        return MarkdownMode::Split;
    if (raw == u"preview")
        return MarkdownMode::Preview;
    return std::nullopt;
}
