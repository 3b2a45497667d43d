# The map window of zembra-map: the galaxy of an open game on a canvas, and a
# side panel that edits the selected ship, planet or starbase through its
# object command. Sourced by the zembra-map program (and by its tests); it
# talks to the game only through the commands of the zembra package:
# zembra::host, ship, planet and base, and for names player name and
# zembra::parts.

namespace eval ::zmap {
    variable lib [file dirname [file normalize [info script]]]
    variable c .map.canvas          ;# the canvas
    variable hulls ""               ;# -hulls as given, kept for opening another game
    variable readonly 0             ;# -readonly given: games are opened read-only
    # The view: canvas point = ((x - ox) * s, (oy - y) * s); north is up.
    variable s 0.25
    variable ox 0
    variable oy 4000
    variable labelZoom 0.9          ;# names and ids show from this scale on
    # What the files hold: planets {n {x y player name}}, bases {n player},
    # ships {n {x y player dx dy name}}.
    variable planets {}
    variable bases {}
    variable ships {}
    variable item                   ;# item(KEY) canvas items of an object's marks
    variable marks {}               ;# {item x y ...}: the items that keep their size, at map point x y
    variable what                   ;# what(ITEM) the object "kind n" an item shows
    variable selected ""            ;# "kind n" of the selection, or empty
    variable form                   ;# form(WORD) the fields of the selection
    variable loaded                 ;# loaded(KEY) field values as last read from the object
    variable stash                  ;# stash(KEY) the form of an unsaved object not shown
    variable bad {}                 ;# {word {value message} ...}: fields of the form refused at the last Save
    variable show                   ;# show(P) 1 when player P (0: nobody) is shown
    variable status ""
    variable drag {}
    variable here {}                ;# the canvas point of the last click, where New ship puts a ship
    variable fitted 0
    for {set p 0} {$p <= 11} {incr p} { set show($p) 1 }

    # The fields of the form, by the words the object commands take. Ship
    # positions and waypoints are two numbers in one field.
    variable fields {
        ship {name fc player warp way loc drive hull mission enemy crew damage weapon beams
              bays torp tubes ordnance fuel trit dur moly supplies credits clans}
        planet {fc player mines factories defense fuel trit dur moly clans supplies credits natives}
        base {player mission defense damage fighters hulltech engtech weapontech torptech}
    }
    variable pairs {way loc}
    # The fields chosen from a menu of names (as zembra::parts gives them),
    # with the name of their value beside them: owner, hull, engine, beam, torpedo.
    variable menus {player player hull hull drive engine weapon beam torp torpedo}
    variable choices                ;# choices(PART) {n name ...} of the open game, read once
}
source [file join $::zmap::lib palette.tcl]

# ---- the game --------------------------------------------------------------

# Runs `body` in the caller with `var` naming the object command of record n
# of kind, read afresh from the files and deleted afterwards. An object
# command of that name already there (the selection, or one with unsaved
# changes) is set aside meanwhile and put back untouched.
proc zmap::fresh {kind n var body} {
    set name ::$kind$n
    set held [expr {[info commands $name] ne ""}]
    if {$held} { rename $name ::zmap::held$kind$n }
    set code [catch {
        $kind get $n
        uplevel 1 [list set $var $name]
        uplevel 1 $body
    } result opts]
    if {[info commands $name] ne ""} { $kind free $n }
    if {$held} { rename ::zmap::held$kind$n $name }
    return -options $opts $result
}

proc zmap::readPlanet {n} {
    fresh planet $n p {
        lassign [$p get loc] x y
        return [list $x $y [$p get player] [string trim [$p get name]]]
    }
}
proc zmap::readShip {n} {
    fresh ship $n s {
        lassign [$s get loc] x y
        lassign [$s get way] dx dy
        return [list $x $y [$s get player] $dx $dy [string trim [$s get name]]]
    }
}
proc zmap::readBase {n} {
    fresh base $n b { return [$b get player] }
}

# Reads every planet, the active starbases and the owned ships.
proc zmap::load {} {
    variable planets {}
    variable bases {}
    variable ships {}
    for {set n 1} {$n <= 500} {incr n} { dict set planets $n [readPlanet $n] }
    foreach n [base enum] { dict set bases $n [readBase $n] }
    foreach n [ship enum] { dict set ships $n [readShip $n] }
}

# Reads one object again after a save and redraws its marks.
proc zmap::reload {kind n} {
    variable planets
    variable bases
    variable ships
    switch -- $kind {
        planet { dict set planets $n [readPlanet $n] }
        ship {
            # The ships at its old place and at its new one share marks and
            # labels with it: they are drawn again too.
            set places {}
            if {[dict exists $ships $n]} { lappend places [lrange [dict get $ships $n] 0 1] }
            set r [readShip $n]
            if {[lindex $r 2] >= 1 && [lindex $r 2] <= 11} { dict set ships $n $r } else { dict unset ships $n }
            lappend places [lrange $r 0 1]
            variable atPlanet
            unset -nocomplain atPlanet
            dict for {k p} $ships {
                if {$k != $n && [lrange $p 0 1] in $places} { drawObject ship $k }
            }
        }
        base {
            set active [fresh base $n b {
                expr {[$b get mission] > 0 && [$b get player] >= 1 && [$b get player] <= 11}
            }]
            if {$active} { dict set bases $n [readBase $n] } else { dict unset bases $n }
        }
    }
    drawObject $kind $n
    if {$kind eq "planet" && [dict exists $bases $n]} { drawObject base $n }
    applyFilter
}

# ---- the window ------------------------------------------------------------

# Builds the window in `.`: a tool bar, the canvas, the side panel, the
# status line.
proc zmap::window {} {
    variable c
    package require Tk
    wm title . "zembra-map"
    wm geometry . 1280x820
    ttk::style theme use clam
    option add *Entry.font TkFixedFont

    ttk::frame .bar -padding 4
    ttk::button .bar.open -text "Open game…" -command zmap::chooseGame
    ttk::button .bar.fit -text "Fit" -width 4 -command zmap::fit
    ttk::button .bar.out -text "−" -width 3 -command {zmap::zoomBy 0.8}
    ttk::button .bar.in -text "+" -width 3 -command {zmap::zoomBy 1.25}
    ttk::menubutton .bar.players -text "Players" -menu .bar.players.m
    menu .bar.players.m -tearoff 0
    for {set p 1} {$p <= 11} {incr p} {
        .bar.players.m add checkbutton -label "Player $p" -variable zmap::show($p) \
            -foreground [zpalette::colour $p] -activeforeground [zpalette::colour $p] \
            -background #1a2035 -activebackground #2a3250 -selectcolor white -command zmap::applyFilter
    }
    .bar.players.m add checkbutton -label "No owner" -variable zmap::show(0) -foreground [zpalette::colour 0] \
        -background #1a2035 -activebackground #2a3250 -selectcolor white -command zmap::applyFilter
    ttk::label .bar.findl -text "Find:"
    ttk::entry .bar.find -width 24
    bind .bar.find <Return> {zmap::search [.bar.find get]}
    pack .bar.open .bar.fit .bar.out .bar.in .bar.players -side left -padx 2
    pack .bar.find .bar.findl -side right -padx 2

    menus
    # The map takes what the side panel leaves; the panel takes the room its
    # contents ask for: a line of help when nothing is selected, the long form
    # and the fields when something is.
    frame .map -background #0b1020
    canvas $c -background #0b1020 -highlightthickness 0 -borderwidth 0 -width 860 -height 720
    pack $c -fill both -expand 1
    legend .map.legend
    place .map.legend -relx 1.0 -x -8 -y 8 -anchor ne
    panel .side
    ttk::label .status -textvariable zmap::status -anchor w -padding {6 3} -relief sunken
    pack .bar -side top -fill x
    pack .status -side bottom -fill x
    pack .side -side right -fill y
    pack .map -side left -fill both -expand 1

    bind $c <ButtonPress-1> {zmap::press %x %y}
    bind $c <B1-Motion> {zmap::dragTo %x %y}
    bind $c <ButtonRelease-1> {zmap::release %x %y}
    bind $c <ButtonPress-3> {zmap::setWaypoint %x %y}
    bind $c <Shift-ButtonPress-3> {zmap::popup %x %y %X %Y}
    bind $c <Button-4> {zmap::zoomAt %x %y 1.25}
    bind $c <Button-5> {zmap::zoomAt %x %y 0.8}
    bind $c <MouseWheel> {zmap::zoomAt %x %y [expr {%D > 0 ? 1.25 : 0.8}]}
    bind $c <Configure> {zmap::resized}
    $c bind obj <Enter> {zmap::tipShow %X %Y}
    $c bind obj <Leave> {zmap::tipHide}
    foreach {key cmd} {plus {zmap::zoomBy 1.25} equal {zmap::zoomBy 1.25} KP_Add {zmap::zoomBy 1.25}
                       minus {zmap::zoomBy 0.8} KP_Subtract {zmap::zoomBy 0.8} f zmap::fit Home zmap::fit} {
        bind $c <KeyPress-$key> $cmd
    }
    bind . <Control-q> zmap::quit
    bind . <Control-z> zmap::undoLast
    wm protocol . WM_DELETE_WINDOW zmap::quit

    toplevel .tip -background #f6f0c8 -borderwidth 1 -relief solid
    wm overrideredirect .tip 1
    wm withdraw .tip
    label .tip.l -background #f6f0c8 -font TkFixedFont -justify left
    pack .tip.l
}

# The side panel: the long form of the selection, its fields, Save and Revert.
proc zmap::panel {w} {
    ttk::frame $w -padding 6
    ttk::label $w.title -text "Nothing selected" -font {TkDefaultFont 12 bold}
    ttk::label $w.hint -text "Click a planet, starbase or ship. With a ship selected,\
        a right click on the map sets its waypoint. Shift and a right click: a new ship there,\
        a new starbase, or removing the selection." -wraplength 240 -foreground #555
    font create ZmapLong {*}[font actual TkFixedFont] -size 9
    text $w.long -height 5 -width 68 -font ZmapLong -wrap none -state disabled \
        -background #f4f5f8 -relief flat -padx 4 -pady 4 -xscrollcommand [list $w.longx set]
    # A planet's long form is wider than the panel.
    ttk::scrollbar $w.longx -orient horizontal -command [list $w.long xview]
    ttk::frame $w.form
    ttk::frame $w.buttons
    ttk::button $w.buttons.save -text Save -command zmap::save -state disabled
    ttk::button $w.buttons.revert -text Revert -command zmap::revert -state disabled
    ttk::button $w.buttons.remove -text Remove… -command zmap::removeSelected
    ttk::label $w.buttons.unsaved -foreground #b02020
    # Why the last Save was refused, beside the fields it marks.
    ttk::label $w.problem -foreground #b02020 -wraplength 440 -justify left
    ttk::style configure Bad.TEntry -fieldbackground #ffd0d0
    pack $w.buttons.save $w.buttons.revert -side left -padx 2
    pack $w.buttons.remove -side right -padx 2
    pack $w.buttons.unsaved -side left -padx 8
    pack $w.title $w.hint -side top -anchor w
}

# Shows the parts of the side panel for a selection, or for none.
proc zmap::panelFor {selected} {
    set w .side
    pack forget $w.long $w.longx $w.form $w.buttons $w.problem
    $w.hint configure -wraplength [expr {$selected ? 440 : 240}]
    if {!$selected} return
    pack $w.long -side top -fill x -pady {4 0}
    pack $w.longx -side top -fill x -pady {0 4}
    pack $w.form -side top -fill x
    pack $w.buttons -side top -fill x -pady 6
    pack $w.problem -side top -fill x
}

# The menu bar: the game, and the journal's undo and changes, and check.
proc zmap::menus {} {
    menu .menubar -tearoff 0
    menu .menubar.game -tearoff 0
    .menubar add cascade -label Game -underline 0 -menu .menubar.game
    .menubar.game add command -label "Open game…" -underline 0 -command zmap::chooseGame
    .menubar.game add command -label "Check…" -underline 0 -command zmap::showCheck
    .menubar.game add separator
    .menubar.game add command -label Quit -underline 0 -accelerator Ctrl+Q -command zmap::quit
    menu .menubar.edit -tearoff 0
    .menubar add cascade -label Edit -underline 0 -menu .menubar.edit
    .menubar.edit add command -label "Save" -underline 0 -command zmap::save
    .menubar.edit add command -label "Revert" -underline 0 -command zmap::revert
    .menubar.edit add separator
    ownerMenu .menubar.edit.newship {zmap::newShipAt $p}
    .menubar.edit add cascade -label "New ship here" -underline 0 -menu .menubar.edit.newship
    .menubar.edit add command -label "New starbase" -underline 4 -command zmap::newBase
    .menubar.edit add command -label "Remove…" -underline 2 -command zmap::removeSelected
    .menubar.edit add separator
    .menubar.edit add command -label "Undo last step" -underline 0 -accelerator Ctrl+Z -command zmap::undoLast
    .menubar.edit add command -label "Changes…" -underline 0 -command zmap::showChanges
    . configure -menu .menubar
    # The menu of a right click on the map: what can be made or removed there.
    menu .popup -tearoff 0
    ownerMenu .popup.newship {zmap::newShipAt $p}
    .popup add cascade -label "New ship here" -menu .popup.newship
    .popup add command -label "New starbase" -command zmap::newBase
    .popup add command -label "Remove…" -command zmap::removeSelected
}

# A menu `m` of the players, each running `script` with $p its number.
proc zmap::ownerMenu {m script} {
    menu $m -tearoff 0
    for {set p 1} {$p <= 11} {incr p} {
        $m add command -label "Player $p" -command [string map [list \$p $p] $script]
    }
}

# The legend of the player colours, in a corner of the map: a click on a
# player hides or shows what it owns, as the Players menu does.
proc zmap::legend {w} {
    variable show
    canvas $w -background #141b30 -highlightthickness 1 -highlightbackground #2a3250 -borderwidth 0
    set y 8
    foreach p {1 2 3 4 5 6 7 8 9 10 11 0} {
        set text [expr {$p ? "Player $p" : "No owner"}]
        set tag legend$p
        $w create oval 8 [expr {$y - 4}] 16 [expr {$y + 4}] -fill [zpalette::colour $p] -outline "" \
            -tags [list $tag swatch$p]
        $w create text 22 $y -text $text -anchor w -fill #c8cfe4 -font {TkDefaultFont 8} -tags [list $tag text$p]
        $w bind $tag <ButtonRelease-1> [list zmap::toggleShown $p]
        incr y 15
    }
    lassign [$w bbox all] - - x1 y1
    $w configure -width [expr {$x1 + 8}] -height [expr {$y1 + 6}]
}

# What the legend and the Players menu call player p: "3 Glass Hegemony",
# the short name of race.nm, or "Player 3" without it.
proc zmap::raceLabel {p} {
    if {$p == 0} { return "No owner" }
    set name [expr {[catch {player name $p -short} n] ? $p : $n}]
    return [expr {$name eq $p ? "Player $p" : "$p $name"}]
}

# Names the players of the game shown in the legend and the Players menu.
proc zmap::nameRaces {} {
    set l .map.legend
    if {![winfo exists $l]} return
    for {set p 1} {$p <= 11} {incr p} {
        $l itemconfigure text$p -text [raceLabel $p]
        .bar.players.m entryconfigure [expr {$p - 1}] -label [raceLabel $p]
        foreach m {.menubar.edit.newship .popup.newship} {
            if {[winfo exists $m]} { $m entryconfigure [expr {$p - 1}] -label [raceLabel $p] }
        }
    }
    lassign [$l bbox all] - - x1 y1
    $l configure -width [expr {$x1 + 8}] -height [expr {$y1 + 6}]
}

# Hides or shows the marks of player p (0: nobody's).
proc zmap::toggleShown {p} {
    variable show
    set show($p) [expr {!$show($p)}]
    applyFilter
}

# ---- drawing ---------------------------------------------------------------

proc zmap::cx {x} { variable s; variable ox; expr {($x - $ox) * $s} }
proc zmap::cy {y} { variable s; variable oy; expr {($oy - $y) * $s} }
proc zmap::wx {X} { variable s; variable ox; expr {round($X / $s + $ox)} }
proc zmap::wy {Y} { variable s; variable oy; expr {round($oy - $Y / $s)} }

# The canvas point where the mark of object "kind n" is drawn.
proc zmap::canvasPoint {kind n} {
    variable c
    variable item
    set pts [$c coords [lindex $item([string index $kind 0]$n) 0]]
    if {$kind eq "ship"} {
        # The middle of the triangle.
        lassign $pts x0 y0 x1 y1 x2 y2
        return [list [expr {round(($x0 + $x1 + $x2) / 3.0)}] [expr {round(($y0 + $y1 + $y2) / 3.0)}]]
    }
    lassign $pts x0 y0 x1 y1
    return [list [expr {round(($x0 + $x1) / 2.0)}] [expr {round(($y0 + $y1) / 2.0)}]]
}

# Draws everything afresh: the grid at the bottom, then waypoint lines,
# planets, starbases, ships and the names on top.
proc zmap::draw {} {
    variable c
    variable planets
    variable bases
    variable ships
    variable item
    variable what
    variable atPlanet
    variable marks {}
    $c delete all
    array unset item
    array unset what
    unset -nocomplain atPlanet
    dict for {n -} $planets { drawObject planet $n 0 }
    dict for {n -} $bases { drawObject base $n 0 }
    dict for {n -} $ships { drawObject ship $n 0 }
    $c lower way
    grid
    $c raise label
    markSelection
    applyFilter
}

# Where the mark of ship n goes, in pixels from its position: beside the
# planet when it orbits one. Also the ships at its place, lowest id first
# (they share one mark place and one label).
proc zmap::shipPlace {n x y} {
    variable ships
    variable atPlanet
    variable atPoint
    if {![info exists atPlanet]} {
        variable planets
        set atPlanet {}
        dict for {k p} $planets { dict set atPlanet [lrange $p 0 1] $k }
        set atPoint {}
        foreach k [lsort -integer [dict keys $ships]] { dict lappend atPoint [lrange [dict get $ships $k] 0 1] $k }
    }
    set here [expr {[dict exists $atPoint [list $x $y]] ? [dict get $atPoint [list $x $y]] : [list $n]}]
    if {[dict exists $atPlanet [list $x $y]]} { return [list 12 -10 $here] }
    return [list 0 0 $here]
}

# Deletes and draws the marks of one object; with `restack`, puts them in
# their layer (draw creates them in layer order instead).
proc zmap::drawObject {kind n {restack 1}} {
    variable c
    variable planets
    variable bases
    variable ships
    variable item
    variable what
    variable atPlanet
    variable marks
    variable s
    variable ox
    variable oy
    variable labelZoom
    set key [string index $kind 0]$n
    if {[info exists item($key)]} {
        foreach i $item($key) { $c delete $i; unset -nocomplain what($i) }
        unset item($key)
    }
    # A ship or starbase no longer in the files (removed) keeps no marks.
    if {($kind eq "ship" && ![dict exists $ships $n]) || ($kind eq "base" && ![dict exists $bases $n])} return
    set labels [expr {$s >= $labelZoom}]
    switch -- $kind {
        planet {
            lassign [dict get $planets $n] x y who name
            set X [expr {($x - $ox) * $s}]; set Y [expr {($oy - $y) * $s}]
            set owned [expr {$who >= 1 && $who <= 11}]
            set r [expr {$owned ? 4.5 : 2.6}]
            set p p[expr {$owned ? $who : 0}]
            set i [$c create oval [expr {$X - $r}] [expr {$Y - $r}] [expr {$X + $r}] [expr {$Y + $r}] \
                       -fill [zpalette::colour $who] -outline "" -tags [list planet obj $p]]
            set item($key) [list $i]
            lappend marks $i $x $y
            if {$labels} {
                set l [$c create text $X [expr {$Y + 7}] -text $name -anchor n -fill #c8cfe4 \
                           -font {TkDefaultFont 8} -tags [list label $p]]
                lappend item($key) $l
                lappend marks $l $x $y
            }
            set what($i) [list planet $n]
        }
        base {
            set who [dict get $bases $n]
            lassign [dict get $planets $n] x y
            set X [expr {($x - $ox) * $s}]; set Y [expr {($oy - $y) * $s}]
            set i [$c create oval [expr {$X - 8}] [expr {$Y - 8}] [expr {$X + 8}] [expr {$Y + 8}] \
                       -outline [zpalette::colour $who] -width 2 -tags [list base obj p$who]]
            if {$restack} { catch {$c lower $i ship} }
            set item($key) [list $i]
            lappend marks $i $x $y
            set what($i) [list base $n]
        }
        ship {
            if {$restack} { unset -nocomplain atPlanet }
            lassign [dict get $ships $n] x y who dx dy
            lassign [shipPlace $n $x $y] ex ey here
            set X0 [expr {($x - $ox) * $s}]; set Y0 [expr {($oy - $y) * $s}]
            set X [expr {$X0 + $ex}]; set Y [expr {$Y0 + $ey}]
            set colour [zpalette::colour $who]
            set i [$c create polygon [shipShape $X $Y $dx $dy] -fill $colour -outline #0b1020 \
                       -tags [list ship obj p$who]]
            set items [list $i]
            lappend marks $i $x $y
            if {$dx != 0 || $dy != 0} {
                set w [$c create line $X0 $Y0 [expr {$X0 + $dx * $s}] [expr {$Y0 - $dy * $s}] \
                           -fill [dim $colour] -tags [list way p$who]]
                if {$restack} { $c lower $w; catch {$c raise $w grid} }
                lappend items $w
            }
            if {$labels && [lindex $here 0] == $n} {
                set text $n
                if {[llength $here] > 1} { append text " +[expr {[llength $here] - 1}]" }
                set l [$c create text [expr {$X + 7}] $Y -text $text -anchor w -fill #e8ecf8 \
                           -font {TkDefaultFont 7} -tags [list label p$who]]
                lappend items $l
                lappend marks $l $x $y
                if {$restack} { $c raise [lindex $items end] }
            }
            set item($key) $items
            set what($i) [list ship $n]
        }
    }
}

# A colour half way to the background, for the waypoint lines.
proc zmap::dim {colour} {
    variable dimmed
    if {![info exists dimmed($colour)]} {
        scan $colour #%2x%2x%2x r g b
        set dimmed($colour) [format #%02x%02x%02x [expr {($r + 0x0b) / 2}] [expr {($g + 0x10) / 2}] [expr {($b + 0x20) / 2}]]
    }
    return $dimmed($colour)
}

# A triangle of some 6 pixels at (X, Y) pointing along (dx, dy); north when
# the ship has no waypoint.
proc zmap::shipShape {X Y dx dy} {
    set a [expr {$dx == 0 && $dy == 0 ? acos(0) : atan2($dy, $dx)}]
    set pts {}
    foreach {da r} {0 7 2.5 5 -2.5 5} {
        lappend pts [expr {$X + $r * cos($a + $da)}] [expr {$Y - $r * sin($a + $da)}]
    }
    return $pts
}

# The coordinate grid over the visible part of the canvas.
proc zmap::grid {} {
    variable c
    variable s
    $c delete grid
    set W [winfo width $c]; set H [winfo height $c]
    if {$W < 2} { set W [$c cget -width]; set H [$c cget -height] }
    set step 10
    foreach k {10 20 50 100 200 250 500 1000 2000 5000} { set step $k; if {$k * $s >= 60} break }
    set x0 [wx 0]; set x1 [wx $W]; set y1 [wy 0]; set y0 [wy $H]
    for {set g [expr {($x0 / $step) * $step}]} {$g <= $x1} {incr g $step} {
        $c create line [cx $g] 0 [cx $g] $H -fill #1b2542 -tags grid
        $c create text [expr {[cx $g] + 3}] [expr {$H - 3}] -text $g -anchor sw -fill #4d5a82 \
            -font {TkDefaultFont 7} -tags grid
    }
    for {set g [expr {($y0 / $step) * $step}]} {$g <= $y1} {incr g $step} {
        $c create line 0 [cy $g] $W [cy $g] -fill #1b2542 -tags grid
        $c create text 3 [expr {[cy $g] - 2}] -text $g -anchor sw -fill #4d5a82 -font {TkDefaultFont 7} -tags grid
    }
    $c lower grid
}

# Shows or hides marks by the player filter, and names by the zoom.
proc zmap::applyFilter {} {
    variable c
    variable show
    variable s
    variable labelZoom
    for {set p 0} {$p <= 11} {incr p} {
        $c itemconfigure p$p -state [expr {$show($p) ? "normal" : "hidden"}]
        .map.legend itemconfigure text$p -fill [expr {$show($p) ? "#c8cfe4" : "#4d5a82"}]
    }
}

# Moves the view so that canvas point (X, Y) shows map point (x, y) and
# redraws what moved.
proc zmap::view {s x y X Y} {
    set zmap::s $s
    set zmap::ox [expr {$x - $X / double($s)}]
    set zmap::oy [expr {$y + $Y / double($s)}]
    draw
}

# Zooms by `factor` about canvas point (X, Y). The marks keep their size
# and move; waypoint lines scale; the grid is drawn anew. Only when names
# come or go is everything drawn afresh.
proc zmap::zoomAt {X Y factor} {
    variable c
    variable s
    variable ox
    variable oy
    variable marks
    variable labelZoom
    set new [expr {min(max($s * $factor, 0.02), 40.0)}]
    if {$new == $s} return
    set x [expr {$X / $s + $ox}]
    set y [expr {$oy - $Y / $s}]
    if {($s >= $labelZoom) != ($new >= $labelZoom)} {
        view $new $x $y $X $Y
        return
    }
    set f [expr {$new / $s}]
    set s1 $s; set ox1 $ox; set oy1 $oy
    set s $new
    set ox [expr {$x - $X / $new}]
    set oy [expr {$y + $Y / $new}]
    foreach {i wx wy} $marks {
        $c move $i [expr {($wx - $ox) * $s - ($wx - $ox1) * $s1}] [expr {($oy - $wy) * $s - ($oy1 - $wy) * $s1}]
    }
    $c scale way $X $Y $f $f
    $c scale pending $X $Y $f $f
    grid
    markSelection
}
proc zmap::zoomBy {factor} {
    variable c
    zoomAt [expr {[winfo width $c] / 2.0}] [expr {[winfo height $c] / 2.0}] $factor
}

# The canvas got its size, or another: the first time the whole game is
# fitted into it; later the map point in the middle stays there (as the side
# panel grows or shrinks) and the grid is drawn to the new edges.
proc zmap::resized {} {
    variable fitted
    variable c
    variable size
    set W [winfo width $c]
    set H [winfo height $c]
    if {!$fitted} {
        set fitted 1
        fit
    } elseif {[info exists size]} {
        lassign $size W0 H0
        set dx [expr {($W - $W0) / 2.0}]
        set dy [expr {($H - $H0) / 2.0}]
        $c move all $dx $dy
        set zmap::ox [expr {$zmap::ox - $dx / $zmap::s}]
        set zmap::oy [expr {$zmap::oy + $dy / $zmap::s}]
        grid
    } else {
        grid
    }
    set size [list $W $H]
}

# Shows the whole game.
proc zmap::fit {} {
    variable c
    variable planets
    variable ships
    set xs {}; set ys {}
    dict for {n p} $planets { lappend xs [lindex $p 0]; lappend ys [lindex $p 1] }
    dict for {n p} $ships { lappend xs [lindex $p 0]; lappend ys [lindex $p 1] }
    if {![llength $xs]} { set xs {0 4000}; set ys {0 4000} }
    set x0 [tcl::mathfunc::min {*}$xs]; set x1 [tcl::mathfunc::max {*}$xs]
    set y0 [tcl::mathfunc::min {*}$ys]; set y1 [tcl::mathfunc::max {*}$ys]
    set W [winfo width $c]; set H [winfo height $c]
    if {$W < 2} { set W [$c cget -width]; set H [$c cget -height] }
    set s [expr {min(($W - 40.0) / max($x1 - $x0, 10), ($H - 40.0) / max($y1 - $y0, 10))}]
    view $s [expr {($x0 + $x1) / 2.0}] [expr {($y0 + $y1) / 2.0}] [expr {$W / 2.0}] [expr {$H / 2.0}]
}

# Centres the view on object "kind n".
proc zmap::centre {kind n} {
    variable c
    variable planets
    variable ships
    variable s
    set p [expr {$kind eq "ship" ? [dict get $ships $n] : [dict get $planets $n]}]
    view $s [lindex $p 0] [lindex $p 1] [expr {[winfo width $c] / 2.0}] [expr {[winfo height $c] / 2.0}]
}

# The search box: "ship 28", "planet 53", "base 53" or a name (of a planet
# first, then of a ship; whole names before parts, case aside). Centres the
# view on what it finds and selects it.
proc zmap::search {text} {
    variable planets
    variable bases
    variable ships
    variable show
    set t [string trim $text]
    set found ""
    if {[regexp -nocase {^(ship|planet|base|starbase)\s*#?\s*(\d+)$} $t - kind n]} {
        set kind [string map {starbase base} [string tolower $kind]]
        set n [scan $n %d]
        set where [dict get {ship ships planet planets base bases} $kind]
        if {[dict exists [set $where] $n]} { set found [list $kind $n] }
    } elseif {$t ne ""} {
        foreach match {equal prefix part} {
            foreach {kind where} {planet planets ship ships} {
                dict for {n p} [set $where] {
                    set name [string tolower [lindex $p [expr {$kind eq "planet" ? 3 : 5}]]]
                    set want [string tolower $t]
                    if {($match eq "equal" && $name eq $want) || ($match eq "prefix" && [string first $want $name] == 0)
                        || ($match eq "part" && [string first $want $name] >= 0)} {
                        set found [list $kind $n]
                        break
                    }
                }
                if {$found ne ""} break
            }
            if {$found ne ""} break
        }
    }
    if {$found eq ""} {
        set zmap::status "nothing found for \"$t\"; try \"ship 28\", \"planet 53\", \"base 53\" or a name"
        return
    }
    lassign $found kind n
    set who [expr {$kind eq "ship" ? [lindex [dict get $ships $n] 2] : $kind eq "base" ? [dict get $bases $n]
                   : [lindex [dict get $planets $n] 2]}]
    set show([expr {$who >= 1 && $who <= 11 ? $who : 0}]) 1
    centre $kind $n
    select $kind $n
    set zmap::status "[string totitle $kind] $n"
}

# ---- pointer ---------------------------------------------------------------

# The objects under canvas point (X, Y): first those whose marks cover the
# point, then those within 3 pixels; in each, planets (each followed by its
# starbase) before starbase rings and ships, topmost first. Only marks that
# are shown count. So a click on a planet selects the planet, not a ship
# passing close by.
proc zmap::objectsAt {X Y} {
    variable c
    variable what
    variable bases
    set out {}
    foreach r {0 3} {
        set hits [lreverse [$c find overlapping [expr {$X - $r}] [expr {$Y - $r}] [expr {$X + $r}] [expr {$Y + $r}]]]
        foreach want {planet base ship} {
            foreach i $hits {
                if {![info exists what($i)] || [$c itemcget $i -state] eq "hidden"} continue
                lassign $what($i) kind n
                if {$kind ne $want} continue
                set also [expr {$kind eq "planet" && [dict exists $bases $n] ? [list [list base $n]] : {}}]
                foreach o [list $what($i) {*}$also] {
                    if {$o ni $out} { lappend out $o }
                }
            }
        }
    }
    return $out
}

proc zmap::press {X Y} {
    variable drag [list $X $Y $X $Y 0]
    variable here [list $X $Y]
    # The map's keys (+, -, f) work once the map has been clicked.
    focus $zmap::c
}
proc zmap::dragTo {X Y} {
    variable drag
    variable c
    if {![llength $drag]} return
    lassign $drag x0 y0 lx ly moved
    if {!$moved && abs($X - $x0) + abs($Y - $y0) < 4} return
    $c move all [expr {$X - $lx}] [expr {$Y - $ly}]
    set zmap::ox [expr {$zmap::ox - ($X - $lx) / $zmap::s}]
    set zmap::oy [expr {$zmap::oy + ($Y - $ly) / $zmap::s}]
    set drag [list $x0 $y0 $X $Y 1]
    grid
}
proc zmap::release {X Y} {
    variable drag
    if {![llength $drag]} return
    set moved [lindex $drag 4]
    set drag {}
    if {$moved} return
    # A click selects the topmost object there; another click at the same
    # place selects the one below it, and so on round.
    set here [objectsAt $X $Y]
    if {![llength $here]} return
    set k [lsearch -exact $here $zmap::selected]
    select {*}[lindex $here [expr {($k + 1) % [llength $here]}]]
}

# The short form of an object for the tooltip.
proc zmap::shortForm {kind n} {
    if {[info commands ::$kind$n] ne ""} { return [string trimright [::$kind$n list]] }
    fresh $kind $n o { return [string trimright [$o list]] }
}

# The tooltip: the short forms of the objects under the pointer (of every
# ship of a fleet), at most a dozen.
proc zmap::tipShow {X Y} {
    variable c
    set here [objectsAt [expr {$X - [winfo rootx $c]}] [expr {$Y - [winfo rooty $c]}]]
    if {![llength $here]} return
    set lines [lmap o [lrange $here 0 11] {shortForm {*}$o}]
    if {[llength $here] > 12} { lappend lines "... and [expr {[llength $here] - 12}] more" }
    .tip.l configure -text [join $lines \n]
    wm geometry .tip +[expr {$X + 14}]+[expr {$Y + 12}]
    wm deiconify .tip
    raise .tip
}
proc zmap::tipHide {} { wm withdraw .tip }

# ---- selection and the form ------------------------------------------------

# Selects object "kind n": the side panel shows its long form and its fields.
proc zmap::select {kind n} {
    variable selected
    variable form
    variable loaded
    variable stash
    variable fields
    if {$selected eq [list $kind $n]} return
    $zmap::c delete pending
    keepForm
    set selected [list $kind $n]
    set key $kind$n
    if {[info commands ::$key] eq ""} { $kind get $n }
    if {![info exists loaded($key)]} { set loaded($key) [readForm $kind $n] }
    array unset form
    array set form [expr {[info exists stash($key)] ? $stash($key) : $loaded($key)}]
    unset -nocomplain stash($key)
    buildForm $kind
    panelFor 1
    .side.buttons.remove configure -state [expr {$kind in {ship base} ? "normal" : "disabled"}]
    showLong
    markSelection
    changed
    keepInView $kind $n
}

# Moves the view when the mark of object "kind n" is not on the canvas (the
# panel may have grown over it).
proc zmap::keepInView {kind n} {
    variable c
    variable item
    if {![info exists item([string index $kind 0]$n)]} return
    update idletasks
    lassign [canvasPoint $kind $n] X Y
    if {$X < 10 || $Y < 10 || $X > [winfo width $c] - 10 || $Y > [winfo height $c] - 10} { centre $kind $n }
}

# Sets the form of the current selection aside when it has unsaved changes;
# otherwise lets its object command go.
proc zmap::keepForm {} {
    variable selected
    variable form
    variable loaded
    variable stash
    if {$selected eq ""} return
    lassign $selected kind n
    set key $kind$n
    if {[dirtyWords $key [array get form]] ne ""} {
        set stash($key) [array get form]
    } else {
        unset -nocomplain loaded($key) stash($key)
        if {[info commands ::$key] ne ""} { $kind free $n }
    }
    set selected ""
}

# The form's values as the object command holds them.
proc zmap::readForm {kind n} {
    variable fields
    set out {}
    foreach w [dict get $fields $kind] {
        set v [::$kind$n get $w]
        if {$w in {name fc}} { set v [string trimright $v] }
        lappend out $w $v
    }
    return $out
}

# The words whose form values differ from the values read.
proc zmap::dirtyWords {key values} {
    variable loaded
    set out {}
    foreach {w v} $loaded($key) {
        if {[dict get $values $w] ne $v} { lappend out $w }
    }
    return $out
}

# A path as the window shows it. Tcl has read the bytes of the name in the
# system encoding, which is Latin-1 in the C locale: a UTF-8 name would show
# as other characters, so its bytes are read again as UTF-8 (bytes that are
# not UTF-8 stay one character each).
proc zmap::shown {path} {
    return [encoding convertfrom utf-8 [encoding convertto [encoding system] $path]]
}

# The objects with unsaved changes, as "ship28 planet53".
proc zmap::unsaved {} {
    variable selected
    variable stash
    variable form
    set out [lsort -dictionary [array names stash]]
    if {$selected ne "" && [dirtyWords [join $selected ""] [array get form]] ne ""} {
        lappend out [join $selected ""]
    }
    return [lsort -dictionary $out]
}

proc zmap::buildForm {kind} {
    variable fields
    variable form
    variable bad {}
    set f .side.form
    foreach w [winfo children $f] { destroy $w }
    variable menus
    set i 0
    set chosen [lmap w [dict get $fields $kind] {expr {[dict exists $menus $w] ? $w : [continue]}}]
    foreach w [dict get $fields $kind] {
        if {$w in $chosen} continue
        set row [expr {$i / 2}]
        set col [expr {($i % 2) * 2}]
        ttk::label $f.l$w -text $w
        ttk::entry $f.e$w -textvariable zmap::form($w) -width [expr {$w eq "name" ? 22 : 12}]
        ::grid $f.l$w -row $row -column $col -sticky e -padx {8 3} -pady 1
        ::grid $f.e$w -row $row -column [expr {$col + 1}] -sticky w -pady 1
        incr i
    }
    # The owner and the parts: a menu of the names the game's files give
    # (the number can still be typed), and the name of the value beside it.
    set row [expr {($i + 1) / 2}]
    foreach w $chosen {
        set part [dict get $menus $w]
        ttk::label $f.l$w -text $w
        ttk::combobox $f.e$w -textvariable zmap::form($w) -width 6 -values [choiceLines $part] -height 16 \
            -postcommand [list zmap::widen $f.e$w]
        bind $f.e$w <<ComboboxSelected>> [list zmap::chose $w %W]
        ttk::label $f.n$w -textvariable zmap::named($w) -foreground #333
        ::grid $f.l$w -row $row -column 0 -sticky e -padx {8 3} -pady 1
        ::grid $f.e$w -row $row -column 1 -sticky w -pady 1
        ::grid $f.n$w -row $row -column 2 -columnspan 2 -sticky w -padx {6 0} -pady 1
        incr row
    }
    trace remove variable zmap::form write zmap::changed
    trace add variable zmap::form write zmap::changed
}

# The names of a part of the open game ("race", "hull", "engine", "beam",
# "torpedo") as {n name ...}, read once a game.
proc zmap::partNames {part} {
    variable choices
    if {![info exists choices($part)]} {
        set choices($part) [expr {[catch {zembra::parts $part} names] ? {} : $names}]
    }
    return $choices($part)
}

# The lines of a field's menu: "n  name" for each one named (nobody first
# for the owner; none for no beam or torpedo).
proc zmap::choiceLines {part} {
    set lines [switch -- $part {
        player { list "0  nobody" }
        beam - torpedo { list "0  none" }
        default { list }
    }]
    foreach {n name} [partNames [expr {$part eq "player" ? "race" : $part}]] { lappend lines "$n  $name" }
    return $lines
}

# A field's menu is as wide as its longest name, wider than the field.
proc zmap::widen {combobox} {
    set font [ttk::style lookup TCombobox -font]
    if {$font eq ""} { set font TkDefaultFont }
    set longest 0
    foreach v [$combobox cget -values] { set longest [expr {max($longest, [font measure $font $v])}] }
    set width [expr {max([winfo width $combobox], $longest + 40)}]
    set pd [ttk::combobox::PopdownWindow $combobox]
    # The line of the field's number is the one marked.
    set at [lsearch -exact [lmap v [$combobox cget -values] {lindex $v 0}] [string trim [$combobox get]]]
    # After Tk has placed the menu at the field's width (it runs the idle tasks before it does).
    after 0 [list apply {{pd width at} {
        if {![winfo exists $pd]} return
        wm geometry $pd ${width}x[winfo height $pd]+[winfo rootx $pd]+[winfo rooty $pd]
        if {$at >= 0} {
            $pd.f.l selection clear 0 end
            $pd.f.l selection set $at
            $pd.f.l activate $at
            $pd.f.l see $at
        }
    }} $pd $width $at]
}

# A line chosen from a field's menu: the field takes its number.
proc zmap::chose {w combobox} {
    set zmap::form($w) [lindex [$combobox get] 0]
    $combobox selection clear
}

# The name of a field's value, for the label beside its menu; empty when no file names it.
proc zmap::nameOf {w value} {
    variable menus
    set part [dict get $menus $w]
    if {![string is integer -strict [string trim $value]]} { return "" }
    set value [expr {[string trim $value]}]
    if {$value == 0 && $part in {player beam torpedo}} { return [expr {$part eq "player" ? "nobody" : "none"}] }
    set names [partNames [expr {$part eq "player" ? "race" : $part}]]
    return [expr {[dict exists $names $value] ? [dict get $names $value] : ""}]
}

# Marks the selection as unsaved (or not) after a field changed.
proc zmap::changed {args} {
    variable selected
    variable form
    variable menus
    variable named
    if {$selected eq ""} return
    foreach {w part} $menus {
        if {[info exists form($w)]} { set named($w) [nameOf $w $form($w)] }
    }
    set key [join $selected ""]
    set dirty [dirtyWords $key [array get form]]
    foreach w [winfo children .side.form] {
        if {[string match *.l* $w]} {
            $w configure -foreground [expr {[string range [winfo name $w] 1 end] in $dirty ? "#b02020" : ""}]
        }
    }
    # A refused field stays marked until it is typed in again.
    variable bad
    dict for {w why} $bad {
        if {[info exists form($w)] && $form($w) ne [lindex $why 0]} { dict unset bad $w }
    }
    foreach w [winfo children .side.form] {
        if {[string match *.e* $w]} {
            $w configure -style [expr {[dict exists $bad [string range [winfo name $w] 1 end]] ? "Bad.TEntry" : "TEntry"}]
        }
    }
    .side.problem configure -text [join [lmap {w why} $bad {lindex $why 1}] \n]
    set state [expr {$dirty eq "" ? "disabled" : "normal"}]
    .side.buttons.save configure -state $state
    .side.buttons.revert configure -state $state
    .side.buttons.unsaved configure -text [expr {$dirty eq "" ? "" : "unsaved: [join $dirty {, }]"}]
    set others [lsearch -all -inline -not -exact [unsaved] $key]
    .side.title configure -text "[string totitle [lindex $selected 0]] [lindex $selected 1][expr {$dirty eq "" ? "" : " *"}]"
    wm title . "[expr {[llength [unsaved]] ? "* " : ""}]zembra-map — [shown [zembra::host dir]]"
}

proc zmap::showLong {} {
    variable selected
    set t .side.long
    $t configure -state normal
    $t delete 1.0 end
    if {$selected ne ""} { $t insert end [string trimright [::[join $selected ""]] \n] }
    $t configure -state disabled
}

# The selection ring.
proc zmap::markSelection {} {
    variable c
    variable selected
    variable item
    $c delete sel
    if {$selected eq ""} return
    lassign $selected kind n
    set key [string index $kind 0]$n
    if {![info exists item($key)]} return
    lassign [canvasPoint $kind $n] X Y
    $c create oval [expr {$X - 12}] [expr {$Y - 12}] [expr {$X + 12}] [expr {$Y + 12}] -outline #ffffff \
        -width 1.5 -dash {4 3} -tags sel
}

# What is wrong with the changed fields `words` ({word value ...}) of object
# "kind n" on their own, as {word {value message} ...}; empty when nothing
# is. The map edits strictly (zembra::strict): each word is tried by itself
# on a copy of the record read afresh, where a value the field cannot take
# (not a whole number, out of its range, too long) is refused and changes
# nothing.
proc zmap::problems {kind n words} {
    variable pairs
    set bad {}
    fresh $kind $n o {
        foreach {w v} $words {
            if {$w in $pairs && ![regexp {^\s*-?\d+\s+-?\d+\s*$} $v]} {
                dict set bad $w [list $v "$w takes two numbers, as \"40 -30\""]
            } elseif {[catch {$o $w $v} msg]} {
                dict set bad $w [list $v $msg]
            }
        }
    }
    return $bad
}

# The fields that a strict save refused for what check finds in the record
# ("ship28 not saved, check finds: {ship 28 warp 12 {not within 0..9}}"), as
# problems gives them; empty for any other refusal.
proc zmap::findingsIn {msg words} {
    set bad {}
    if {![regexp {^\S+ not saved, check finds: (.*)$} $msg - findings] || ![string is list $findings]} {
        return $bad
    }
    foreach finding $findings {
        if {[llength $finding] != 5} { return {} }
        lassign $finding - - w value why
        set v [expr {[dict exists $words $w] ? [dict get $words $w] : $value}]
        set line "$w $value: $why"
        if {[dict exists $bad $w]} { set line "[lindex [dict get $bad $w] 1], $why" }
        dict set bad $w [list $v $line]
    }
    return $bad
}

# Writes the selection with the changed fields through its object command.
# A field refused is marked, the panel and the status line say why, and
# nothing is written.
proc zmap::save {} {
    variable selected
    variable form
    variable loaded
    variable bad
    if {$selected eq ""} return
    lassign $selected kind n
    set key $kind$n
    set words {}
    foreach w [dirtyWords $key [array get form]] { lappend words $w $form($w) }
    if {![llength $words]} return
    set bad [problems $kind $n $words]
    # At global level, so that the journal and changes name it as typed in
    # a shell ("ship28 warp 7 save").
    if {![dict size $bad] && [catch {uplevel #0 [list $key {*}$words save]} msg]} {
        set bad [findingsIn $msg $words]
        if {![dict size $bad]} {
            # Refused otherwise: the files are as they were; the form keeps
            # what was typed.
            set zmap::status $msg
            showLong
            return
        }
    }
    if {[dict size $bad]} {
        set zmap::status "$key not saved, [join [lmap {w why} $bad {lindex $why 1}] {; }]"
        changed
        return
    }
    set zmap::status $msg
    $zmap::c delete pending
    set loaded($key) [readForm $kind $n]
    array set form $loaded($key)
    showLong
    reload $kind $n
    markSelection
    changed
}

# Drops the changes of the selection: reads the record again.
proc zmap::revert {} {
    variable selected
    variable form
    variable loaded
    if {$selected eq ""} return
    lassign $selected kind n
    $kind get $n
    set loaded($kind$n) [readForm $kind $n]
    variable bad {}
    array set form $loaded($kind$n)
    showLong
    $zmap::c delete pending
    set zmap::status "$kind$n reverted"
    changed
}

# Right click: the selected ship's waypoint goes to the map point clicked.
proc zmap::setWaypoint {X Y} {
    variable selected
    variable form
    variable c
    if {[lindex $selected 0] ne "ship"} return
    if {![regexp {^\s*(-?\d+)\s+(-?\d+)\s*$} $form(loc) - x y]} return
    set tx [wx $X]; set ty [wy $Y]
    set form(way) "[expr {$tx - $x}] [expr {$ty - $y}]"
    $c delete pending
    $c create line [cx $x] [cy $y] [cx $tx] [cy $ty] -fill #ffffff -dash {6 4} -tags pending
    set zmap::status "ship[lindex $selected 1] heads for ($tx,$ty) once saved"
}

# ---- making and removing ---------------------------------------------------

# Shift and a right click: the menu of what can be made or removed at
# canvas point (X, Y), where a new ship would stand.
proc zmap::popup {X Y rootX rootY} {
    variable here [list $X $Y]
    variable selected
    set kind [lindex $selected 0]
    .popup entryconfigure "New starbase" -state [expr {$kind eq "planet" ? "normal" : "disabled"}]
    .popup entryconfigure "Remove…" -state [expr {$kind in {ship base} ? "normal" : "disabled"}]
    tk_popup .popup $rootX $rootY
}

# Selects a new record that object command kind$n holds unsaved: the form
# shows it, and Save writes what differs from the empty slot in the file.
proc zmap::showNew {kind n} {
    variable loaded
    variable stash
    set key $kind$n
    set loaded($key) [fresh $kind $n o { readForm $kind $n }]
    set stash($key) [readForm $kind $n]
    select $kind $n
}

# New ship here: a ship of player `owner` in the first free slot, at the
# point of the last click (the middle of the view before any), selected
# and unsaved; the engine's answer or refusal is in the status line.
proc zmap::newShipAt {owner} {
    variable here
    variable c
    if {[llength $here] == 2} {
        lassign $here X Y
    } else {
        set X [expr {[winfo width $c] / 2}]
        set Y [expr {[winfo height $c] / 2}]
    }
    set x [wx $X]
    set y [wy $Y]
    keepForm
    if {[catch {ship new -owner $owner -at $x $y} name]} {
        set zmap::status $name
        return
    }
    set n [string range $name 4 end]
    showNew ship $n
    $c create line [expr {$X - 6}] [expr {$Y - 6}] [expr {$X + 6}] [expr {$Y + 6}] -fill #ffffff -width 2 -tags pending
    $c create line [expr {$X - 6}] [expr {$Y + 6}] [expr {$X + 6}] [expr {$Y - 6}] -fill #ffffff -width 2 -tags pending
    set zmap::status "$name: a new ship of player $owner at ($x,$y), unsaved; give it a hull and a drive, then Save"
}

# New starbase: a starbase at the selected planet, for its owner, selected
# and unsaved; a planet without owner or with a starbase is refused with the
# engine's message.
proc zmap::newBase {} {
    variable selected
    if {[lindex $selected 0] ne "planet"} {
        set zmap::status "select a planet to give it a starbase"
        return
    }
    set n [lindex $selected 1]
    if {"base$n" in [unsaved]} {
        set zmap::status "base$n has unsaved changes; save or revert them first"
        return
    }
    if {[catch {base new $n} name]} {
        set zmap::status $name
        return
    }
    keepForm
    showNew base $n
    set zmap::status "$name: a new starbase of player [::$name get player], unsaved; Save writes it"
}

# Remove: the selected ship or starbase, once the user agrees, as one step
# of the journal (Undo takes it back). A new record never saved is dropped.
proc zmap::removeSelected {} {
    variable selected
    variable loaded
    variable stash
    lassign $selected kind n
    if {$kind ni {ship base}} {
        set zmap::status "select a ship or a starbase to remove it"
        return
    }
    set key $kind$n
    set inFile [fresh $kind $n o { expr {[$o get player] != 0} }]
    if {!$inFile} {
        set selected ""
        unset -nocomplain loaded($key) stash($key)
        if {[info commands ::$key] ne ""} { $kind free $n }
        $zmap::c delete pending
        nothingSelected
        set zmap::status "$key dropped; it was never saved"
        return
    }
    set what [expr {$kind eq "ship" ? "ship $n" : "the starbase of planet $n"}]
    if {[ask "Remove $what from the game? Undo takes it back."] ne "yes"} {
        set zmap::status "$key not removed"
        return
    }
    # At global level, so that the journal and changes name it as typed.
    if {[catch {uplevel #0 [list $kind remove $n]} msg]} {
        set zmap::status $msg
        return
    }
    set selected ""
    unset -nocomplain loaded($key) stash($key)
    if {[info commands ::$key] ne ""} { $kind free $n }
    $zmap::c delete sel pending
    nothingSelected
    reload $kind $n
    set zmap::status $msg
}

# ---- opening and closing ---------------------------------------------------

# True when there is nothing unsaved, or the user agrees to drop it.
proc zmap::mayDrop {doing} {
    set names [unsaved]
    if {![llength $names]} { return 1 }
    set msg "Unsaved changes in [join $names {, }]. $doing without saving them?"
    return [expr {[ask $msg] eq "yes"}]
}

# Asks a yes/no question (the tests put their own answer here).
proc zmap::ask {msg} {
    return [tk_messageBox -parent . -type yesno -icon warning -title zembra-map -message $msg]
}

# Lets every object command of the window go.
proc zmap::dropAll {} {
    variable selected ""
    variable stash
    variable loaded
    foreach key [array names loaded] {
        regexp {^([a-z]+)(\d+)$} $key - kind n
        if {[info commands ::$key] ne ""} { $kind free $n }
    }
    array unset stash
    array unset loaded
}

# The side panel with nothing selected.
proc zmap::nothingSelected {} {
    buildForm ship
    foreach w [winfo children .side.form] { destroy $w }
    panelFor 0
    .side.title configure -text "Nothing selected"
    .side.buttons.save configure -state disabled
    .side.buttons.revert configure -state disabled
    .side.buttons.unsaved configure -text ""
    .side.problem configure -text ""
    showLong
}

# Shows the game now open.
proc zmap::showGame {} {
    variable selected ""
    variable choices
    array unset choices
    load
    nameRaces
    nothingSelected
    wm title . "zembra-map — [shown [zembra::host dir]]"
    # Before the window is on the screen the canvas has no size yet: the
    # first <Configure> fits the game into it.
    variable fitted [winfo ismapped $zmap::c]
    if {$fitted} fit
    set zmap::status "[dict size $zmap::planets] planets, [dict size $zmap::bases] starbases,\
        [dict size $zmap::ships] ships in [shown [zembra::host dir]]"
    # Said at once: without the hull table no ship can be saved.
    variable hulls
    set where [expr {$hulls ne "" ? $hulls : [pwd]}]
    if {[lsearch -nocase -exact [glob -nocomplain -tails -directory $where *] hullspec.dat] < 0} {
        append zmap::status "; no hullspec.dat in [shown $where], so check flags every ship's hull and no ship\
            can be saved (-hulls DIR names its directory)"
    }
}

proc zmap::chooseGame {} {
    set dir [tk_chooseDirectory -parent . -title "Open a game" -mustexist 1]
    if {$dir ne ""} { openGame $dir }
}

# Opens the game in `dir` in place of the one shown, asking first when
# something is unsaved; when it cannot be opened the old game stays.
proc zmap::openGame {dir} {
    variable hulls
    if {![mayDrop "Open [shown $dir]"]} return
    set old [zembra::host dir]
    set opts [expr {$hulls eq "" ? {} : [list -hulls $hulls]}]
    if {$zmap::readonly} { lappend opts -readonly }
    dropAll
    zembra::host close
    if {[catch {zembra::host open $dir {*}$opts} msg]} {
        zembra::host open $old {*}$opts
        showGame
        set zmap::status [shown $msg]
        return
    }
    showGame
}

# ---- the journal and check -------------------------------------------------

# Takes back the last step of the journal (a save, from here or elsewhere),
# asking first when something is unsaved, and again when a record changed
# since the step; then reads the game again.
proc zmap::undoLast {} {
    variable selected
    if {![mayDrop "Undo the last step"]} return
    if {[catch {undo} msg]} {
        if {![regsub {, use -force$} $msg "" why]} {
            set zmap::status $msg
            return
        }
        if {[ask "$why. Undo anyway?"] ne "yes" || [catch {undo -force} msg]} {
            set zmap::status $msg
            return
        }
    }
    set was $selected
    dropAll
    load
    draw
    if {$was ne ""} { select {*}$was } else { nothingSelected }
    set zmap::status $msg
}

# A window of text: the journal's changes or check's findings, read anew
# each time it is asked for.
proc zmap::textWindow {w title text {hint ""}} {
    if {![winfo exists $w]} {
        toplevel $w
        text $w.t -width 90 -height 24 -font TkFixedFont -wrap none -yscrollcommand [list $w.y set] -padx 4 -pady 4
        ttk::scrollbar $w.y -orient vertical -command [list $w.t yview]
        ttk::frame $w.foot -padding 6
        ttk::label $w.foot.hint -text $hint -foreground #555
        ttk::button $w.foot.close -text Close -command [list destroy $w]
        pack $w.foot.close -side right
        pack $w.foot.hint -side left
        pack $w.foot -side bottom -fill x
        pack $w.y -side right -fill y
        pack $w.t -side left -fill both -expand 1
    }
    wm title $w "$title — [shown [zembra::host dir]]"
    $w.t configure -state normal
    $w.t delete 1.0 end
    $w.t insert end $text
    $w.t configure -state disabled
    raise $w
}

proc zmap::showChanges {} {
    if {[catch {changes} text]} { set zmap::status $text; return }
    if {$text eq ""} { set text "No changes in the journal of this game." }
    textWindow .changes "Changes" $text
}

# check's findings, one a line; a double click on one selects its record.
proc zmap::showCheck {} {
    if {[catch {check} findings]} { set zmap::status $findings; return }
    set lines [lmap f $findings {
        lassign $f kind n field value why
        format "%-6s %3d  %s %s: %s" $kind $n $field $value $why
    }]
    if {![llength $lines]} { set lines [list "No findings: check finds the game sound."] }
    textWindow .check "Check" [join $lines \n] "A double click on a finding selects its record."
    bind .check.t <Double-Button-1> {zmap::selectFinding [.check.t get "@%x,%y linestart" "@%x,%y lineend"]}
    set zmap::status "check: [llength $findings] findings"
}
proc zmap::selectFinding {line} {
    if {[regexp {^(ship|planet|base)\s+(\d+)} $line - kind n]} { search "$kind $n" }
}

proc zmap::quit {} {
    if {![mayDrop "Close"]} return
    dropAll
    destroy .
}

# Opens the window on the game already open.
proc zmap::start {} {
    # A person at a window: every word is checked as typed, and a save that
    # check would flag is refused.
    set ::zembra::strict 1
    window
    showGame
}

# The program: zembra-map ?-readonly? HOSTDIR ?-hulls DIR?. Opens the host
# (the same check and message as the shell: status 1 when it is no host;
# with -readonly it writes nothing and opens no journal), shows the
# window and returns when it is closed. With ZEMBRA_MAP_EVAL set, runs that
# script once the window is drawn, writes its result and exits (status 1 and
# the message when it fails): for tests and scripted pictures.
proc zmap::main {argv} {
    variable hulls
    variable readonly
    set readonly [expr {[lindex $argv 0] eq "-readonly"}]
    if {$readonly} { set argv [lrange $argv 1 end] }
    if {[llength $argv] ni {1 3} || ([llength $argv] == 3 && [lindex $argv 1] ne "-hulls")
        || [string match -* [lindex $argv 0]]} {
        puts stderr "usage: zembra-map ?-readonly? HOSTDIR ?-hulls DIR?"
        exit 1
    }
    set dir [lindex $argv 0]
    # Kept as a full name: opening another game reads the same hulls.
    set hulls [lindex $argv 2]
    if {$hulls ne ""} { set hulls [file normalize $hulls] }
    set opts [expr {$hulls eq "" ? {} : [list -hulls $hulls]}]
    if {$readonly} { lappend opts -readonly }
    package require zembra
    if {[catch {zembra::host open $dir {*}$opts} msg]} {
        puts stderr $msg
        exit 1
    }
    start
    if {[info exists ::env(ZEMBRA_MAP_EVAL)]} { batch $::env(ZEMBRA_MAP_EVAL) }
    tkwait window .
    exit 0
}

# Runs `script` at global level once the window is on the screen and drawn,
# writes its result (or, with status 1, its error) and exits.
proc zmap::batch {script} {
    variable c
    tkwait visibility $c
    update
    set code [catch {uplevel #0 $script} r]
    if {![catch {winfo exists .} shown] && $shown} { dropAll; destroy . }
    if {$code == 1} {
        puts stderr $r
        exit 1
    }
    puts $r
    exit 0
}
