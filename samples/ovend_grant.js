// ovend grant command for Synchronet: jsexec ovend_grant.js <the door's arguments>
// argv: kind, value, record, name, level, months, yyyy-mm-dd, known/today, bonus[, title]
if (argv[0] != "subscription")
    exit(0);
var u = new User(parseInt(argv[2], 10));
var name = argv[3].toUpperCase();
if (u.name.toUpperCase() != name && u.alias.toUpperCase() != name) {
    writeln("user " + argv[2] + " is " + u.alias + ", not " + argv[3]);
    exit(1);
}
var level = parseInt(argv[4], 10);
if (level > u.security.level)
    u.security.level = level;
var d = argv[6].split("-");
u.security.expiration_date = new Date(d[0], d[1] - 1, d[2], 23, 59, 59).getTime() / 1000;
writeln("user " + argv[2] + " level " + u.security.level + " expires " + argv[6]);
