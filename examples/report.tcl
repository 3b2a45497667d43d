# report.tcl: what `check` finds in the game, as a table: one line a finding
# (kind, id, field, value, message), then their count.
#
#   zembra examples/report.tcl [CHECK-OPTION ...]          in the host directory
#   source examples/report.tcl; report [CHECK-OPTION ...]  in a ZEMBRA shell
#
# The words are those of check (-kind ship, -player 3, -unsaved, ids); a
# sound game gives "no findings". The report reads the files and changes nothing.
# Run as a script it ends with status 1 when it reports findings (0 for a
# sound game), so that a job can tell.

source [file join [file dirname [file normalize [info script]]] chores.tcl]

namespace eval report { variable found 0 }

proc report {args} {
    set findings [check {*}$args]
    set report::found [llength $findings]
    if {![llength $findings]} { return "no findings" }
    set out [format "%-6s %4s  %-6s %-10s %s\n" kind id field value message]
    foreach f $findings {
        lassign $f kind id field value message
        append out [format "%-6s %4d  %-6s %-10s %s\n" $kind $id $field $value $message]
    }
    append out [chores::count [llength $findings] finding]
    return $out
}

chores::main [info script] report
if {[chores::runAsScript [info script]] && $report::found > 0} { exit 1 }
