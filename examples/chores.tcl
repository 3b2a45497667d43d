# Helpers shared by the chore scripts of this folder (fleet.tcl, refuel.tcl,
# recall.tcl, dropplayer.tcl, starmap.tcl). Each script sources this file; it
# is not a chore of its own.

namespace eval ::chores {
    namespace eval held {}
}

# Runs `body` in the caller with the variable `var` naming the object command
# of record `n` of `kind` (ship, planet or base), fetched afresh from the file
# and deleted again afterwards. An object command of the same name that exists
# already (one of yours, perhaps with changes not yet saved) is set aside
# meanwhile and put back as it was. break and continue in `body` act on the
# caller's loop.
proc chores::with {kind n var body} {
    set name $kind$n
    set held [expr {[info commands ::$name] ne ""}]
    if {$held} { rename ::$name ::chores::held::$name }
    set code [catch {
        $kind get $n
        uplevel 1 [list set $var $name]
        uplevel 1 $body
    } result opts]
    if {[info commands ::$name] ne ""} { $kind free $n }
    if {$held} { rename ::chores::held::$name ::$name }
    switch -- $code {
        0 { return $result }
        1 { return -code error -errorcode [dict get $opts -errorcode] $result }
        default { return -code $code $result }
    }
}

# A 16-bit field of a ship as the long and short forms show it: ship commands
# give their values signed, so 65535 reads as -1.
proc chores::word {cmd field} {
    return [expr {[$cmd get $field] & 0xFFFF}]
}

# True when the variable `var` holds a whole number in decimal digits (with a
# minus sign where `low` is negative) from `low` to `high`; the variable then
# holds its value (so 010 is ten, and neither blanks nor a plus sign pass).
proc chores::number {var low high} {
    upvar 1 $var word
    if {![regexp {^-?[0-9]{1,9}$} $word] || [scan $word %d v] != 1 || $v < $low || $v > $high} {
        return 0
    }
    set word $v
    return 1
}

# True when the variable `var` holds a player number, 1 to 11.
proc chores::player {var} {
    upvar 1 $var word
    return [number word 1 11]
}

# The ship's name without the blanks that pad it to 20 characters.
proc chores::shipname {cmd} {
    return [string trimright [$cmd get name]]
}

# True when `script` is the file that the shell was started with.
proc chores::runAsScript {script} {
    return [expr {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize $script]}]
}

# Runs the chore `cmd` with the words of the command line when `script` is the
# file that the shell was started with (zembra script.tcl words...), and
# prints its report. A failure is written on standard error (a usage line
# names the script as it was typed) and ends the run with status 1. A script
# sourced into a shell only defines its command, which gives its report as
# its result and its failures as Tcl errors.
proc chores::main {script cmd} {
    if {![chores::runAsScript $script]} return
    if {[catch {$cmd {*}$::argv} msg]} {
        regsub "^usage: $cmd\\M" $msg "usage: zembra $::argv0" msg
        puts stderr $msg
        exit 1
    }
    if {$msg ne ""} { puts $msg }
}

# "1 ship", "2 ships".
proc chores::count {n what} {
    return "$n $what[expr {$n == 1 ? "" : "s"}]"
}
