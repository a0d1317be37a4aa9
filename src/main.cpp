#include "agents/approval/ApprovalMCPServer.h"
#include "app/AppMain.h"

#include <csignal>
#include <cstring>

int main(int argc, char **argv)
{
    // A write to a child or peer that went away must be an error code, not the end of us.
    std::signal(SIGPIPE, SIG_IGN);
    // Helper modes are dispatched here, before any GUI object exists, so they start fast.
    ApprovalMCPServer::runIfRequested(argc, argv);
    return runWindowedApplication(argc, argv);
}
