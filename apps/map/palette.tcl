# The colours of the players, shared by the map window (apps/map) and the SVG
# star map (examples/starmap.tcl). Players 1 to 11 get colours of different
# hue and lightness that stay apart on a dark background, also as small
# marks; what belongs to nobody is grey.

namespace eval ::zpalette {
    variable colours {
        #ff3b30 #2fc94a #ffe01a #3f7bff #ff9100 #b266ff
        #2fe0f0 #ff6fcf #f2f2f2 #a8703c #8f9c1c
    }
    variable nobody #6f7686
}

# The colour of owner `who`: players 1 to 11, grey for any other value.
proc ::zpalette::colour {who} {
    variable colours
    variable nobody
    if {[string is integer -strict $who] && $who >= 1 && $who <= 11} { return [lindex $colours $who-1] }
    return $nobody
}
