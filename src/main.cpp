#include "app/EntryPoint.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::string executableFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string full(path);
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

int runWindowed(int argc, char **argv)
{
    const std::string module = executableFolder() + "/vorezara-gui.so";
    void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        std::fprintf(stderr, "VO REZARA: 画面の部品を読み込めませんでした (%s)\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char **);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "vorezaraRunWindowedApplication"));
    if (!entry) {
        std::fprintf(stderr, "VO REZARA: 画面の部品が壊れています (%s)\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    // A write to a child or peer that went away must be an error code, not the end of us.
    std::signal(SIGPIPE, SIG_IGN);
    // Helper modes are dispatched here, before any GUI library is loaded, so they start fast.
    EntryPoint::runHelperModes(argc, argv);
    return runWindowed(argc, argv);
}
