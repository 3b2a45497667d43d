# recall.tcl: send every ship of a player to one point of the map.
#
#   zembra examples/recall.tcl PLAYER X Y [WARP]            in the host directory
#   source examples/recall.tcl; recall PLAYER X Y [WARP]    in a ZEMBRA shell
#
# A ship's waypoint is kept as an offset from its position, so each ship gets
# the waypoint (X - x, Y - y) from its own position (x, y); a ship already at
# the point gets (0, 0). With WARP (0 to 9) each ship's warp is set too. Each
# ship is saved, with a line telling where it goes from; the saves are made
# together, as one step that one `undo` takes back. A ship that cannot be
# saved is named on standard error, and the run then fails; the others are
# saved.

source [file join [file dirname [file normalize [info script]]] chores.tcl]

proc recall {args} {
    lassign $args p x y warp
    if {[llength $args] < 3 || [llength $args] > 4 || ![chores::player p]
            || ![chores::number x 0 32767] || ![chores::number y 0 32767]
            || ([llength $args] == 4 && ![chores::number warp 0 9])} {
        error "usage: recall PLAYER X Y \[WARP\] (player 1 to 11, X and Y 0 to 32767, warp 0 to 9)"
    }
    set ships [ship enum -player $p]
    set failed 0
    # Every save in one transaction: one step of the journal, one undo.
    zembra::transaction {
        foreach n $ships {
            chores::with ship $n s {
                lassign [$s get loc] sx sy
                set dx [expr {$x - $sx}]
                set dy [expr {$y - $sy}]
                set words [list way $dx $dy]
                if {$warp ne ""} { lappend words warp $warp }
                if {$dx < -32768 || $dx > 32767 || $dy < -32768 || $dy > 32767} {
                    set msg "ship$n not saved, ($sx,$sy) is too far from ($x,$y)"
                } elseif {![catch {$s {*}$words save} msg]} {
                    puts [format "ship %3d  %-20s  from (%d,%d) way %d %d" $n [chores::shipname $s] $sx $sy $dx $dy]
                    continue
                }
                puts stderr $msg
                incr failed
            }
        }
    }
    set what "player $p: [chores::count [llength $ships] ship]"
    if {$failed} { error "$what, $failed not saved" }
    return "$what sent to ($x,$y)"
}

chores::main [info script] recall
