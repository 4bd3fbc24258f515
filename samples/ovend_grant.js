// ovend grant command for Synchronet: jsexec ovend_grant.js <the door's arguments>
// argv: kind, value, record, name, level, months, yyyy-mm-dd, known/today, bonus, title, alias;
// or: check, record, name, alias (ovend --check looks the sysop up this way).
// The user is found by record number; the name or the alias given must be that user's.
// A subscription raises the level, sets the expiry to 00:00:00 of the day given (the time
// Synchronet gives a DOOR.SYS expiry it reads back) and credits the bonus minutes to the
// user's time bank, which DOOR.SYS cannot carry.
function user_of(record, names) {
    if (!/^[1-9][0-9]*$/.test(record)) {
        writeln("not a user record: " + record);
        exit(1);
    }
    var u;
    try {
        u = new User(parseInt(record, 10));
    } catch (e) {
        writeln("user " + record + ": " + e);
        exit(1);
    }
    for (var i = 0; i < names.length; i++) {
        var name = names[i].toUpperCase();
        if (name != "" && (u.name.toUpperCase() == name || u.alias.toUpperCase() == name))
            return u;
    }
    writeln("user " + record + " is " + u.alias + ", not " + names.join(" or "));
    exit(1);
}

if (argv[0] == "check") {
    var s = user_of(argv[1], [argv[2] || "", argv[3] || ""]);
    writeln("user " + argv[1] + " is " + s.alias + ", level " + s.security.level);
    exit(0);
}
if (argv[0] != "subscription")
    exit(0);
var u = user_of(argv[2], [argv[3] || "", argv[10] || ""]);
var level = parseInt(argv[4], 10);
if (level > u.security.level)
    u.security.level = level;
var d = argv[6].split("-");
u.security.expiration_date = new Date(d[0], d[1] - 1, d[2], 0, 0, 0).getTime() / 1000;
var bonus = parseInt(argv[8], 10);
if (bonus > 0)
    u.adjust_minutes(bonus);
writeln("user " + argv[2] + " level " + u.security.level + " expires " + argv[6] +
        " time bank " + u.security.minutes + " minutes");
