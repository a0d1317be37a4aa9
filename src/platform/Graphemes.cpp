/*
 * Counts and cuts by grapheme boundaries from QTextBoundaryFinder; positions are UTF-16 indexes
 * into the text.
 */
#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // Each step reaches the end of one grapheme, so empty text gives 0.
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString last(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    // Every grapheme is at least one unit long, so a text of at most n units has at most n
    // graphemes.
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype taken = 0;
    qsizetype position = text.size();
    while (taken < n) {
        // Steps back one grapheme from the end, n times; reaching the start stops early, which
        // yields the whole text.
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            break;
        position = previous;
        ++taken;
    }
    return text.mid(position);
}

} // namespace Graphemes
