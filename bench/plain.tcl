# What a host would write without ZEMBRA: the bulk edit and the ship list in
# plain Tcl, with binary scan and binary format on the same files, flushing
# after every record as ZEMBRA does. Used by the benchmark as the yardstick,
# and checked by the tests to change the files exactly as ZEMBRA does.

namespace eval plain {}

proc plain::open_rw {dir name} {
    set f [open [file join $dir $name] r+]
    fconfigure $f -translation binary
    return $f
}

proc plain::read_at {f offset length} {
    seek $f $offset
    return [read $f $length]
}

proc plain::write_at {f offset data} {
    seek $f $offset
    puts -nonewline $f $data
    flush $f
}

# A value rounded to single precision.
proc plain::single {v} {
    binary scan [binary format f $v] f r
    return $r
}

# The heading written into shipxy.hst for waypoint offsets dx, dy.
proc plain::direction {dx dy} {
    set q [expr {$dx == 0 ? 9999.9 : double($dy) / ($dx * -1.0)}]
    set a [single [expr {atan([single $q])}]]
    return [expr {int($a * 360.0 / acos(-1))}]
}

# Sets warp to 5 on every ship and saves it with its position record.
proc plain::edit_ships {dir warp} {
    set sf [open_rw $dir ship.hst]
    set xf [open_rw $dir shipxy.hst]
    for {set n 1} {$n <= 500} {incr n} {
        set at [expr {2 + ($n - 1) * 107}]
        set rec [read_at $sf $at 107]
        if {[string length $rec] != 107} continue
        binary scan $rec @2su player
        if {$player > 11} continue
        if {$player == 0} {
            set rec [binary format s $n]\0\0MOO[string repeat \0 38]Dull[string repeat " " 16][string repeat \0 42]
            set x 0; set y 0; set dir 0
        } else {
            set rec [binary format s $n][string range $rec 2 6][binary format s $warp][string range $rec 9 end]
            binary scan $rec @9ss@13ss dx dy x y
            set dir [direction $dx $dy]
        }
        write_at $sf $at $rec
        write_at $xf [expr {($n - 1) * 8}] [binary format ssss $x $y $player $dir]
    }
    close $sf
    close $xf
}

# Sets the defense of every planet and saves it with its recorded owner.
proc plain::edit_planets {dir defense} {
    set pf [open_rw $dir pdata.hst]
    set xf [open_rw $dir xyplan.hst]
    for {set n 1} {$n <= 500} {incr n} {
        set at [expr {($n - 1) * 85}]
        set rec [read_at $pf $at 85]
        if {[string length $rec] != 85} continue
        binary scan $rec @2s player
        if {$player > 11} continue
        set rec [string range $rec 0 1][binary format s $player][binary format s $n][string range $rec 6 12][binary format s $defense][string range $rec 15 end]
        write_at $pf $at $rec
        write_at $xf [expr {($n - 1) * 6 + 4}] [binary format s $player]
    }
    close $pf
    close $xf
}

# Sets the defense of every starbase and saves those whose owner is the
# planet's recorded owner, with owner and mission kept consistent.
proc plain::edit_bases {dir defense} {
    set bf [open_rw $dir bdata.hst]
    set xf [open_rw $dir xyplan.hst]
    for {set n 1} {$n <= 500} {incr n} {
        set at [expr {2 + ($n - 1) * 156}]
        set rec [read_at $bf $at 156]
        if {[string length $rec] != 156} continue
        binary scan $rec @2s@140s player mission
        binary scan [read_at $xf [expr {($n - 1) * 6 + 4}] 2] s owner
        if {$player > 11 || $owner != $player} continue
        if {$player == 0} { set mission 0 } elseif {$mission == 0} { set player 0 }
        set rec [binary format sss $n $player $defense][string range $rec 6 139][binary format s $mission][string range $rec 142 end]
        write_at $bf $at $rec
    }
    close $bf
    close $xf
}

proc plain::bulk_edit {dir} {
    edit_ships $dir 5
    edit_planets $dir 10
    edit_bases $dir 20
}

# The short form of every owned ship, as `ship list` gives it.
proc plain::ship_list {dir {hullspec hullspec.dat}} {
    set hf [open $hullspec rb]
    set hulls [read $hf]
    close $hf
    set sf [open [file join $dir ship.hst] rb]
    set out ""
    for {set n 1} {$n <= 500} {incr n} {
        seek $sf [expr {2 + ($n - 1) * 107}]
        set rec [read $sf 107]
        if {[string length $rec] != 107} continue
        binary scan $rec @2su@4a3@13susu@19s@33su@45a20 player fc x y hull mission name
        if {$player < 1 || $player > 11} continue
        set fc [string map [list \0 " "] $fc]
        append out [format "%3u: %2up %s %2um (%u,%u) %20.20s" $n $player $fc $mission $x $y $name]
        if {$hull >= 1 && $hull <= 105 && [string length $hulls] >= $hull * 60} {
            append out [format "  %28.28s" [string range $hulls [expr {($hull - 1) * 60}] [expr {($hull - 1) * 60 + 27}]]]
        }
        append out \n
    }
    close $sf
    return $out
}
