#pragma once

#include "support/TempHome.h"

#include <QString>
#include <QUuid>

// A temporary home whose shared stores start empty, with helpers to make projects.
class AppHome : public TempHome
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A folder below the home that becomes a project (with its first chat).
    QUuid addProject(const QString &name);
};
