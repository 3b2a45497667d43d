# starmap.tcl: a picture of the map as an SVG file, to open in a browser.
#
#   zembra examples/starmap.tcl FILE.svg              in the host directory
#   source examples/starmap.tcl; starmap FILE.svg     in a ZEMBRA shell
#
# Every planet is a dot in the colour of its owner (grey for none), every
# active starbase a ring around its planet in the colour of its owner, and the
# ships a small triangle per owner and position (beside the planet when they
# orbit one). North is up, as the game's coordinates run. Each mark names what
# it shows when the pointer rests on it. A legend gives the colours, the
# symbols and what each player owns. The script reads the data files and
# changes none of them; FILE is written anew.

source [file join [file dirname [file normalize [info script]]] chores.tcl]

namespace eval starmap {
    # Colours of players 1 to 11, and of what belongs to nobody.
    variable colours {#e6194b #3cb44b #ffe119 #4363d8 #f58231 #b35ce0 #42d4f4 #f032e6 #bfef45 #fabed4 #2bb5a0}
    variable nobody #7c8290
    variable mapSize 1000  ;# pixels along the longer side of the map
    variable margin 40
    variable legendWidth 260
    variable font {font-family="DejaVu Sans, Verdana, Arial, sans-serif"}
}

proc starmap {args} {
    if {[llength $args] != 1 || [lindex $args 0] eq ""} { error "usage: starmap FILE.svg" }
    set file [lindex $args 0]

    # What the files hold: every planet, the active starbases, the owned ships.
    set planets {}
    for {set n 1} {$n <= 500} {incr n} {
        chores::with planet $n pl {
            lassign [$pl get loc] x y
            dict set planets $n [dict create x $x y $y player [$pl get player] \
                                     name [string trim [$pl get name]]]
        }
    }
    set bases {}
    foreach n [base enum] {
        chores::with base $n b { dict set bases $n [$b get player] }
    }
    set fleets {}
    set nships 0
    foreach n [ship enum] {
        chores::with ship $n s {
            lassign [$s get loc] x y
            dict lappend fleets [list $x $y [$s get player]] $n
            incr nships
        }
    }

    set svg [starmap::draw $planets $bases $fleets $nships]
    set f [open $file w]
    try {
        fconfigure $f -encoding utf-8 -translation lf
        puts -nonewline $f $svg
    } finally {
        close $f
    }
    return "$file: [chores::count [dict size $planets] planet], [chores::count [dict size $bases] starbase],\
            [chores::count $nships ship]"
}

# The SVG text of the map.
proc starmap::draw {planets bases fleets nships} {
    variable mapSize
    variable margin
    variable legendWidth
    variable font
    variable nobody

    # The part of the map that holds every mark, with room around it.
    set xs {}
    set ys {}
    dict for {n p} $planets { lappend xs [dict get $p x]; lappend ys [dict get $p y] }
    foreach key [dict keys $fleets] { lappend xs [lindex $key 0]; lappend ys [lindex $key 1] }
    if {![llength $xs]} { set xs {0 100}; set ys {0 100} }
    set x0 [expr {[tcl::mathfunc::min {*}$xs] - 40}]
    set x1 [expr {[tcl::mathfunc::max {*}$xs] + 40}]
    set y0 [expr {[tcl::mathfunc::min {*}$ys] - 40}]
    set y1 [expr {[tcl::mathfunc::max {*}$ys] + 40}]
    set scale [expr {double($mapSize) / max($x1 - $x0, $y1 - $y0)}]
    set mapW [expr {round(($x1 - $x0) * $scale)}]
    set mapH [expr {round(($y1 - $y0) * $scale)}]
    set left $margin
    set top $margin
    # Map point to picture point: x to the right, y (north) up.
    set px [list apply {{left x0 scale x} {format %.1f [expr {$left + ($x - $x0) * $scale}]}} $left $x0 $scale]
    set py [list apply {{top y1 scale y} {format %.1f [expr {$top + ($y1 - $y) * $scale}]}} $top $y1 $scale]

    set width [expr {$left + $mapW + $margin + $legendWidth + $margin}]
    set height [expr {max($top + $mapH + $margin, 560)}]
    set out "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    append out "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"$width\" height=\"$height\"\
                viewBox=\"0 0 $width $height\" $font>\n"
    append out "<title>Star map</title>\n"
    append out "<rect width=\"100%\" height=\"100%\" fill=\"#0b1020\"/>\n"
    append out "<rect x=\"$left\" y=\"$top\" width=\"$mapW\" height=\"$mapH\" fill=\"#0e1428\" stroke=\"#2d3858\"/>\n"

    # Grid lines with their coordinates.
    set step [gridStep [expr {max($x1 - $x0, $y1 - $y0)}]]
    append out "<g stroke=\"#1d2744\" stroke-width=\"1\">\n"
    set labels {}
    for {set g [expr {int(ceil($x0 / double($step))) * $step}]} {$g <= $x1} {incr g $step} {
        set X [{*}$px $g]
        append out "<line x1=\"$X\" y1=\"$top\" x2=\"$X\" y2=\"[expr {$top + $mapH}]\"/>\n"
        append labels "<text x=\"$X\" y=\"[expr {$top + $mapH + 14}]\" text-anchor=\"middle\">$g</text>\n"
    }
    for {set g [expr {int(ceil($y0 / double($step))) * $step}]} {$g <= $y1} {incr g $step} {
        set Y [{*}$py $g]
        append out "<line x1=\"$left\" y1=\"$Y\" x2=\"[expr {$left + $mapW}]\" y2=\"$Y\"/>\n"
        append labels "<text x=\"[expr {$left - 4}]\" y=\"$Y\" dy=\"0.35em\" text-anchor=\"end\">$g</text>\n"
    }
    append out "</g>\n<g fill=\"#5d6890\" font-size=\"10\">\n$labels</g>\n"

    # Planets, unowned ones first so that owned ones lie on top.
    set owned [dict create]
    append out "<g stroke=\"#0b1020\" stroke-width=\"1\">\n"
    foreach pass {0 1} {
        dict for {n p} $planets {
            set who [dict get $p player]
            set isOwned [expr {$who >= 1 && $who <= 11}]
            if {$isOwned != $pass} continue
            if {$isOwned} { dict incr owned $who,planets }
            set r [expr {$isOwned ? 5.5 : 3}]
            set owner [expr {$isOwned ? "player $who" : "no owner"}]
            append out "<circle class=\"planet\" cx=\"[{*}$px [dict get $p x]]\" cy=\"[{*}$py [dict get $p y]]\"\
                        r=\"$r\" fill=\"[colour $who]\"><title>[xml "Planet $n [dict get $p name]:\
                        $owner, ([dict get $p x],[dict get $p y])"]</title></circle>\n"
        }
    }
    append out "</g>\n"

    # Starbases: a ring around their planet, and the planet's name below.
    append out "<g fill=\"none\" stroke-width=\"2\">\n"
    set names {}
    dict for {n who} $bases {
        dict incr owned $who,bases
        set p [dict get $planets $n]
        set X [{*}$px [dict get $p x]]
        set Y [{*}$py [dict get $p y]]
        append out "<circle class=\"starbase\" cx=\"$X\" cy=\"$Y\" r=\"9.5\" stroke=\"[colour $who]\">\
                    <title>[xml "Starbase $n at [dict get $p name]: player $who"]</title></circle>\n"
        append names "<text x=\"$X\" y=\"[expr {$Y + 22}]\">[xml [dict get $p name]]</text>\n"
    }
    append out "</g>\n"

    # Ships: a triangle per owner and position; beside the planet when they
    # orbit one, several owners side by side.
    set at {}
    dict for {n p} $planets { dict set at [list [dict get $p x] [dict get $p y]] $n }
    set beside {}
    append out "<g stroke=\"#0b1020\" stroke-width=\"0.8\">\n"
    dict for {key ids} $fleets {
        lassign $key x y who
        dict incr owned $who,ships [llength $ids]
        set X [{*}$px $x]
        set Y [{*}$py $y]
        if {[dict exists $at [list $x $y]]} {
            set k [expr {[dict exists $beside [list $x $y]] ? [dict get $beside [list $x $y]] : 0}]
            dict incr beside [list $x $y]
            set X [expr {$X + 12 + 8 * $k}]
            set Y [expr {$Y - 10}]
        }
        set what "[chores::count [llength $ids] ship] of player $who at ($x,$y): [join $ids {, }]"
        append out "<path class=\"ship\" d=\"[triangle $X $Y 4.5]\" fill=\"[colour $who]\"><title>[xml $what]</title></path>\n"
    }
    append out "</g>\n"

    # The names of the starbases' planets, over the ships, with a dark edge.
    append out "<g fill=\"#dfe4f2\" font-size=\"10\" text-anchor=\"middle\" stroke=\"#0b1020\"\
                stroke-width=\"3\" paint-order=\"stroke\">\n$names</g>\n"

    append out [legend [expr {$left + $mapW + $margin}] $top $owned \
                    [dict size $planets] [dict size $bases] $nships]
    append out "</svg>\n"
    return $out
}

# The legend: title, counts, one line per player that owns anything, the
# symbols.
proc starmap::legend {x y owned nplanets nbases nships} {
    variable legendWidth
    set out "<g transform=\"translate($x,$y)\" fill=\"#d8deef\" font-size=\"13\">\n"
    append out "<text y=\"18\" font-size=\"22\" font-weight=\"bold\">Star map</text>\n"
    append out "<text y=\"40\" fill=\"#9aa3c0\">[xml "[chores::count $nplanets planet], [chores::count $nbases starbase],\
                [chores::count $nships ship]"]</text>\n"
    set row 72
    append out "<g fill=\"#9aa3c0\" font-size=\"11\"><text x=\"110\" y=\"$row\" text-anchor=\"end\">planets</text>\
                <text x=\"170\" y=\"$row\" text-anchor=\"end\">starbases</text>\
                <text x=\"220\" y=\"$row\" text-anchor=\"end\">ships</text></g>\n"
    set free $nplanets
    for {set p 1} {$p <= 11} {incr p} {
        set counts {}
        foreach k {planets bases ships} {
            lappend counts [expr {[dict exists $owned $p,$k] ? [dict get $owned $p,$k] : 0}]
        }
        if {[tcl::mathop::+ {*}$counts] == 0} continue
        incr free -[lindex $counts 0]
        incr row 20
        append out "<circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"6\" fill=\"[colour $p]\"/>\n"
        append out "<text x=\"20\" y=\"$row\">Player $p</text>\n"
        foreach c $counts right {110 170 220} {
            append out "<text x=\"$right\" y=\"$row\" text-anchor=\"end\">$c</text>\n"
        }
    }
    incr row 20
    append out "<circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"4\" fill=\"[colour 0]\"/>\n"
    append out "<text x=\"20\" y=\"$row\">No owner</text><text x=\"110\" y=\"$row\" text-anchor=\"end\">$free</text>\n"

    incr row 34
    append out "<circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"5.5\" fill=\"#d8deef\"/>\
                <text x=\"28\" y=\"$row\">planet</text>\n"
    incr row 22
    append out "<circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"3\" fill=\"[colour 0]\"/>\
                <text x=\"28\" y=\"$row\">planet without owner</text>\n"
    incr row 24
    append out "<circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"5.5\" fill=\"#d8deef\"/>\
                <circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"9.5\" fill=\"none\" stroke=\"#d8deef\" stroke-width=\"2\"/>\
                <text x=\"28\" y=\"$row\">starbase</text>\n"
    incr row 24
    append out "<path d=\"[triangle 7 [expr {$row - 4}] 4.5]\" fill=\"#d8deef\"/>\
                <text x=\"28\" y=\"$row\">ships of one owner at one place</text>\n"
    incr row 28
    append out "<text y=\"$row\" fill=\"#9aa3c0\" font-size=\"11\">North is up; the grid shows map coordinates.</text>\n"
    append out "</g>\n"
    return $out
}

# The fill colour of an owner: players 1 to 11, grey for any other number.
proc starmap::colour {who} {
    variable colours
    variable nobody
    if {[string is integer -strict $who] && $who >= 1 && $who <= 11} { return [lindex $colours $who-1] }
    return $nobody
}

# An upward triangle of half-width `r` centred on (x, y), as path data.
proc starmap::triangle {x y r} {
    return [format "M%.1f %.1fL%.1f %.1fL%.1f %.1fZ" $x [expr {$y - $r}] \
                [expr {$x + $r}] [expr {$y + 0.8 * $r}] [expr {$x - $r}] [expr {$y + 0.8 * $r}]]
}

# A grid step that gives some four to ten lines over `span` map units.
proc starmap::gridStep {span} {
    foreach step {50 100 200 250 500 1000 2000 5000 10000} {
        if {$span / $step <= 10} { return $step }
    }
    return 20000
}

# Text for XML: the markup characters as entities, and the control
# characters that XML does not allow as question marks.
proc starmap::xml {text} {
    regsub -all {[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]} $text ? text
    return [string map {& &amp; < &lt; > &gt; \" &quot; ' &apos;} $text]
}

chores::main [info script] starmap
