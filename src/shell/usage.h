// The texts of the command line: its one-line form, the help and the version.
#pragma once

namespace zembra {

// Unlike the other texts here it ends without a line break, so the code that prints it has to add
// one. The order of the words matters: the first is tried as a script file, then as a directory,
// and a start-up script counts only as the second word.
inline constexpr char usageLine[] = "usage: zembra [host-directory | script-file] [startup-script]";

// Host_Init prints the same banner from a literal of its own, so a new version has to be put in
// both places.
inline constexpr char versionText[] = "ZEMBRA v0.2 10/8/94\n";

// The blank line at the end lets a paragraph on line editing follow directly. With a script, argv
// starts after its name: "zembra run.tcl x" leaves just x and argc 1, while "zembra game rc x"
// leaves all three words.
inline constexpr char helpText[] =
    "usage: zembra [host-directory | script-file] [startup-script] [word ...]\n"
    "       zembra --help | --version\n"
    "\n"
    "ZEMBRA is a Tcl shell for the person who runs the host of a VGA Planets game:\n"
    "it lists, shows, changes, clears and saves the ships, planets and starbases in\n"
    "the host's data files, in place, one record at a time.\n"
    "\n"
    "  host-directory  the directory of the game's data files (gen.hst, ship.hst,\n"
    "                  shipxy.hst, pdata.hst, xyplan.hst, planet.nm, bdata.hst);\n"
    "                  without it, the current directory. It must hold a gen.hst\n"
    "                  that can be read and written. hullspec.dat is read from the\n"
    "                  current directory.\n"
    "  script-file     a readable file whose name does not begin with \"-\": it runs\n"
    "                  as a Tcl script and the program ends; the host directory is\n"
    "                  then the current directory.\n"
    "  startup-script  a file run before the first prompt, instead of tclshrc in\n"
    "                  the current directory.\n"
    "  Further words are left to scripts, in argv.\n"
    "\n"
    "Without a script file, commands are read from standard input until its end or\n"
    "exit. Besides plain Tcl there are seven commands:\n"
    "  ship, planet, base    records by number: get n (makes the command ship203,\n"
    "                        planet12, base7 for that record), free n, list, enum,\n"
    "                        bang (clears all owned ones), ? (help)\n"
    "  player                list, enable or disable players in gen.hst\n"
    "  distance {x y} {x y}  the distance between two points of the map\n"
    "  rand [n]              a random number below n\n"
    "  mem                   the memory still free\n"
    "\n";

// The paragraph on line editing, as it can be had or not.
inline constexpr char helpEditing[] =
    "On a terminal the shell offers line editing, Tab completion and a history kept\n"
    "in ~/.zembra_history (ZEMBRA_HISTORY=file moves it; set and empty, none is kept).\n"
    "\n";
// Names both causes because lineEditingAvailable() gives one false for either: a build without
// line editing, or a libedit that does not load.
inline constexpr char helpNoEditing[] =
    "The shell reads plain lines: line editing needs a build with libedit and the\n"
    "library installed.\n"
    "\n";

// Ends in a single line break, with no blank line for a further paragraph.
inline constexpr char helpManual[] = "The manual: README.md and doc/zembra.1 (man zembra, once installed).\n";

}  // namespace zembra
