# refuel.tcl: give every ship of a player an amount of fuel.
#
#   zembra examples/refuel.tcl PLAYER AMOUNT            in the host directory
#   source examples/refuel.tcl; refuel PLAYER AMOUNT    in a ZEMBRA shell
#
# AMOUNT is the fuel that each ship then has, 0 to 32767 (the range that
# check holds the fuel of a ship to, a signed 16-bit word, as `get fuel`
# reads it); written +AMOUNT it is added to what each ship has (up to 32767,
# and to 0 for a ship whose fuel reads below 0). Each ship is saved at once
# and a line per ship tells its fuel before and after. A ship that cannot be
# saved is named on standard error, and the run then fails; the others stay
# saved.

source [file join [file dirname [file normalize [info script]]] chores.tcl]

proc refuel {args} {
    lassign $args p amount
    set add [string match +* $amount]
    if {$add} { set amount [string range $amount 1 end] }
    if {[llength $args] != 2 || ![chores::player p] || ![chores::number amount 0 32767]} {
        error "usage: refuel PLAYER AMOUNT|+AMOUNT (player 1 to 11, amount 0 to 32767)"
    }
    set ships [ship enum -player $p]
    set failed 0
    foreach n $ships {
        chores::with ship $n s {
            set before [$s get fuel]
            set after [expr {$add ? min(max($before, 0) + $amount, 32767) : $amount}]
            if {[catch {$s fuel $after save} msg]} {
                puts stderr $msg
                incr failed
            } else {
                puts [format "ship %3d  %-20s  fuel %5d -> %5d" $n [chores::shipname $s] $before $after]
            }
        }
    }
    if {$failed} { error "player $p: $failed of [chores::count [llength $ships] ship] not saved" }
    return "player $p: [chores::count [llength $ships] ship] refuelled"
}

chores::main [info script] refuel
