#include "cli/WindowLauncher.h"

#include "cli/Output.h"
#include "core/fs/Paths.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef __APPLE__
#include <climits>
#include <cstdlib>
#include <mach-o/dyld.h>
#endif

namespace WindowLauncher {

namespace {

// The running executable's own path with links resolved, so a link to `corvala` in ~/.local/bin still finds
// the window beside the real file. Empty when the system cannot tell.
std::string ownExecutablePath() {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0)
        return {};
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
#else
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
#endif
}

constexpr const char* windowExecutableName = "corvala-window";

} // namespace

int exec(int argc, char** argv) {
    const std::string own = ownExecutablePath();
    if (own.empty()) {
        const int error = errno;
        Output().error(QStringLiteral("corvala: cannot tell where this program is installed, so the desktop app "
                                      "beside it cannot start: ") +
                       QString::fromLocal8Bit(std::strerror(error)));
        return 127;
    }
    const std::string window = own.substr(0, own.rfind('/') + 1) + windowExecutableName;
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    ::execv(window.c_str(), arguments.data());
    const int error = errno;
    Output output;
    output.error(QStringLiteral("corvala: cannot start the desktop app ") +
                 FileSystem::decodedPath(QByteArrayView(window.data(), qsizetype(window.size()))) +
                 QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    if (error == ENOENT)
        output.error(QStringLiteral("corvala: the commands work without it; 'corvala --help' lists them."));
    return error == ENOENT ? 127 : 126;
}

} // namespace WindowLauncher
