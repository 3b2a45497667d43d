# fleet.tcl: a report of the ships of each player: how many, of which hulls,
# and what they carry.
#
#   zembra examples/fleet.tcl [PLAYER ...]           in the host directory
#   source examples/fleet.tcl; fleet [PLAYER ...]    in a ZEMBRA shell
#
# Without players the report covers every player who is enabled in gen.hst or
# owns a ship. The table gives, per player, the number of ships and the sums
# of what they carry. Cargo is what the holds carry: tritanium, duranium,
# molybdenum, colonists, supplies and ordnance (torpedoes or fighters); fuel
# and megacredits stand beside it. Then, per player, the hulls with the number
# of ships of each, most first. The report reads ship.hst and changes nothing.

source [file join [file dirname [file normalize [info script]]] chores.tcl]

namespace eval fleet {
    # Table columns: heading and ship field; Cargo and Mc follow them.
    variable columns {Fuel fuel Tri tritanium Dur duranium Moly molybdenum Col clans Sup supplies Ordn ordnance}
    variable hold {tritanium duranium molybdenum clans supplies ordnance}
}

proc fleet {args} {
    set players {}
    foreach p $args {
        if {![chores::player p]} { error "usage: fleet \[PLAYER ...\] (players are 1 to 11)" }
        lappend players $p
    }
    set args $players
    set players [lsort -integer -unique $players]
    if {![llength $players]} { set players [player list] }

    # One walk over the owned ships: per player the ship count, the sums of
    # the fields and the ships of each hull.
    set sums {}
    set hulls {}
    set hullnames {}
    foreach n [ship enum] {
        chores::with ship $n s {
            set p [$s get player]
            if {[llength $args] && $p ni $args} continue
            dict incr sums [list $p ships]
            foreach f [concat [dict values $fleet::columns] credits] {
                dict incr sums [list $p $f] [chores::word $s $f]
            }
            set h [$s get hull]
            if {![dict exists $hullnames $h]} { dict set hullnames $h [fleet::hullName $s $h] }
            dict incr hulls [list $p [dict get $hullnames $h]]
        }
    }
    if {![llength $args]} {
        foreach key [dict keys $sums] { lappend players [lindex $key 0] }
        set players [lsort -integer -unique $players]
    }

    set out [fleet::row Player Ships {*}[dict keys $fleet::columns] Cargo Mc]
    set total {}
    foreach f [concat ships [dict values $fleet::columns] credits] { dict set total $f 0 }
    foreach p $players {
        set values {}
        foreach f [concat ships [dict values $fleet::columns] credits] {
            set v [expr {[dict exists $sums [list $p $f]] ? [dict get $sums [list $p $f]] : 0}]
            dict set values $f $v
            dict incr total $f $v
        }
        append out [fleet::row $p {*}[fleet::figures $values]]
    }
    append out [fleet::row all {*}[fleet::figures $total]]

    foreach p $players {
        set rows {}
        dict for {key k} $hulls {
            lassign $key q name
            if {$q == $p} { lappend rows [list $k $name] }
        }
        if {![llength $rows]} continue
        append out "\nHulls of player $p:\n"
        foreach r [lsort -index 0 -integer -decreasing [lsort -index 1 $rows]] {
            append out [format "%6d  %s\n" {*}$r]
        }
    }
    return [string trimright $out \n]
}

# A line of the table.
proc fleet::row {args} {
    return [format "%-6s %5s %7s %7s %7s %7s %7s %7s %7s %8s %8s\n" {*}$args]
}

# The figures of a table line from the sums of one player (or of all):
# ships, the columns, the cargo and the megacredits.
proc fleet::figures {values} {
    variable columns
    variable hold
    set cargo 0
    foreach f $hold { incr cargo [dict get $values $f] }
    set figures [list [dict get $values ships]]
    foreach f [dict values $columns] { lappend figures [dict get $values $f] }
    return [concat $figures $cargo [dict get $values credits]]
}

# The name of hull `h` as the ship's long form shows it (the last 30
# characters of its first line), or "hull h" when the form shows none.
proc fleet::hullName {s h} {
    set first [lindex [split [$s] \n] 0]
    if {$h >= 1 && $h <= 105 && [string index $first end-30] eq "\t"} {
        set name [string trim [string range $first end-29 end]]
        if {$name ne ""} { return $name }
    }
    return "hull $h"
}

chores::main [info script] fleet
