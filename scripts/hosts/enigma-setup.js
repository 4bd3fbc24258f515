// Sets up a freshly generated ENiGMA½ configuration for the test, run in
// ENiGMA½'s own folder:  node enigma-setup.js <telnet port> <menu entry>
// The menu entry is HJSON as a sysop writes it ("name: { ... }"). Telnet on
// 127.0.0.1 only, every other server off, and the entry added to the doors
// menu as the command OVEND.
'use strict';
const fs = require('fs');
const hjson = require(require.resolve('hjson', { paths: [process.cwd()] }));
const [port, entryText] = process.argv.slice(2);
const entry = hjson.parse(`{\n${entryText}\n}`);
const [doorName] = Object.keys(entry);

const read = p => hjson.rt.parse(fs.readFileSync(p, 'utf8'));
const write = (p, v) => fs.writeFileSync(p, hjson.rt.stringify(v, { bracesSameLine: true }));

const configPath = 'config/config.hjson';
const config = read(configPath);
config.loginServers.telnet = Object.assign(config.loginServers.telnet || {}, {
    address: '127.0.0.1',
    port: parseInt(port, 10),
    enabled: true,
});
for (const name of Object.keys(config.loginServers)) {
    if (name !== 'telnet') config.loginServers[name].enabled = false;
}
for (const name of Object.keys(config.contentServers || {})) {
    const server = config.contentServers[name];
    for (const part of Object.values(server)) {
        if (part && typeof part === 'object' && 'enabled' in part) part.enabled = false;
    }
    if ('enabled' in server) server.enabled = false;
}
write(configPath, config);

const doorsPath = fs.readdirSync('config/menus').find(f => f.endsWith('-doors.hjson'));
const doors = read(`config/menus/${doorsPath}`);
doors.menus[doorName] = entry[doorName];
doors.menus.doorsMainMenu.submit.unshift({
    value: { command: 'OVEND' },
    action: `@menu:${doorName}`,
});
write(`config/menus/${doorsPath}`, doors);
