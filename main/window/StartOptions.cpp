#include "StartOptions.h"

#include "KelvaneVersion.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

const char kUsage[] = "Usage: kelvane [-xCmdIndex] | [Cmdline]";
// What follows the usage line in the help.
const char kHelp[] =
    "A desktop front end for console programs: runs a command line, collects its\n"
    "standard output and standard error separately into two panes, and lets you\n"
    "find, edit, save and print them and jump to the file and line that a compiler\n"
    "message names.\n"
    "\n"
    "  -x<n>      make registered command n (counted from 1) the active command\n"
    "  Cmdline    a command template that becomes the active command\n"
    "  -h, --help show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Settings, history and registered commands are kept in\n"
    "$XDG_CONFIG_HOME/kelvane/registry.reg (by default ~/.config/kelvane).\n"
    "Kelvane needs a display (DISPLAY or WAYLAND_DISPLAY); --help and --version\n"
    "do not. An unknown switch ends it with the usage line on standard error and\n"
    "status 2.\n";
const char kVersion[] = "Kelvane " KELVANE_VERSION "\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's platforms that draw without a display server.
bool WorksWithoutDisplay(std::string_view platform) {
    for (std::string_view name :
         {"offscreen", "minimal", "minimalegl", "linuxfb", "eglfs", "vnc", "vkkhrdisplay"})
        if (platform == name)
            return true;
    return false;
}

bool HasDisplay(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return true;
    // QT_QPA_PLATFORM is a list "name[:options];name...", tried in order.
    std::string_view list = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    while (!list.empty()) {
        const std::string_view entry = list.substr(0, list.find(';'));
        if (WorksWithoutDisplay(entry.substr(0, entry.find(':'))))
            return true;
        list.remove_prefix(std::min(list.size(), entry.size() + 1));
    }
    // Qt's own -platform switch is left to Qt; the guard catches a failure.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    return false;
#else
    (void)argc;
    (void)argv;
    return true;
#endif
}

// Qt's own options, which the application object takes out of the arguments
// before Kelvane's switches are read (those of the xcb platform included),
// also written with "--". These take the next argument as their value...
constexpr std::string_view kQtOptionsWithValue[] = {
    "-platform",        "-platformpluginpath",
    "-platformtheme",   "-plugin",
    "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle",    "-geometry",
    "-title",           "-icon",
    "-session",         "-style",
    "-stylesheet",      "-qmljsdebugger",
    "-display",         "-name",
    "-visual",
};
// ...these take none, or their value after "=".
constexpr std::string_view kQtOptionsAlone[] = {"-reverse", "-widgetcount", "-testability",
                                                "-sync",    "-nograb",      "-dograb"};
constexpr std::string_view kQtOptionsWithEquals[] = {
    "-style=", "-stylesheet=", "-session=", "-qmljsdebugger="};

// The first argument that is a switch and not one Kelvane knows (-x<n>) nor
// one of Qt's: what the switches would answer with the usage message once
// the window is built. Null when there is none.
const char* FirstUnknownSwitch(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '-')
            continue; // a command template
        if (arg.size() >= 2 && (arg[1] == 'x' || arg[1] == 'X'))
            continue; // a command number: a bad one does not end the start
        if (arg.size() > 2 && arg[1] == '-')
            arg.remove_prefix(1);
        const auto is = [arg](std::string_view name) { return arg == name; };
        const auto begins = [arg](std::string_view name) { return arg.starts_with(name); };
        if (std::any_of(std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue), is)) {
            ++i;
            continue;
        }
        if (std::any_of(std::begin(kQtOptionsAlone), std::end(kQtOptionsAlone), is) ||
            std::any_of(std::begin(kQtOptionsWithEquals), std::end(kQtOptionsWithEquals), begins))
            continue;
        return argv[i];
    }
    return nullptr;
}

QtMessageHandler g_previousHandler = nullptr;

void EndAtFatalConnectError(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type != QtFatalMsg) {
        if (g_previousHandler != nullptr)
            g_previousHandler(type, context, message);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "Kelvane: cannot open the display%s%s\n", display ? " " : "",
                 display ? display : "");
    std::_Exit(1);
}

} // namespace

void WriteUsageError(std::string_view arg) {
    std::fprintf(stderr, "Kelvane: unknown switch '%.*s'\n%s\n", int(arg.size()), arg.data(),
                 kUsage);
    std::fflush(stderr);
}

std::optional<int> AnswerBeforeGui(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        if (help || std::strcmp(argv[i], "--version") == 0) {
            if (help)
                std::printf("%s\n%s", kUsage, kHelp);
            else
                std::fputs(kVersion, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    if (!HasDisplay(argc, argv)) {
        // With a display the switches answer this in the window's usage box.
        if (const char* unknown = FirstUnknownSwitch(argc, argv)) {
            WriteUsageError(unknown);
            return kUsageErrorStatus;
        }
        std::fputs("Kelvane: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
                   stderr);
        return 1;
    }
    return std::nullopt;
}

DisplayConnectGuard::DisplayConnectGuard() {
    g_previousHandler = qInstallMessageHandler(EndAtFatalConnectError);
}

DisplayConnectGuard::~DisplayConnectGuard() {
    qInstallMessageHandler(g_previousHandler);
}
