# The map window's figures, run by bench/run.tcl in a map process (tclsh with
# the zembra package) on a full game: the toolkit's own start, drawing the
# whole game from opening the host to idle, and zoom redraws at the fitted
# scale and zoomed in far enough for names. Prints a Tcl dict of milliseconds.
#
#   tclsh map.tcl LIBDIR ZOOMS      in the host directory, TCLLIBPATH naming the package
lassign $argv lib zooms
proc ms {script} {
    set t0 [clock microseconds]
    uplevel 1 $script
    return [expr {([clock microseconds] - $t0) / 1000.0}]
}
set tk [ms {package require Tk}]
source [file join $lib map.tcl]
package require zembra
wm geometry . 1280x820+0+0
set open [ms {
    zembra::host open [pwd]
    zmap::start
    tkwait visibility $zmap::c
    update
}]
# Zoom in and out by turns about the middle, each redraw to idle.
set fitted {}
for {set i 0} {$i < $zooms} {incr i} {
    lappend fitted [ms { zmap::zoomBy [expr {$i % 2 ? 0.8 : 1.25}]; update }]
}
zmap::zoomBy 3.0
update
set named {}
for {set i 0} {$i < $zooms} {incr i} {
    lappend named [ms { zmap::zoomBy [expr {$i % 2 ? 0.8 : 1.25}]; update }]
}
set counts [list [dict size $zmap::planets] [dict size $zmap::bases] [dict size $zmap::ships]]
puts [list tk $tk open $open zoom $fitted zoomNamed $named counts $counts]
zmap::dropAll
exit 0
