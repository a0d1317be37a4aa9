/*
 * Runs only the approval helper mode with SIGPIPE ignored, and returns 2 if runIfRequested
 * returns.
 */
#include "agents/approval/ApprovalMCPServer.h"

#include <csignal>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    ApprovalMCPServer::runIfRequested(argc, argv);
    return 2;
}
