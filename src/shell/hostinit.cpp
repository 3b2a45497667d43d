#include "shell/hostinit.h"

#include <sys/stat.h>

#include <string>

#include "commands/commands.h"
#include "core/tclresult.h"

namespace zembra {

int cmdArgc = 0;
char** cmdArgv = nullptr;
const char* tcl_RcFileName = nullptr;

namespace {

// The host directory the command line names: its first word when that names a
// directory, else none (the current directory). Settled once at start-up and
// handed to the interpreter's host.
const char* commandLineDirectory = nullptr;

// The status of a command-line word, or false when it cannot be queried.
bool statWord(int index, struct stat* st) {
    return cmdArgc > index && cmdArgv != nullptr && cmdArgv[index] != nullptr && ::stat(cmdArgv[index], st) == 0;
}

}  // namespace

void settleHostDirectory() {
    struct stat st;
    if (statWord(1, &st) && S_ISDIR(st.st_mode)) commandLineDirectory = cmdArgv[1];
}

void takeStartupScript() {
    struct stat st;
    if (statWord(2, &st) && S_ISREG(st.st_mode)) tcl_RcFileName = cmdArgv[2];
}

int Host_Init(Tcl_Interp* interp) {
    writeStdout("ZEMBRA v0.2 10/8/94\n");
    settleHostDirectory();
    const char* directory = commandLineDirectory;
    if (!holdsHost(directory)) {
        if (directory != nullptr) {
            // The directory as it was typed, byte for byte, whatever the
            // encoding of the output channel.
            std::string msg = std::string("Directory '") + directory + "' doesn't contain a VGA Planets host!\n";
            if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Write(out, msg.data(), static_cast<int>(msg.size()));
        } else {
            writeStdout("The current directory doesn't contain a VGA Planets host!\n");
        }
        // Beside the message, a hint on standard error of how to name a host.
        if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR))
            Tcl_WriteChars(err, "usage: zembra [host-directory | script-file] [startup-script] [word ...]\n", -1);
        Tcl_Exit(1);
    }
    takeStartupScript();
    markShellHostOpen(interp, directory);
    return registerCommands(interp);
}

}  // namespace zembra
