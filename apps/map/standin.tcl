# A stand-in for zembra::host, for running the map inside the zembra shell
# until the zembra package can be loaded into tclsh: the shell has opened the
# host in its current directory already, so `open` only checks that it is
# asked for that one. To be deleted when `package require zembra` works.

namespace eval ::zembra::host {
    variable current ""
    namespace export open close dir
    namespace ensemble create
}

proc ::zembra::host::open {dir args} {
    variable current
    if {[llength $args] % 2 || ([llength $args] && [lindex $args 0] ne "-hulls")} {
        error "usage: zembra::host open DIR ?-hulls DIR?"
    }
    set hulls [expr {[llength $args] ? [lindex $args 1] : $dir}]
    if {![file isdirectory $dir] || ![file writable [file join $dir gen.hst]]} {
        error "Directory '$dir' doesn't contain a VGA Planets host!"
    }
    if {[file normalize $dir] ne [file normalize [pwd]] || [file normalize $hulls] ne [file normalize [pwd]]} {
        error "the zembra shell has the game in [pwd] open and can open no other"
    }
    set current $dir
}
proc ::zembra::host::close {} { variable current ""; return }
proc ::zembra::host::dir {} { variable current; return $current }
