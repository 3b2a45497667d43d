# dropplayer.tcl: clear the planets, starbases and ships of one player.
#
#   zembra examples/dropplayer.tcl PLAYER                 in the host directory
#   source examples/dropplayer.tcl; dropplayer PLAYER     in a ZEMBRA shell
#
# When standard input is a terminal the script first tells what the player
# owns and goes on only when the answer is "yes"; run from a pipe or a job it
# does not ask. The records of the other players stay as they are.
#
# - Ships become empty slots (as `ship bang` leaves them), their position
#   records zeros.
# - Planets lose their owner, friendly code (three blanks), colonists,
#   supplies, megacredits, mines, factories and defense; what belongs to the
#   planet itself (minerals, natives, temperature) stays. Saving a planet also
#   clears its owner in xyplan.hst.
# - Starbases lose their owner, mission, defense, damage, fighters and tech
#   levels. A starbase is saved only while its owner equals the owner that
#   xyplan.hst records for its planet, so the planets are cleared first; a
#   starbase of the player that orbits a planet recorded for someone else
#   cannot be cleared, is named on standard error and makes the run fail.
#
# Every record is cleared in one transaction: the clears are made together,
# as one step that one `undo` takes back, and a kill leaves all or none.
#
# The player stays enabled in gen.hst; `player disable PLAYER` turns it off.

source [file join [file dirname [file normalize [info script]]] chores.tcl]

namespace eval dropplayer {}

proc dropplayer {args} {
    lassign $args p
    if {[llength $args] != 1 || ![chores::player p]} {
        error "usage: dropplayer PLAYER (1 to 11)"
    }
    set ships [ship enum -player $p]
    set planets [planet enum -player $p]
    # Every starbase record of the player, active or not.
    set bases {}
    for {set n 1} {$n <= 500} {incr n} {
        chores::with base $n b {
            if {[$b get player] == $p} { lappend bases $n }
        }
    }
    set owns "[chores::count [llength $planets] planet], [chores::count [llength $bases] starbase]\
              and [chores::count [llength $ships] ship]"
    if {[dropplayer::terminal]} {
        puts -nonewline "Player $p owns $owns. Clear them all? Type yes to go on: "
        flush stdout
        if {[gets stdin answer] < 0 || [string trim $answer] ne "yes"} {
            error "player $p not dropped: nothing changed"
        }
    }

    # Every clear in one transaction: all made together, one undo takes them back.
    zembra::transaction {
        set failed 0
        set cleared {}
        foreach n $ships {
            chores::with ship $n s {
                $s delete
                if {[catch {$s save} msg]} { puts stderr $msg; incr failed } else { lappend cleared $n }
            }
        }
        puts "ships cleared: $cleared"
        # Planets before starbases: clearing a planet clears its recorded owner,
        # which the starbase's save is checked against.
        set cleared {}
        foreach n $planets {
            chores::with planet $n pl {
                if {[catch {$pl player 0 fc {   } mines 0 factories 0 defense 0 clans 0 supplies 0 credits 0 save} msg]} {
                    puts stderr $msg
                    incr failed
                } else {
                    lappend cleared $n
                }
            }
        }
        puts "planets cleared: $cleared"
        set cleared {}
        foreach n $bases {
            chores::with base $n b {
                if {[catch {$b player 0 mission 0 defense 0 damage 0 fighters 0 \
                                hulltech 0 engtech 0 weapontech 0 torptech 0 save} msg]} {
                    puts stderr $msg
                    incr failed
                } else {
                    lappend cleared $n
                }
            }
        }
        puts "starbases cleared: $cleared"
    }
    if {$failed} { error "player $p: [chores::count $failed record] not cleared" }
    return "player $p dropped: $owns cleared"
}

# True when the commands come from a person at a terminal: the shell reads a
# terminal, or the script's standard input is one.
proc dropplayer::terminal {} {
    return [expr {$::tcl_interactive || ![catch {fconfigure stdin -mode}]}]
}

chores::main [info script] dropplayer
