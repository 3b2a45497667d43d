# starmap.tcl: a picture of the map as an SVG file, to open in a browser.
#
#   zembra examples/starmap.tcl FILE.svg              in the host directory
#   source examples/starmap.tcl; starmap FILE.svg     in a ZEMBRA shell
#
# Every planet is a dot in the colour of its owner (grey for none), every
# active starbase a ring around its planet in the colour of its owner, and the
# ships a small triangle per owner and position (beside the planet when they
# orbit one) with the lowest ship id there and how many more there are, and a
# line to each ship's waypoint. North is up, as the game's coordinates run.
# Each mark names what it shows when the pointer rests on it. A legend below
# the map names the game directory and gives the colours, the symbols and what
# each player owns. The colours are those of the map window (zembra-map). The
# script reads the data files and changes none of them; FILE is written anew.

source [file join [file dirname [file normalize [info script]]] chores.tcl]
# The player colours, shared with the map window: apps/map beside examples/
# in the source tree, and share/zembra/apps/map beside share/zembra/examples
# when installed.
source [file join [file dirname [file dirname [file normalize [info script]]]] apps map palette.tcl]

namespace eval starmap {
    variable mapSize 1000  ;# pixels along the longer side of the map
    variable margin 40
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
    set ways {}
    set nships 0
    foreach n [ship enum] {
        chores::with ship $n s {
            lassign [$s get loc] x y
            lassign [$s get way] dx dy
            set who [$s get player]
            dict lappend fleets [list $x $y $who] $n
            if {$dx != 0 || $dy != 0} { lappend ways [list $x $y [expr {$x + $dx}] [expr {$y + $dy}] $who $n] }
            incr nships
        }
    }

    set svg [starmap::draw $planets $bases $fleets $nships $ways [starmap::shown [starmap::gameDir]]]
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

# The game directory: the one the zembra package has open, else the
# current directory (the host directory of the shell).
proc starmap::gameDir {} {
    if {[info commands ::zembra::host] ne "" && ![catch {::zembra::host dir} dir] && $dir ne ""} {
        return [file normalize $dir]
    }
    return [pwd]
}

# A path as the picture shows it: Tcl has read the bytes of the name in the
# system encoding (Latin-1 in the C locale, where a UTF-8 name would come out
# as other characters in this UTF-8 file), so they are read again as UTF-8;
# bytes that are not UTF-8 stay one character each.
proc starmap::shown {path} {
    return [encoding convertfrom utf-8 [encoding convertto [encoding system] $path]]
}

# The SVG text of the map.
proc starmap::draw {planets bases fleets nships ways dir} {
    variable mapSize
    variable margin
    variable font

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

    # The legend goes below the map, as wide as the map and as high as what
    # it holds.
    lassign [legend $left [expr {$top + $mapH + 34}] $mapW $planets $bases $fleets $nships $dir] legend legendH
    set width [expr {$left + $mapW + $margin}]
    set height [expr {$top + $mapH + 34 + $legendH + 24}]
    set out "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    append out "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"$width\" height=\"$height\"\
                viewBox=\"0 0 $width $height\" $font>\n"
    append out "<title>[xml "Star map of $dir"]</title>\n"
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

    # Waypoint lines, under the planets, in a darker shade of the owner's colour.
    append out "<g stroke-width=\"1\" stroke-opacity=\"0.55\">\n"
    foreach w $ways {
        lassign $w x y tx ty who n
        append out "<line class=\"waypoint\" x1=\"[{*}$px $x]\" y1=\"[{*}$py $y]\" x2=\"[{*}$px $tx]\"\
                    y2=\"[{*}$py $ty]\" stroke=\"[colour $who]\"><title>[xml "Ship $n heading for ($tx,$ty)"]</title></line>\n"
    }
    append out "</g>\n"

    # Planets, unowned ones first so that owned ones lie on top.
    append out "<g stroke=\"#0b1020\" stroke-width=\"1\">\n"
    foreach pass {0 1} {
        dict for {n p} $planets {
            set who [dict get $p player]
            set isOwned [expr {$who >= 1 && $who <= 11}]
            if {$isOwned != $pass} continue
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
    set labels {}
    append out "<g stroke=\"#0b1020\" stroke-width=\"0.8\">\n"
    dict for {key ids} $fleets {
        lassign $key x y who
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
        set first [tcl::mathfunc::min {*}$ids]
        set text $first
        if {[llength $ids] > 1} { append text " +[expr {[llength $ids] - 1}]" }
        append labels "<text class=\"shipid\" x=\"[expr {$X + 5}]\" y=\"[expr {$Y - 4}]\">$text</text>\n"
    }
    append out "</g>\n"
    append out "<g fill=\"#c3cae0\" font-size=\"7\">\n$labels</g>\n"

    # The names of the starbases' planets, over the ships, with a dark edge.
    append out "<g fill=\"#dfe4f2\" font-size=\"10\" text-anchor=\"middle\" stroke=\"#0b1020\"\
                stroke-width=\"3\" paint-order=\"stroke\">\n$names</g>\n"

    append out $legend
    append out "</svg>\n"
    return $out
}

# The legend, as wide as the map (`width`) at (x, y): the title, the game
# directory, the counts and the symbols side by side, and below them one entry
# per player that owns anything, in as many columns as fit. Gives the SVG text
# and its height.
proc starmap::legend {x y width planets bases fleets nships dir} {
    set owned {}
    set free 0
    dict for {n p} $planets {
        set who [dict get $p player]
        if {$who >= 1 && $who <= 11} { dict incr owned $who,planets } else { incr free }
    }
    dict for {n who} $bases { dict incr owned $who,bases }
    dict for {key ids} $fleets { dict incr owned [lindex $key 2],ships [llength $ids] }

    set out "<g transform=\"translate($x,$y)\" fill=\"#d8deef\" font-size=\"13\">\n"
    append out "<text y=\"20\" font-size=\"22\" font-weight=\"bold\">Star map</text>\n"
    # The directory, shortened in front when it would run into the symbols.
    set shown $dir
    set room [expr {max(24, int(($width / 2 - 20) / 7.4))}]
    if {[string length $shown] > $room} { set shown "…[string range $shown end-[expr {$room - 2}] end]" }
    append out "<text y=\"42\" fill=\"#b8c0da\">[xml $shown]</text>\n"
    append out "<text y=\"62\" fill=\"#9aa3c0\">[xml "[chores::count [dict size $planets] planet],\
                [chores::count [dict size $bases] starbase], [chores::count $nships ship]"]</text>\n"
    append out "<text y=\"82\" fill=\"#9aa3c0\" font-size=\"11\">North is up; the grid shows map coordinates.</text>\n"

    # The symbols, in the right half.
    set sx [expr {max(300, $width / 2)}]
    set row 10
    append out "<g transform=\"translate($sx,0)\">\n"
    append out "<circle cx=\"7\" cy=\"$row\" r=\"5.5\" fill=\"#d8deef\"/>\
                <circle cx=\"138\" cy=\"$row\" r=\"3\" fill=\"[colour 0]\"/>\
                <text x=\"26\" y=\"[expr {$row + 4}]\">planet</text><text x=\"150\" y=\"[expr {$row + 4}]\">without owner</text>\n"
    incr row 24
    append out "<circle cx=\"7\" cy=\"$row\" r=\"5.5\" fill=\"#d8deef\"/>\
                <circle cx=\"7\" cy=\"$row\" r=\"9.5\" fill=\"none\" stroke=\"#d8deef\" stroke-width=\"2\"/>\
                <text x=\"26\" y=\"[expr {$row + 4}]\">starbase</text>\n"
    incr row 24
    append out "<path d=\"[triangle 7 $row 4.5]\" fill=\"#d8deef\"/>\
                <text x=\"12\" y=\"[expr {$row - 4}]\" font-size=\"7\" fill=\"#c3cae0\">28 +3</text>\
                <text x=\"44\" y=\"[expr {$row + 4}]\">ships of one owner at one place: lowest id, how many more</text>\n"
    incr row 24
    append out "<line x1=\"1\" y1=\"$row\" x2=\"15\" y2=\"[expr {$row - 6}]\" stroke=\"#d8deef\" stroke-opacity=\"0.55\"/>\
                <text x=\"26\" y=\"[expr {$row + 4}]\">a ship's way to its waypoint</text>\n"
    append out "</g>\n"

    # The players, in columns of entries 260 pixels wide.
    set entries {}
    for {set p 1} {$p <= 11} {incr p} {
        set counts {}
        foreach k {planets bases ships} {
            lappend counts [expr {[dict exists $owned $p,$k] ? [dict get $owned $p,$k] : 0}]
        }
        if {[tcl::mathop::+ {*}$counts] > 0} { lappend entries [list $p "Player $p" $counts] }
    }
    lappend entries [list 0 "No owner" [list $free "" ""]]
    set columns [expr {max(1, min([llength $entries], ($width + 20) / 260))}]
    set rows [expr {([llength $entries] + $columns - 1) / $columns}]
    set top 112
    for {set col 0} {$col < $columns} {incr col} {
        set cx [expr {$col * 260}]
        append out "<g transform=\"translate($cx,$top)\">\n"
        append out "<g fill=\"#9aa3c0\" font-size=\"11\"><text x=\"130\" y=\"0\" text-anchor=\"end\">planets</text>\
                    <text x=\"195\" y=\"0\" text-anchor=\"end\">starbases</text>\
                    <text x=\"240\" y=\"0\" text-anchor=\"end\">ships</text></g>\n"
        set row 0
        foreach e [lrange $entries [expr {$col * $rows}] [expr {($col + 1) * $rows - 1}]] {
            lassign $e p name counts
            incr row 20
            append out "<circle cx=\"7\" cy=\"[expr {$row - 4}]\" r=\"[expr {$p ? 6 : 4}]\" fill=\"[colour $p]\"/>\n"
            append out "<text x=\"20\" y=\"$row\">$name</text>\n"
            foreach c $counts right {130 195 240} {
                if {$c ne ""} { append out "<text x=\"$right\" y=\"$row\" text-anchor=\"end\">$c</text>\n" }
            }
        }
        append out "</g>\n"
    }
    append out "</g>\n"
    return [list $out [expr {$top + $rows * 20 + 6}]]
}

# The fill colour of an owner: players 1 to 11, grey for any other number.
proc starmap::colour {who} {
    return [zpalette::colour $who]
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
