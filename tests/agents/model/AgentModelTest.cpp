/*
 * Checks that agent kinds and modes decode only from their exact raw strings and round-trip
 * through rawValue, and that models without an id compare equal and hash alike.
 */
#include "agents/model/AgentModel.h"
#include "agents/model/AgentKind.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(AgentKind, RawValuesDecodeStrictly)
{
    EXPECT_EQ(Agents::kindFromRaw("antigravity"), AgentKind::Antigravity);
    EXPECT_EQ(Agents::kindFromRaw("agy"), std::nullopt);
    EXPECT_EQ(Agents::kindFromRaw("Claude"), std::nullopt);
    for (AgentKind k : Agents::allKinds())
        EXPECT_EQ(Agents::kindFromRaw(Agents::rawValue(k)), k);
    EXPECT_EQ(Agents::allModes().size(), 5);
    for (AgentMode m : Agents::allModes())
        EXPECT_EQ(Agents::modeFromRaw(Agents::rawValue(m)), m);
    EXPECT_EQ(Agents::title(AgentMode::Full), QStringLiteral("すべて任せる"));
}

TEST(AgentModel, AbsentIdsCompareAndHashConsistently)
{
    // a and b both lack an id, while c holds an id equal to the shared name, so c differs from
    // them and the set keeps two entries.
    const AgentModel a{std::nullopt, "既定"}, b{std::nullopt, "既定"}, c{QString("既定"), "既定"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    EXPECT_EQ(QSet<AgentModel>({a, b, c}).size(), 2);
}
