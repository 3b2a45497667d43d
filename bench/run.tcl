# The benchmark: ZEMBRA against plain tclsh and against the same chores in
# plain Tcl. Run by tools/bench; prints a table of figures and goals.
#
#   tclsh run.tcl ZEMBRA ZEMBRA-GEN MICRO WORKDIR PKGDIR
#
# PKGDIR holds the zembra package (zembra<version>/pkgIndex.tcl), which the
# same chores are timed through inside tclsh.
lassign $argv zembra gen micro work pkgdir
set env(TCLLIBPATH) [list $pkgdir]
set here [file dirname [file normalize [info script]]]
set runs 31
# The journals of the benchmark's games are kept in the work directory.
file mkdir [file join $work state]
set env(XDG_STATE_HOME) [file join $work state]

proc median {l} {
    set l [lsort -real $l]
    set n [llength $l]
    return [expr {$n % 2 ? [lindex $l [expr {$n / 2}]] : ([lindex $l [expr {$n / 2 - 1}]] + [lindex $l [expr {$n / 2}]]) / 2.0}]
}
proc spread {l} {
    set l [lsort -real $l]
    return [format "%.2f..%.2f" [lindex $l 0] [lindex $l end]]
}
proc game {name} {
    global gen work
    set dir [file join $work $name]
    file delete -force $dir
    exec $gen $dir
    return $dir
}
proc inputFile {text} {
    global work
    set f [file join $work input-[clock clicks]]
    set ch [open $f w]
    puts -nonewline $ch $text
    close $ch
    return $f
}
# Wall-clock milliseconds of whole processes: each command run `runs` times,
# taking turns so that both see the same load on the machine. The second
# command reads `inputB` when given, else `input` as the first does.
proc processTimes {dir input cmdA cmdB {inputB ""}} {
    global runs
    set inA [inputFile $input]
    set inB [expr {$inputB eq "" ? $inA : [inputFile $inputB]}]
    set a {}
    set b {}
    set here [pwd]
    cd $dir
    for {set i 0} {$i < $runs} {incr i} {
        foreach cmd [list $cmdA $cmdB] var {a b} in [list $inA $inB] {
            set t0 [clock microseconds]
            exec {*}$cmd <$in >/dev/null 2>/dev/null
            lappend $var [expr {([clock microseconds] - $t0) / 1000.0}]
        }
    }
    cd $here
    return [list $a $b]
}
# Runs a script inside ZEMBRA on `dir`; its standard output as a Tcl value.
proc inside {dir script} {
    global zembra
    set in [inputFile $script]
    set here [pwd]
    cd $dir
    set out [exec $zembra . <$in 2>@stderr]
    cd $here
    return [join [lrange [split $out \n] 1 end] \n]
}
# The same through the package: tclsh, `package require zembra`, the host
# opened, then the script.
proc insidePackage {dir script} {
    set in [inputFile "package require zembra\nzembra::host open .\n$script"]
    set here [pwd]
    cd $dir
    set out [exec [info nameofexecutable] <$in 2>@stderr]
    cd $here
    return $out
}

set rows {}
proc row {what figure {goal ""}} {
    global rows
    lappend rows [list $what $figure $goal]
}

# 1. Start-up to exit, against plain tclsh, on a game whose journal holds
# what the bulk edits below leave in it (measured after them, shown first).
proc startupRows {dir} {
    global zembra
    set keep $::rows
    set ::rows {}
    lassign [processTimes $dir "exit\n" [list $zembra .] [list [info nameofexecutable]]] z t
    set ratio [expr {[median $z] / [median $t]}]
    row "start-up to exit, zembra (ms)" "[format %.2f [median $z]]  ([spread $z])"
    row "start-up to exit, tclsh (ms)" "[format %.2f [median $t]]  ([spread $t])"
    row "  ratio zembra / tclsh" [format %.3f $ratio] [expr {$ratio <= 1.10 ? "met (<= 1.10)" : "MISSED (<= 1.10)"}]
    set ::rows [concat $::rows $keep]
}
set dir [game startup]
# The package's start-up: tclsh loading it and opening the game, against the program.
lassign [processTimes $dir "exit\n" [list $zembra .] [list [info nameofexecutable]] \
             "package require zembra\nzembra::host open .\nexit\n"] z p
row "tclsh + package require + host open (ms)" "[format %.2f [median $p]]  ([spread $p])"
row "  ratio package / zembra start-up" [format %.3f [expr {[median $p] / [median $z]}]]
# The same with the library loaded by its name: what finding the package costs
# (Tcl reads every pkgIndex.tcl on auto_path) against what loading it costs.
set so [lindex [glob [file join $pkgdir zembra* libzembra*.so]] 0]
lassign [processTimes $dir "exit\n" [list $zembra .] [list [info nameofexecutable]] \
             "load [list $so] Zembra\nzembra::host open .\nexit\n"] z l
row "tclsh + load + host open (ms)" "[format %.2f [median $l]]  ([spread $l])"
row "  ratio load / zembra start-up" [format %.3f [expr {[median $l] / [median $z]}]]

# 2-4. Lists and the bulk edit, timed inside the process with Tcl's time.
set dir [game inside]
# The bulk edit through the shell's commands, and the milliseconds of n runs
# of a script: for the runs in the shell and through the package alike.
set timing {
    proc zembra_bulk {{warp 5} {defense 10} {bdefense 20}} {
        for {set n 1} {$n <= 500} {incr n} {
            ship get $n; catch {ship$n warp $warp save}; ship free $n
            planet get $n; catch {planet$n defense $defense save}; planet free $n
            base get $n; catch {base$n defense $bdefense save}; base free $n
        }
    }
    # The same edit as one transaction. Each run changes the records (warp 5
    # and 6 in turn, and so on), so that every commit writes all of them.
    proc zembra_bulk_transaction {} {
        set k [expr {[incr ::bulkRound] % 2}]
        zembra::transaction { zembra_bulk [expr {5 + $k}] [expr {10 + $k}] [expr {20 + $k}] }
    }
    proc ms {script n} { lindex [uplevel 1 [list time $script $n]] 0 }
}
set script $timing[string map [list @PLAIN@ [file join $here plain.tcl]] {
    source @PLAIN@
    set r {}
    foreach {name script n} {
        ship_list {ship list} 40
        planet_list {planet list} 40
        base_list {base list} 40
        plain_ship_list {plain::ship_list .} 40
        bulk {zembra_bulk} 3
        plain_bulk {plain::bulk_edit .} 3
        transaction_bulk {zembra_bulk_transaction} 3
    } {
        set samples {}
        for {set i 0} {$i < 5} {incr i} { lappend samples [expr {[ms $script $n] / 1000.0}] }
        lappend r $name $samples
    }
    puts $r
}]
set m [inside $dir $script]
startupRows $dir
# The ship list and the bulk edit through the package against the shell: one
# sample of each per process, the two taking turns so that both see the same
# load on the machine.
set pscript [string cat $timing {
    zembra_bulk
    puts [list ship_list [expr {[ms {ship list} 40] / 1000.0}] bulk [expr {[ms zembra_bulk 3] / 1000.0}]]
}]
set sdir [game turns-shell]
set pdir [game turns-package]
set turns [dict create shell {} package {}]
for {set i 0} {$i < 9} {incr i} {
    dict lappend turns shell [inside $sdir $pscript]
    dict lappend turns package [insidePackage $pdir $pscript]
}
set pm {}
set sm {}
foreach name {ship_list bulk} {
    dict set sm $name [lmap t [dict get $turns shell] {dict get $t $name}]
    dict set pm $name [lmap t [dict get $turns package] {dict get $t $name}]
}
foreach {name label} {
    ship_list "ship list, 500 records (ms)" planet_list "planet list (ms)" base_list "base list (ms)"
    plain_ship_list "ship list in plain Tcl (ms)" bulk "bulk edit, 1500 records (ms)"
    plain_bulk "bulk edit in plain Tcl (ms)" transaction_bulk "bulk edit in one zembra::transaction (ms)"
} {
    set s [dict get $m $name]
    row $label "[format %.3f [median $s]]  ([spread $s])"
}
foreach {name what} {ship_list "ship list" bulk "bulk edit"} {
    set p [dict get $pm $name]
    set z [dict get $sm $name]
    set ratio [expr {[median $p] / [median $z]}]
    row "$what, shell, taking turns (ms)" "[format %.3f [median $z]]  ([spread $z])"
    row "$what through the package (ms)" "[format %.3f [median $p]]  ([spread $p])"
    row "  package / shell" [format %.3f $ratio] [expr {$ratio <= 1.05 ? "met (<= 1.05)" : "MISSED (<= 1.05)"}]
}
# The bulk edit with the journal on (one appended step per save) and off
# (ZEMBRA_JOURNAL set and empty), one sample of each per process, taking turns.
set jdir [game journal-on]
set odir [game journal-off]
set jturns [dict create on {} off {}]
for {set i 0} {$i < 9} {incr i} {
    foreach which {on off} d [list $jdir $odir] value [list [file join $work bench.journal] ""] {
        set env(ZEMBRA_JOURNAL) $value
        dict lappend jturns $which [dict get [inside $d $pscript] bulk]
    }
}
unset env(ZEMBRA_JOURNAL)
set on [dict get $jturns on]
set off [dict get $jturns off]
set jratio [expr {[median $on] / [median $off]}]
row "bulk edit, journal on (ms)" "[format %.3f [median $on]]  ([spread $on])"
row "bulk edit, journal off (ms)" "[format %.3f [median $off]]  ([spread $off])"
row "  journal on / off" [format %.3f $jratio] [expr {$jratio < 1.5 ? "met (< 1.5)" : "MISSED (< 1.5)"}]
set listRatio [expr {[median [dict get $m plain_ship_list]] / [median [dict get $m ship_list]]}]
set bulkRatio [expr {[median [dict get $m bulk]] / [median [dict get $m plain_bulk]]}]
set transactionRatio [expr {[median [dict get $m plain_bulk]] / [median [dict get $m transaction_bulk]]}]
row "  ship list: plain Tcl / zembra" [format %.2f $listRatio] [expr {$listRatio >= 4 ? "met (>= 4)" : "MISSED (>= 4)"}]
row "  bulk edit record by record: zembra / plain Tcl" [format %.2f $bulkRatio] \
    [expr {$bulkRatio <= 1.3 ? "met (<= 1.3)" : "MISSED (<= 1.3)"}]
row "  bulk edit in one transaction: plain Tcl / zembra" [format %.2f $transactionRatio] \
    [expr {$transactionRatio < 3 ? "MISSED (>= 3)" : $transactionRatio >= 4 ? "met (>= 3), aim met (4)" : "met (>= 3), aim (4) not yet"}]

proc status {key} {
    return [format {
        set f [open /proc/self/status]; set s [read $f]; close $f
        regexp {%s:\s+(\d+) kB} $s -> kb
        set kb
    } $key]
}
# 4b. The journal at its limit (10 MB with its .old): start-up to exit, peak
# memory, and `changes -limit 1` and `undo`, against an empty journal.
set bigdir [game journal-big]
set big [file join $work big.journal]
set empty [file join $work empty.journal]
file delete -force $big $big.old $empty $empty.old
set env(ZEMBRA_JOURNAL) $big
inside $bigdir {
    ship get 28
    set n 0
    while {[file size $env(ZEMBRA_JOURNAL)] + ([file exists $env(ZEMBRA_JOURNAL).old] ? [file size $env(ZEMBRA_JOURNAL).old] : 0) < 10000000} {
        for {set i 0} {$i < 1000} {incr i} { ship28 warp [expr {[incr n] % 10}] save }
    }
}
set bigSize [expr {[file size $big] + ([file exists $big.old] ? [file size $big.old] : 0)}]
set env(ZEMBRA_JOURNAL) $empty
inside $bigdir {exit}
set startups [dict create empty {} big {}]
set was [pwd]
cd $bigdir
set in [inputFile "exit\n"]
for {set i 0} {$i < $runs} {incr i} {
    foreach which {empty big} file [list $empty $big] {
        set env(ZEMBRA_JOURNAL) $file
        set t0 [clock microseconds]
        exec $zembra . <$in >/dev/null 2>/dev/null
        dict lappend startups $which [expr {([clock microseconds] - $t0) / 1000.0}]
    }
}
cd $was
set jsmall [dict get $startups empty]
set jbig [dict get $startups big]
set sratio [expr {[median $jbig] / [median $jsmall]}]
row "start-up to exit, empty journal (ms)" "[format %.2f [median $jsmall]]  ([spread $jsmall])"
row "start-up to exit, [format %.1f [expr {$bigSize / 1e6}]] MB journal (ms)" "[format %.2f [median $jbig]]  ([spread $jbig])"
row "  big / empty" [format %.3f $sratio] [expr {$sratio <= 1.10 ? "met (<= 1.10)" : "MISSED (<= 1.10)"}]
set peaks {}
foreach file [list $empty $big] {
    set env(ZEMBRA_JOURNAL) $file
    lappend peaks [inside $bigdir "puts \[eval {[status VmHWM]}\]\n"]
}
row "peak resident size, empty / 10 MB journal (kB)" [join $peaks " / "] \
    [expr {[lindex $peaks 1] - [lindex $peaks 0] <= 1024 ? "met (flat)" : "MISSED (flat)"}]
set env(ZEMBRA_JOURNAL) $big
set jt [inside $bigdir {
    proc ms {script n} { lindex [uplevel 1 [list time $script $n]] 0 }
    set c {}
    set u {}
    for {set i 0} {$i < 9} {incr i} {
        lappend c [expr {[ms {changes -limit 1} 10] / 1000.0}]
        lappend u [expr {[ms {undo} 1] / 1000.0}]
    }
    puts [list changes $c undo $u]
}]
unset env(ZEMBRA_JOURNAL)
foreach {name label} {changes "changes -limit 1, 10 MB journal (ms)" undo "undo, 10 MB journal (ms)"} {
    set l [dict get $jt $name]
    row $label "[format %.3f [median $l]]  ([spread $l])" [expr {[median $l] < 2 ? "met (< 2)" : "MISSED (< 2)"}]
}

# 5. Memory: peak resident size of the bulk edit, and growth over get/free cycles.
set dir [game memory]
set peak [inside $dir "[string map {"\n" " "} {proc b {} {for {set n 1} {$n <= 500} {incr n} {ship get $n; catch {ship$n warp 5 save}; ship free $n; planet get $n; catch {planet$n defense 10 save}; planet free $n; base get $n; catch {base$n defense 20 save}; base free $n}}}]\nb\nputs \[eval {[status VmHWM]}\]\n"]
row "peak resident size, bulk edit (kB)" $peak
# The first 100,000 cycles warm up Tcl's own caches; the resident size is then
# sampled after each further 100,000 and must not grow with the count.
set cycles [inside $dir "
    set l {}
    for {set k 0} {\$k < 5} {incr k} {
        for {set i 0} {\$i < 100000} {incr i} { ship get 17; ship free 17 }
        lappend l \[eval {[status VmRSS]}\]
    }
    puts \$l
"]
set growth [expr {[lindex $cycles end] - [lindex $cycles 1]}]
row "resident size every 100,000 get/free (kB)" [join $cycles " "] \
    [expr {$growth <= 0 ? "met (no growth from 200,000 to 500,000)" : "MISSED (grew $growth kB)"}]

# 5b. Leaks: cycles of an interpreter that loads the package, opens a game,
# fetches, lists and changes records unsaved, closes, opens again and is
# deleted, under valgrind. What is definitely lost must not grow with the
# number of cycles, and none of it may come from the package.
proc leakCycles {dir cycles} {
    global work
    set script [string map [list @DIR@ [list [file normalize $dir]] @N@ $cycles] {
        for {set i 0} {$i < @N@} {incr i} {
            interp create c
            c eval {package require zembra}
            c eval [list zembra::host open @DIR@]
            c eval {ship get 28; ship28 warp 9; planet get 53; base get 96; ship list; planet list; base list; player list}
            c eval {catch {zembra::host open /nonexistent}; zembra::host close}
            c eval [list zembra::host open @DIR@]
            c eval {ship get 28; help ship}
            interp delete c
        }
    }]
    set file [file join $work leaks$cycles.tcl]
    set f [open $file w]; puts $f $script; close $f
    set log [file join $work leaks$cycles.log]
    catch {exec valgrind --leak-check=full --show-leak-kinds=definite --log-file=$log [info nameofexecutable] $file}
    set f [open $log]; set text [read $f]; close $f
    set lost 0
    regexp {definitely lost: ([\d,]+) bytes} $text -> lost
    set ours 0
    # A loss record whose stack runs through the package's library.
    foreach record [regexp -all -inline {are definitely lost[^=]*(?:==\d+==    [^\n]*\n)*} $text] {
        if {[string match *libzembra* $record]} { set ours 1 }
    }
    return [list [string map {, {}} $lost] $ours]
}
if {[auto_execok valgrind] ne ""} {
    set dir [game leaks]
    lassign [leakCycles $dir 2] few oursFew
    lassign [leakCycles $dir 20] many oursMany
    row "valgrind: definitely lost, 2 / 20 interp cycles (B)" "$few / $many" \
        [expr {$few == $many && !$oursFew && !$oursMany ? "met (no growth, none from the package)" : "MISSED"}]
} else {
    row "valgrind: leaks over interp cycles" "skipped: no valgrind"
}

# 6. The map window on a full game: every planet owned, every starbase
# active, every ship slot used. Under an Xvfb of its own, else the session's
# display; skipped without either.
# A full game: every planet owned, every starbase active (tech 1 and up),
# every ship slot used; check finds it sound.
proc fullGame {name} {
    set dir [game $name]
    set fill {
        for {set n 1} {$n <= 500} {incr n} {
            planet get $n; planet$n player [expr {$n % 11 + 1}] save; planet free $n
            base get $n; base$n player [expr {$n % 11 + 1}] mission 1 hulltech 1 engtech 1 weapontech 1 torptech 1 save
            base free $n
            ship get $n
            if {[ship$n get player] < 1} { ship$n load 1 }
            ship$n player [expr {$n % 11 + 1}] loc [expr {1000 + $n * 37 % 2000}] [expr {1000 + $n * 91 % 2000}] \
                way [expr {$n % 7 * 20 - 60}] [expr {$n % 5 * 25 - 50}] save
            ship free $n
        }
        puts done
    }
    inside $dir $fill
    return $dir
}
proc mapFigures {} {
    global here runs
    set dir [fullGame map]
    set xvfb ""
    if {[auto_execok Xvfb] ne ""} {
        set xvfb [open [list |Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp 2>/dev/null] r]
        set number [string trim [gets $xvfb]]
        if {[string is digit -strict $number]} {
            set ::env(DISPLAY) :$number
        } else {
            catch {exec kill [pid $xvfb]}
            catch {close $xvfb}
            set xvfb ""
        }
    }
    if {$xvfb eq "" && (![info exists ::env(DISPLAY)] || $::env(DISPLAY) eq "")} { return {} }
    set lib [file join [file dirname $here] apps map]
    set all {}
    set keep [pwd]
    cd $dir
    for {set i 0} {$i < 7} {incr i} {
        set out [exec [info nameofexecutable] [file join $here map.tcl] $lib 10 2>@stderr]
        foreach {k v} [lindex [split $out \n] end] { dict lappend all $k {*}$v }
    }
    cd $keep
    if {$xvfb ne ""} { exec kill [pid $xvfb]; catch {close $xvfb} }
    return $all
}
set m [mapFigures]
if {![llength $m]} {
    row "map window" "skipped: no Xvfb and no DISPLAY"
} else {
    set full [expr {[lrange [dict get $m counts] 0 2] eq {500 500 500} ? "full game" : "game of [join [lrange [dict get $m counts] 0 2] /]"}]
    set open [median [dict get $m open]]
    set zoom [median [dict get $m zoom]]
    set named [median [dict get $m zoomNamed]]
    row "map: Tk start-up (ms)" "[format %.1f [median [dict get $m tk]]]  ([spread [dict get $m tk]])"
    row "map: $full, open to idle (ms)" "[format %.1f $open]  ([spread [dict get $m open]])" \
        [expr {$open < 150 ? "met (< 150)" : "MISSED (< 150)"}]
    row "map: one zoom redraw (ms)" "[format %.1f $zoom]  ([spread [dict get $m zoom]])" \
        [expr {$zoom < 30 ? "met (< 30)" : "MISSED (< 30)"}]
    row "map: one zoom redraw, names shown (ms)" "[format %.1f $named]  ([spread [dict get $m zoomNamed]])" \
        [expr {$named < 30 ? "met (< 30)" : "MISSED (< 30)"}]
}

set w 52
puts [format "%-${w}s %-28s %s" "measure" "median (spread)" "goal"]
puts [string repeat - [expr {$w + 50}]]

# 7. check over a full game of 1,500 records against listing them: ship list,
# planet list and base list together. The two take turns in one shell.
set dir [fullGame check]
set c [inside $dir {
    proc ms {script n} { lindex [uplevel 1 [list time $script $n]] 0 }
    set check {}
    set lists {}
    set found [llength [check]]
    for {set i 0} {$i < 9} {incr i} {
        lappend check [expr {[ms {check} 10] / 1000.0}]
        lappend lists [expr {[ms {ship list; planet list; base list} 10] / 1000.0}]
    }
    puts [list check $check lists $lists found $found]
}]
set checkMs [median [dict get $c check]]
set listsMs [median [dict get $c lists]]
set checkRatio [expr {$checkMs / $listsMs}]
row "check, full game of 1,500 records (ms)" "[format %.3f $checkMs]  ([spread [dict get $c check]]), [dict get $c found] findings"
row "ship list + planet list + base list (ms)" "[format %.3f $listsMs]  ([spread [dict get $c lists]])"
row "  check / lists" [format %.3f $checkRatio] [expr {$checkRatio <= 2 ? "met (<= 2)" : "MISSED (<= 2)"}]

foreach r $rows {
    lassign $r what figure goal
    puts [format "%-${w}s %-28s %s" $what $figure $goal]
}

# 6. Microbenchmarks of the hot paths.
if {$micro ne "" && [file executable $micro]} {
    set dir [game micro]
    cd $dir
    puts ""
    puts [exec $micro --benchmark_min_time=0.2 2>@stderr]
}
