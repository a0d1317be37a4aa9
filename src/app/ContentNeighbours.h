#pragma once

#include <QUrl>

#include <functional>

class QWidget;
class Workspace;
struct Project;

// The views the window content places but other subsystems build: the project list, the two
// working columns, the file list, quick open, the sheets and the launch automation. Each
// factory makes a new view owned by the caller. Until a subsystem installs its own, the
// default builds a plain stand-in (see ContentNeighbours.cpp).
struct ContentNeighbours
{
    std::function<QWidget *(Workspace &workspace)> projectSidebar;
    // `leadingInset` keeps the column's top bar clear of the window's corner controls.
    std::function<QWidget *(Workspace &workspace, const Project &project, int leadingInset)>
        leftColumn;
    std::function<QWidget *(Workspace &workspace, const Project &project)> rightColumn;
    std::function<QWidget *(Workspace &workspace, const Project &project)> fileSidebar;
    std::function<QWidget *(Workspace &workspace, const Project &project)> quickOpenPanel;

    // The sheets; `close` dismisses the sheet (and clears its flag).
    using Sheet = std::function<QWidget *(Workspace &workspace, std::function<void()> close)>;
    Sheet restoreChats;
    Sheet setupWizard;
    Sheet remoteSettings;
    Sheet openProject;

    // The consent gate and its onboarding; `start` records the consent.
    std::function<bool()> consentAccepted;
    std::function<QWidget *(std::function<void()> start)> onboarding;
    std::function<void()> acceptConsent;

    // The launch automation, run in the first window of the process only.
    std::function<void(Workspace &workspace)> openFromArguments;

    // An update waits for a relaunch (the status bar says so); unset: none.
    std::function<bool()> relaunchPending;

    // An application link (from a later launch or the desktop); unset: ignored.
    std::function<void(Workspace &workspace, const QUrl &link)> handleLink;

    static ContentNeighbours &shared();
};
