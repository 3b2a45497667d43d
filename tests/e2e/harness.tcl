# Shared helpers of the end-to-end tests: host directories made by the
# generator, runs of the built shell, and byte-level looks at the data files.
package require tcltest 2.5
namespace import ::tcltest::*

namespace eval zt {
    variable bin $::env(ZEMBRA_BIN)
    variable gen $::env(ZEMBRA_GEN)
    variable root [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] \
                       zembra-e2e-[pid]-[file rootname [file tail [info script]]]]
    variable count 0
    # The leak suppressions of the sanitizer build, beside this directory.
    variable supp [file join [file dirname [file dirname [file normalize [info script]]]] lsan.supp]
    # The shell copied for runs as the user nobody, and the words to run it
    # through (see zt::playNobody).
    variable nobodyBin {}
    variable nobodyWrap {}
    file delete -force $root
    file mkdir $root
}

# Makes ready for runs of the shell as the user nobody (uid 65534), which only
# root can start. A checkout in a private directory is out of nobody's reach,
# so the shell and its leak suppressions are copied into this file's scratch
# directory, which moves, while still empty, to the first place that nobody
# can reach: beside where it is (in TMPDIR), else /tmp or /var/tmp. Gives 1
# when such runs can be made; else 0, after saying on standard output why
# the tests that need them are skipped.
proc zt::playNobody {} {
    variable root
    variable bin
    variable nobodyBin
    variable nobodyWrap
    variable supp
    set as {/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups}
    set why ""
    if {[exec id -u] != 0} {
        set why "only root can run the shell as the user nobody"
    } elseif {![file executable [lindex $as 0]]} {
        set why "[lindex $as 0] is missing"
    } else {
        set why "no place for the scratch directory that the user nobody can reach"
        foreach place [list [file dirname $root] /tmp /var/tmp] {
            set new [file join $place [file tail $root]]
            if {$new ne $root} {
                if {![file isdirectory $place]} continue
                file delete -force $new
                file mkdir $new
            }
            file attributes $new -permissions 0755
            set copy [file join $new zembra]
            file copy -force $bin $copy
            file copy -force $supp [file join $new lsan.supp]
            if {![catch {exec {*}$as test -x $copy -a -r [file join $new lsan.supp]}]} {
                if {$new ne $root} {
                    file delete -force $root
                    set root $new
                }
                set q [expr {[string first \" $new] < 0 ? "\"" : "'"}]
                set nobodyBin $copy
                # The user nobody keeps the journals of its games in a place it may write.
                set state [file join $new state]
                file mkdir $state
                file attributes $state -permissions 01777
                set nobodyWrap [list env LSAN_OPTIONS=suppressions=$q[file join $new lsan.supp]$q \
                                    XDG_STATE_HOME=$state {*}$as]
                return 1
            }
            if {$new ne $root} { file delete -force $new } else { file delete $copy [file join $new lsan.supp] }
        }
    }
    puts "[file tail [info script]]: the tests as the user nobody are skipped: $why"
    return 0
}

# Whether the shell was built with the test hooks (ZEMBRA_TEST_KILL_AT).
testConstraint testHooks [expr {[info exists ::env(ZEMBRA_TEST_HOOKS)] && $::env(ZEMBRA_TEST_HOOKS)}]

# A fresh host directory from the generator; extra words go to the generator
# (--seed N, --omit FILE, --truncate FILE=BYTES).
proc zt::host {args} {
    variable gen
    variable root
    variable count
    set dir [file join $root h[incr count]]
    exec $gen $dir {*}$args
    return $dir
}

# An empty directory.
proc zt::tempdir {} {
    variable root
    variable count
    set dir [file join $root d[incr count]]
    file mkdir $dir
    return $dir
}

# Runs the shell with `input` on standard input. Options: -cwd DIR (default
# the current directory), -args LIST (the command line words, default {.}),
# -wrap LIST (words to run the shell through, as {timeout 60}; default none),
# -nobody BOOL (run as the user nobody, once zt::playNobody made it ready).
# Gives a dict of raw and err (exactly what was written on standard output and
# standard error), out (standard output without its last newline, as exec
# gives it) and code (the exit status).
proc zt::run {input args} {
    variable bin
    variable root
    variable count
    variable nobodyBin
    variable nobodyWrap
    set opts [dict merge [list -cwd [pwd] -args [list .] -wrap {} -nobody 0] $args]
    set shell $bin
    set wrap [dict get $opts -wrap]
    if {[dict get $opts -nobody]} {
        if {$nobodyBin eq ""} { error "zt::run -nobody needs zt::playNobody first" }
        set shell $nobodyBin
        set wrap [concat $nobodyWrap $wrap]
    }
    set in [file join $root in[incr count]]
    set out [file join $root out$count]
    set err [file join $root err$count]
    set f [open $in w]
    fconfigure $f -translation binary
    puts -nonewline $f $input
    close $f
    # A shell moves to the directory and then becomes the run, so that the
    # harness never leaves its own directory (whose name zt::inLocale would
    # spell otherwise).
    set code 0
    try {
        exec /bin/sh -c {cd -- "$1" && shift && exec "$@"} sh [dict get $opts -cwd] \
            {*}$wrap $shell {*}[dict get $opts -args] <$in >$out 2>$err
    } trap CHILDSTATUS {msg ropts} {
        set code [lindex [dict get $ropts -errorcode] 2]
    }
    set raw [slurp $out]
    set trimmed [expr {[string index $raw end] eq "\n" ? [string range $raw 0 end-1] : $raw}]
    return [dict create raw $raw out $trimmed err [slurp $err] code $code]
}

namespace eval zt {
    # The directory holding zembra<version>/pkgIndex.tcl in the build tree.
    variable pkgdir [expr {[info exists ::env(ZEMBRA_PKGDIR)] ? $::env(ZEMBRA_PKGDIR) : ""}]
    # A library that an interpreter must load first to take the package (the
    # sanitizer runtime of a sanitizer build), or empty.
    variable preload [expr {[info exists ::env(ZEMBRA_PRELOAD)] ? $::env(ZEMBRA_PRELOAD) : ""}]
}

# Runs `script` in a child interpreter program (tclsh by default) with
# TCLLIBPATH naming only `libpath`; gives a dict of out, err and code.
# Options: -cwd DIR, -libpath DIR (default the build tree's), -prog LIST (the
# program and its words), -wrap LIST (words to run it through, as xvfb-run).
proc zt::interp {script args} {
    variable pkgdir
    variable preload
    variable root
    variable count
    set opts [dict merge [list -cwd [pwd] -libpath $pkgdir -prog [list [info nameofexecutable]] -wrap {}] $args]
    set file [file join $root script[incr count].tcl]
    set f [open $file w]
    puts -nonewline $f $script
    close $f
    set prog [dict get $opts -prog]
    if {$preload ne ""} { set prog [list env LD_PRELOAD=$preload {*}$prog] }
    set had [info exists ::env(TCLLIBPATH)]
    if {$had} { set old $::env(TCLLIBPATH) }
    set ::env(TCLLIBPATH) [list [dict get $opts -libpath]]
    set here [pwd]
    cd [dict get $opts -cwd]
    set code 0
    try {
        set out [exec {*}[dict get $opts -wrap] {*}$prog $file 2>[file join $root err$count]]
    } trap CHILDSTATUS {out ropts} {
        set code [lindex [dict get $ropts -errorcode] 2]
    } finally {
        cd $here
        if {$had} { set ::env(TCLLIBPATH) $old } else { unset ::env(TCLLIBPATH) }
    }
    return [dict create out $out err [slurp [file join $root err$count]] code $code]
}

# A string as one word of a script that zt::run gives the shell: quoted as a
# list element and in the bytes of the system encoding, as the shell reads
# its input (zt::run writes the input byte for byte).
proc zt::quoted {s} {
    return [encoding convertto [encoding system] [list $s]]
}

# A string in the bytes that the shell writes it in, as zt::run gives its
# output: to find a path in what the shell wrote.
proc zt::asOutput {s} {
    return [encoding convertto [encoding system] $s]
}

# A path as a program shows it to a person (a window, a picture): the bytes
# of the name read as UTF-8, whatever the locale.
proc zt::asShown {s} {
    return [encoding convertfrom utf-8 [asOutput $s]]
}

proc zt::slurp {file} {
    set f [open $file rb]
    set data [read $f]
    close $f
    return $data
}

# Installs the build tree into `prefix` (cmake --install, extra words after
# it; with -destdir DIR staged under DIR), keeping the install_manifest.txt of
# the user's own install.
proc zt::install {prefix args} {
    set manifest [file join $::env(ZEMBRA_BUILD_DIR) install_manifest.txt]
    set kept [expr {[file exists $manifest] ? [slurp $manifest] : ""}]
    set env {}
    if {[lindex $args 0] eq "-destdir"} {
        set env [list env DESTDIR=[lindex $args 1]]
        set args [lrange $args 2 end]
    }
    try {
        exec {*}$env $::env(CMAKE_COMMAND) --install $::env(ZEMBRA_BUILD_DIR) --prefix $prefix {*}$args >/dev/null
    } finally {
        if {$kept eq ""} {
            file delete $manifest
        } else {
            set f [open $manifest wb]
            puts -nonewline $f $kept
            close $f
        }
    }
}

# A shell on `dir` driven through a pipe; its errors go to `errfile`.
proc zt::startShell {dir errfile} {
    set here [pwd]
    cd $dir
    try {
        set chan [open |[list $zt::bin . 2> $errfile] r+]
    } finally {
        cd $here
    }
    fconfigure $chan -buffering line -translation binary
    gets $chan banner
    return $chan
}

# Runs one command in the shell and waits for its answer {code result}.
# Results are not echoed without a terminal, so the command prints its own.
proc zt::ask {chan cmd} {
    puts $chan "puts \[list \[catch [list $cmd] r\] \$r\]; flush stdout"
    set answer ""
    while {[gets $chan line] >= 0} {
        append answer $line
        if {[info complete $answer]} { return $answer }
        append answer \n
    }
    error "the shell ended before answering: $cmd"
}

# Runs commands in one shell on host directory `dir` (with it as the current
# directory) and gives a list with, for each, the pair {code result}: 0 for
# success, 1 for an error.
proc zt::do {dir args} {
    set script "proc zt_show {c} {set code \[catch {uplevel #0 \$c} r\]; puts \[list \$code \$r\]}\n"
    foreach c $args {
        append script "zt_show [list $c]\n"
    }
    set r [run $script -cwd $dir]
    set out [dict get $r out]
    set lines [split $out \n]
    if {[lindex $lines 0] ne "ZEMBRA v0.2 10/8/94"} {
        error "unexpected output: $out\nstderr: [dict get $r err]"
    }
    set pairs {}
    foreach {code result} [join [lrange $lines 1 end] \n] {
        lappend pairs [list $code $result]
    }
    return $pairs
}

# The pair {code result} of the last of the commands.
proc zt::last {dir args} {
    return [lindex [do $dir {*}$args] end]
}

# The result text of the last command; an error fails the test.
proc zt::ok {dir args} {
    lassign [last $dir {*}$args] code result
    if {$code != 0} { error "command failed: $result" }
    return $result
}

# A comparison as a test shows it: "same" when `got` equals `want`, else both
# values, so that a failing test shows what differs rather than a 0. Of long
# values (records, whole files) it shows where they first differ, their
# lengths, and 16 characters of each from there (in hexadecimal unless
# printable).
proc zt::same {got want} {
    if {$got eq $want} { return same }
    if {[string length $got] + [string length $want] <= 400} { return [list got $got want $want] }
    set n [expr {min([string length $got], [string length $want])}]
    for {set i 0} {$i < $n && [string index $got $i] eq [string index $want $i]} {incr i} {}
    set show {}
    foreach v [list $got $want] {
        set part [string range $v $i [expr {$i + 15}]]
        if {![string is print $part] || ![string is ascii $part]} {
            set part [binary encode hex [encoding convertto iso8859-1 $part]]
        }
        lappend show $part
    }
    return [list differ from $i lengths [string length $got] [string length $want] got [lindex $show 0] \
                want [lindex $show 1]]
}

# Bytes of a file as a binary string.
proc zt::bytes {file {offset 0} {length -1}} {
    set f [open $file rb]
    seek $f $offset
    if {$length < 0} {
        set data [read $f]
    } else {
        set data [read $f $length]
    }
    close $f
    return $data
}

# Overwrites bytes of a file in place.
proc zt::poke {file offset data} {
    set f [open $file r+b]
    seek $f $offset
    puts -nonewline $f $data
    close $f
}

# Little-endian 16-bit words: read one (signed when asked), or make one.
proc zt::word {file offset {signed 0}} {
    binary scan [bytes $file $offset 2] [expr {$signed ? "s" : "su"}] v
    return $v
}
proc zt::w16 {v} { return [binary format s $v] }

# Where the records of each kind lie: the file, the bytes before record 1,
# and the size of a record (shipxy: ship positions, xyplan: planet positions
# and owners).
namespace eval zt {
    variable layout {ship {ship.hst 2 107} shipxy {shipxy.hst 0 8} planet {pdata.hst 0 85}
                     xyplan {xyplan.hst 0 6} base {bdata.hst 2 156}}
}

# The byte offset of record n of a kind in its file, and of a field in it.
proc zt::at {kind n {field 0}} {
    variable layout
    lassign [dict get $layout $kind] file header size
    return [expr {$header + ($n - 1) * $size + $field}]
}

# The bytes of record n of a kind in host directory `dir`.
proc zt::record {kind dir n} {
    variable layout
    lassign [dict get $layout $kind] file header size
    return [bytes [file join $dir $file] [at $kind $n] $size]
}

# Writes the 16-bit word v into field `field` (a byte offset) of record n.
proc zt::setWord {kind dir n field v} {
    variable layout
    poke [file join $dir [lindex [dict get $layout $kind] 0]] [at $kind $n $field] [w16 $v]
}

# Reads the 16-bit word at field `field` of record n (signed when asked).
proc zt::field {kind dir n field {signed 0}} {
    variable layout
    return [word [file join $dir [lindex [dict get $layout $kind] 0]] [at $kind $n $field] $signed]
}

# The words that several tests set or read: the owner that xyplan.hst records
# for planet n, and the player of its pdata.hst record (signed).
proc zt::recordedOwner {dir n} { return [field xyplan $dir $n 4] }
proc zt::setRecordedOwner {dir n v} { setWord xyplan $dir $n 4 $v }
proc zt::planetPlayer {dir n} { return [field planet $dir $n 2 1] }
proc zt::setPlanetPlayer {dir n v} { setWord planet $dir $n 2 $v }

# Leaves a step unfinished in the journal of the game in `dir`, as a kill in
# the middle of a save does: ship5's record is written, its position not.
# The next open that runs recovery completes it.
# It needs the test hooks (the testHooks constraint).
proc zt::pendingStep {dir} {
    set ::env(ZEMBRA_TEST_KILL_AT) 1
    try {
        catch {run "ship get 5\nship5 warp 9 loc 1111 2222 save\n" -cwd $dir}
    } finally {
        unset ::env(ZEMBRA_TEST_KILL_AT)
    }
}

# A copy of a host directory, to compare against later.
proc zt::snapshot {dir} {
    variable root
    variable count
    set copy [file join $root snap[incr count]]
    file copy $dir $copy
    return $copy
}

# The byte ranges in which the files of two directories differ, as a list of
# {file first last}; a file missing or of another length on one side shows as
# {file size a b}.
proc zt::changes {before after} {
    set out {}
    foreach path [lsort [glob -nocomplain -tails -directory $before *]] {
        set a [bytes [file join $before $path]]
        if {![file exists [file join $after $path]]} { lappend out [list $path missing]; continue }
        set b [bytes [file join $after $path]]
        if {[string length $a] != [string length $b]} {
            lappend out [list $path size [string length $a] [string length $b]]
            continue
        }
        set first -1
        set n [string length $a]
        for {set i 0} {$i < $n} {incr i} {
            if {[string index $a $i] ne [string index $b $i]} {
                if {$first < 0} { set first $i }
                set last $i
            } elseif {$first >= 0} {
                lappend out [list $path $first $last]
                set first -1
            }
        }
        if {$first >= 0} { lappend out [list $path $first $last] }
    }
    foreach path [lsort [glob -nocomplain -tails -directory $after *]] {
        if {![file exists [file join $before $path]]} { lappend out [list $path new] }
    }
    return $out
}

# The byte ranges {file first last} that saving record n of a kind may write:
# ship (ship.hst and its position in shipxy.hst), planet (pdata.hst and its
# owner word in xyplan.hst), base (bdata.hst), player (the player table).
proc zt::saved {kind {n 0}} {
    switch -- $kind {
        ship {
            set s [at ship $n]
            set p [at shipxy $n]
            return [list [list ship.hst $s [expr {$s + 106}]] [list shipxy.hst $p [expr {$p + 7}]]]
        }
        planet {
            set s [at planet $n]
            set o [at xyplan $n 4]
            return [list [list pdata.hst $s [expr {$s + 84}]] [list xyplan.hst $o [expr {$o + 1}]]]
        }
        base {
            set s [at base $n]
            return [list [list bdata.hst $s [expr {$s + 155}]]]
        }
        player { return {{gen.hst 46 67}} }
    }
    error "no such kind: $kind"
}

# The changes (as zt::changes gives them) that are not inside the `allowed`
# ranges {file first last}; a file created, missing or of another length is
# never allowed.
proc zt::outside {changes allowed} {
    set cover [dict create]
    foreach a $allowed {
        lassign $a file first last
        dict lappend cover $file [list $first $last]
    }
    set out {}
    foreach c $changes {
        lassign $c file first last
        if {![string is integer -strict $first] || ![dict exists $cover $file]} { lappend out $c; continue }
        set ranges [lsort -integer -index 0 [dict get $cover $file]]
        set at $first
        foreach r $ranges {
            lassign $r a b
            if {$a <= $at && $at <= $b} { set at [expr {$b + 1}] }
        }
        if {$at <= $last} { lappend out $c }
    }
    return $out
}

# Ends a test file: cleans up and exits 1 when a test failed.
# Evaluates `script` in the caller with the shells it runs in the locale
# `locale` (LC_ALL). Meanwhile the test's own file names and command-line
# words are taken byte for byte, one byte per character ("caf\xc3\xa9" is
# the UTF-8 spelling, "caf\xe9" the Latin-1 one), as outputs are read.
# The harness's own paths are spelled that way meanwhile too, so that they
# name the same files; a path made before must be made inside instead.
proc zt::inLocale {locale script} {
    set saved [encoding system]
    set had [info exists ::env(LC_ALL)]
    if {$had} { set old $::env(LC_ALL) }
    set paths {bin gen root nobodyBin nobodyWrap}
    foreach v $paths { set keep($v) [set ::zt::$v] }
    foreach v $paths { set ::zt::$v [encoding convertfrom iso8859-1 [encoding convertto $saved [set ::zt::$v]]] }
    encoding system iso8859-1
    set ::env(LC_ALL) $locale
    try {
        uplevel 1 $script
    } finally {
        encoding system $saved
        foreach v $paths { set ::zt::$v $keep($v) }
        if {$had} { set ::env(LC_ALL) $old } else { unset ::env(LC_ALL) }
    }
}

# The shells run from now on run under the fault shim (tests/shim/faultshim.cpp)
# set to `spec`, as "shipxy.hst:4,EIO" or "bdata.hst:ENOSPC*", until
# zt::faultsOff. A shim path that LD_PRELOAD cannot hold (blanks, colons) is
# reached through a link in /tmp.
proc zt::faultsOn {spec} {
    variable faultEnv
    set shim $::env(ZEMBRA_SHIM)
    if {[regexp {[\s:]} $shim]} {
        set link /tmp/zembra-faultshim-[pid].so
        if {![file exists $link]} { file link -symbolic $link $shim }
        set shim $link
    }
    if {![info exists faultEnv]} {
        set faultEnv {}
        foreach v {LD_PRELOAD ZEMBRA_FAULT ASAN_OPTIONS} {
            if {[info exists ::env($v)]} { dict set faultEnv $v $::env($v) }
        }
    }
    set ::env(LD_PRELOAD) $shim
    set ::env(ZEMBRA_FAULT) $spec
    # The shim is loaded ahead of the sanitizers' runtime.
    set asan [expr {[dict exists $faultEnv ASAN_OPTIONS] ? [dict get $faultEnv ASAN_OPTIONS] : ""}]
    set ::env(ASAN_OPTIONS) [string trimleft $asan:verify_asan_link_order=0 :]
}
proc zt::faultsOff {} {
    variable faultEnv
    if {![info exists faultEnv]} return
    foreach v {LD_PRELOAD ZEMBRA_FAULT ASAN_OPTIONS} {
        if {[dict exists $faultEnv $v]} { set ::env($v) [dict get $faultEnv $v] } else { unset -nocomplain ::env($v) }
    }
    unset faultEnv
}

# Evaluates `script` in the caller with the shells it runs under the fault shim set to `spec`.
proc zt::withFaults {spec script} {
    faultsOn $spec
    try {
        uplevel 1 $script
    } finally {
        faultsOff
    }
}

proc zt::finish {} {
    variable root
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    if {!$failed} { file delete -force $root }
    file delete /tmp/zembra-faultshim-[pid].so
    exit [expr {$failed > 0}]
}
