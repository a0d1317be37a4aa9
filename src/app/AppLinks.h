#pragma once

#include <QString>

// Links into the application and its identity towards the tools it starts.
namespace AppLinks {

// The application's reverse-domain identifier; agent tools see it as VOVEZOZ_AGENT_HOST.
QString bundleID();

} // namespace AppLinks
